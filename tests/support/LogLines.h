#pragma once

#include <QByteArray>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The log lines written while this object lives, from any thread, so a test
// can check what the program told its log. Every line still goes on to the
// handler that was in place before, so a failing test's output keeps them.
// Captures may nest; each keeps what it was made to keep.
class LogLines
{
public:
    // Every line.
    static LogLines all() { return LogLines(QString(), false, QByteArray()); }
    // The lines that contain `needle`, whole.
    static LogLines containing(const QString &needle) { return LogLines(needle, false, QByteArray()); }
    // The lines that contain `needle`, each kept from the needle on.
    static LogLines from(const QString &needle) { return LogLines(needle, true, QByteArray()); }
    // The lines of one logging category.
    static LogLines ofCategory(const char *category) { return LogLines(QString(), false, QByteArray(category)); }

    ~LogLines();
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines() const;
    // The lines kept so far; forgets them.
    QStringList take();
    // How many of the lines kept so far match.
    qsizetype count(const QRegularExpression &pattern) const;

private:
    LogLines(const QString &needle, bool fromNeedle, const QByteArray &category);
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    const QString m_needle;
    const bool m_fromNeedle;
    const QByteArray m_category;
    QStringList m_lines;
    LogLines *m_outer = nullptr; // the capture this one was made inside
    QtMessageHandler m_previous = nullptr;
};
