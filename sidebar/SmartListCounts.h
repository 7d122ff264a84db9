#pragma once

#include <QDateTime>
#include <QList>

#include "model/Meeting.h"
#include "state/SmartListID.h"

// The numbers beside the smart lists, over the whole library: meetings that
// started today (or later), pinned meetings, all meetings. Search, tags and
// folders never narrow them.
struct SmartListCounts {
    qsizetype today = 0;
    qsizetype pinned = 0;
    qsizetype all = 0;

    static SmartListCounts of(const QList<Meeting> &meetings, const QDateTime &startOfToday);
    qsizetype of(SmartListID list) const;
    // The text beside a row: the number, or nothing for zero.
    static QString text(qsizetype count);
};
