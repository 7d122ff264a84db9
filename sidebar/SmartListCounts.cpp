#include "sidebar/SmartListCounts.h"

#include <QCoreApplication>

#include "state/MeetingOrdering.h"

SmartListCounts SmartListCounts::of(const QList<Meeting> &meetings, const QDateTime &startOfToday)
{
    SmartListCounts counts;
    counts.all = meetings.size();
    for (const Meeting &meeting : meetings) {
        counts.today += meetingIsToday(meeting, startOfToday) ? 1 : 0;
        counts.pinned += meeting.isPinned ? 1 : 0;
    }
    return counts;
}

qsizetype SmartListCounts::of(SmartListID list) const
{
    switch (list) {
    case SmartListID::today:
        return today;
    case SmartListID::pinned:
        return pinned;
    case SmartListID::all:
        break;
    }
    return all;
}

QString SmartListCounts::text(qsizetype count)
{
    return count > 0 ? QCoreApplication::translate("SidebarSmartLists", "%1").arg(count) : QString();
}
