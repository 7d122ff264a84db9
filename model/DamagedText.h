#pragma once

#include <QJsonValue>
#include <QString>

// Text read from bytes that were no UTF-8 holds one U+FFFD for each such
// byte (QString::fromUtf8). Whether such text still says what an intact copy
// says tells a repair whether the copy may stand in for it, and a merge
// whether the other side changed it or only bad bytes did.
class DamagedText
{
public:
    // Whether `shown` is `intact` but for bad bytes: equal everywhere, except
    // where a U+FFFD of `shown` stands for what a bad byte did to `intact`:
    // took the place of one byte, came in between two, or stands for one
    // whole character (written in another encoding, or a U+FFFD itself).
    // Whatever differs lies within the damage. Objects compare member by
    // member (a damaged key matching one intact key), lists element by
    // element, other values exactly. Text whose marks would keep thousands
    // of readings open at every byte counts as changed, whatever it says.
    static bool sameApartFromDamage(const QJsonValue &shown, const QJsonValue &intact);
    static bool sameApartFromDamage(const QString &shown, const QString &intact);

    // Whether the text holds a U+FFFD at all.
    static bool marked(const QString &text) { return text.contains(QChar::ReplacementCharacter); }
};
