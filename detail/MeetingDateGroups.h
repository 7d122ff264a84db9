#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "model/Meeting.h"
#include "state/LibraryCalendar.h"

// The date groups of the meeting list page: "Today", "Yesterday", "This week",
// "Last week" and "Earlier", by how recently each meeting started.
class MeetingDateGroups
{
public:
    struct Group {
        QString title;
        // In the order of the input list.
        QList<Meeting> meetings;
    };

    // The four boundaries, on calendar days and weeks of one calendar.
    struct Boundaries {
        QDateTime startOfToday;
        QDateTime startOfYesterday;
        QDateTime startOfThisWeek;
        QDateTime startOfLastWeek;

        static Boundaries of(const LibraryCalendar &calendar);
    };

    enum class Kind { today, yesterday, thisWeek, lastWeek, earlier };
    static QString title(Kind kind);
    static Kind kindOf(const QDateTime &startedAt, const Boundaries &boundaries);

    // Every meeting in exactly one group; only non-empty groups, in the fixed
    // order above; input order kept inside a group.
    static QList<Group> group(const QList<Meeting> &meetings, const Boundaries &boundaries);
};
