#pragma once

#include <QList>
#include <QString>

#include "model/Meeting.h"

// The sidebar's search: a meeting matches when its title, else its notes,
// contains the whole query as typed (spaces included, one phrase), both
// lower-cased and brought to one Unicode form, so a letter typed with its
// accent composed matches the same letter stored decomposed. Nothing else of
// the meeting is searched.
class MeetingSearch
{
public:
    // Lower-cased (full Unicode, whatever the locale) and composed (NFC).
    static QString fold(const QString &text);
    // The matching meetings, newest first; equal starts keep library order.
    static QList<Meeting> results(const QList<Meeting> &meetings, const QString &query);

    // The library's titles and notes folded once, so that a keystroke only
    // searches. After a change of the library only the titles and notes that
    // changed are folded again.
    class Index
    {
    public:
        explicit Index(const QList<Meeting> &meetings);
        void update(const QList<Meeting> &meetings);
        QList<Meeting> results(const QString &query) const;

    private:
        struct Entry {
            QString title;
            QString notes;
        };
        QList<Meeting> m_meetings;
        QList<Entry> m_folded;
    };
};
