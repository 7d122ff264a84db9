#include "state/MeetingOrdering.h"

#include <algorithm>
#include <utility>
#include <vector>

void sortMeetingsNewestFirst(QList<Meeting> &meetings)
{
    // Sorted on the instants once taken out: a comparison of two QDateTimes
    // converts both each time.
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(size_t(meetings.size()));
    for (qsizetype i = 0; i < meetings.size(); ++i)
        keys.emplace_back(meetings.at(i).startedAt.toMSecsSinceEpoch(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Meeting> sorted;
    sorted.reserve(meetings.size());
    for (const auto &key : keys)
        sorted.append(meetings.at(key.second));
    meetings = std::move(sorted);
}

bool meetingIsToday(const Meeting &meeting, const QDateTime &startOfToday)
{
    return meeting.startedAt >= startOfToday;
}
