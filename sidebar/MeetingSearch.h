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
    // `foldedQuery` is fold(query).
    static bool matches(const Meeting &meeting, const QString &foldedQuery);
    // The matching meetings, newest first; equal starts keep library order.
    static QList<Meeting> results(const QList<Meeting> &meetings, const QString &query);
};
