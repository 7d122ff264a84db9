#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include "detail/MeetingDateGroups.h"
#include "model/Meeting.h"
#include "state/SmartListID.h"

// What the meeting list page of a smart list shows, decided without a widget:
// its meetings newest first, the count line, the empty state, and the page as
// a flat sequence of entries (header, then group captions and rows, or the
// empty state) for a list model.
class MeetingListContent
{
public:
    struct Entry {
        enum class Kind { header, caption, row, empty };
        Kind kind;
        // caption: the group title.
        QString caption;
        // row: index into meetings.
        qsizetype meeting = -1;
        // row: the last of its group (the group's space below goes with it).
        bool lastInGroup = false;

        bool operator==(const Entry &) const = default;
    };

    SmartListID list = SmartListID::all;
    // The list's meetings, newest first.
    QList<Meeting> meetings;
    QList<Entry> entries;

    // Filters, orders and groups `library` for the list on `calendar`.
    static MeetingListContent build(SmartListID list, const QList<Meeting> &library, const LibraryCalendar &calendar);

    // The list's meetings, in library order filtered, then newest first.
    static QList<Meeting> filteredMeetings(SmartListID list, const QList<Meeting> &library,
                                           const QDateTime &startOfToday);
    // "3 meetings today", "Nothing pinned", "1 pinned meeting", "1234 total".
    static QString countText(SmartListID list, qsizetype count);
    static QString emptyTitle(SmartListID list);
    static QString emptyText(SmartListID list);

    // True when both show the same entries for the same meetings (by id),
    // so only the rows' contents can differ.
    bool sameShape(const MeetingListContent &other) const;
};
