/*
 * Sorts meetings into titled date groups by comparing their start times with four day and week
 * boundaries. The boundaries are passed in ready made, so a whole list is judged against the same
 * moments even if midnight passes meanwhile.
 */
#include "detail/MeetingDateGroups.h"

#include <array>

MeetingDateGroups::Boundaries MeetingDateGroups::Boundaries::of(const LibraryCalendar &calendar)
{
    return {calendar.startOfToday(), calendar.startOfDayFromToday(-1), calendar.startOfThisWeek(),
            calendar.startOfLastWeek()};
}

QString MeetingDateGroups::title(Kind kind)
{
    switch (kind) {
    case Kind::today:
        return QStringLiteral("Today");
    case Kind::yesterday:
        return QStringLiteral("Yesterday");
    case Kind::thisWeek:
        return QStringLiteral("This week");
    case Kind::lastWeek:
        return QStringLiteral("Last week");
    case Kind::earlier:
        break;
    }
    return QStringLiteral("Earlier");
}

// A start exactly on a boundary belongs to the later group, and one in the future counts as today.
MeetingDateGroups::Kind MeetingDateGroups::kindOf(const QDateTime &startedAt, const Boundaries &boundaries)
{
    // Today and Yesterday first: a meeting of yesterday stays "Yesterday" even
    // when yesterday belongs to the week before.
    if (startedAt >= boundaries.startOfToday)
        return Kind::today;
    if (startedAt >= boundaries.startOfYesterday)
        return Kind::yesterday;
    if (startedAt >= boundaries.startOfThisWeek)
        return Kind::thisWeek;
    if (startedAt < boundaries.startOfLastWeek)
        return Kind::earlier;
    // What is left began before this week but not before the start of last week.
    return Kind::lastWeek;
}

QList<MeetingDateGroups::Group> MeetingDateGroups::group(const QList<Meeting> &meetings, const Boundaries &boundaries)
{
    // The enum's values index the buckets and set the order of the groups, so a new kind needs a
    // larger array. Within a bucket the meetings keep their input order.
    std::array<QList<Meeting>, 5> buckets;
    for (const Meeting &meeting : meetings)
        buckets[size_t(kindOf(meeting.startedAt, boundaries))].append(meeting);
    QList<Group> groups;
    for (size_t i = 0; i < buckets.size(); ++i) {
        if (!buckets[i].isEmpty())
            groups.append({title(Kind(i)), std::move(buckets[i])});
    }
    return groups;
}
