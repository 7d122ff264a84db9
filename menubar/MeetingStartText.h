#pragma once

#include <QDateTime>
#include <QString>

// How the tray panel writes when a calendar meeting starts, measured against
// a given "now" so that each draw (and each test) decides with one clock.
class MeetingStartText
{
public:
    // Whole minutes until `start`, rounded up: 30 s ahead is 1, 61 s is 2,
    // anything from 59 s ago up to now is 0.
    static int minutesUntilStart(const QDateTime &start, const QDateTime &now);

    // "now", "in 5 min", "in 2h", "in 1h 30m" (no unit above hours).
    static QString relativeStartText(const QDateTime &start, const QDateTime &now);

    // Local start time on the 12-hour clock with the day period: "2:30 PM".
    static QString startTimeText(const QDateTime &start);
    // Local time on the 12-hour clock without the day period: "9:05".
    static QString clockTime(const QDateTime &moment);
    // "9:30 — 10:00".
    static QString timeRange(const QDateTime &start, const QDateTime &end);
};
