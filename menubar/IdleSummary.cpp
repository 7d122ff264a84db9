/*
 * Chooses the header wording and the short meeting list from the values passed in, keeping no
 * state. The offered meeting takes over the header line and is left out of the list, matched by
 * id.
 */
#include "menubar/IdleSummary.h"

#include "menubar/MeetingStartText.h"

QString IdleSummary::headerSubline(const std::optional<UpcomingMeeting> &prompt, const QList<UpcomingMeeting> &upcoming,
                                   const QDateTime &now)
{
    if (prompt) {
        const int minutes = MeetingStartText::minutesUntilStart(prompt->startDate, now);
        // Minutes are rounded up, so 1 covers the last 60 seconds and anything below 1 means the
        // start has been reached.
        if (minutes < 1)
            return QStringLiteral("Meeting starting now");
        if (minutes == 1)
            return QStringLiteral("Meeting in 1 minute");
        return QStringLiteral("Meeting in %1 minutes").arg(minutes);
    }
    if (!upcoming.isEmpty()) {
        const UpcomingMeeting &next = upcoming.front();
        const int minutes = MeetingStartText::minutesUntilStart(next.startDate, now);
        if (minutes > 0)
            return QStringLiteral("Next: %1 in %2 min").arg(next.title, QString::number(minutes));
    }
    return QStringLiteral("Calendar idle");
}

QList<UpcomingMeeting> IdleSummary::upNext(const QList<UpcomingMeeting> &upcoming,
                                           const std::optional<UpcomingMeeting> &prompt)
{
    QList<UpcomingMeeting> list;
    for (const UpcomingMeeting &meeting : upcoming) {
        if (prompt && meeting.id == prompt->id)
            continue;
        list.append(meeting);
        // Tested after appending, so a skipped meeting does not use up one of the places.
        if (list.size() == kUpNextLength)
            break;
    }
    return list;
}
