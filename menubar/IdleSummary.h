#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "integrations/UpcomingMeeting.h"

// What the idle panel says about the calendar: the header's second line and
// the "UP NEXT" list.
class IdleSummary
{
public:
    static constexpr int kUpNextLength = 3;

    // The offered meeting first ("Meeting starting now", "Meeting in 1 minute",
    // "Meeting in N minutes"); otherwise only the calendar's first meeting
    // counts ("Next: <title> in N min" while it lies ahead); else "Calendar idle".
    static QString headerSubline(const std::optional<UpcomingMeeting> &prompt, const QList<UpcomingMeeting> &upcoming,
                                 const QDateTime &now);

    // The upcoming meetings without the offered one, the first three in calendar order.
    static QList<UpcomingMeeting> upNext(const QList<UpcomingMeeting> &upcoming,
                                         const std::optional<UpcomingMeeting> &prompt);
};
