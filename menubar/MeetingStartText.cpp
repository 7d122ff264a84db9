/*
 * Writes meeting times in two ways: relative texts built on minutesUntilStart(), and local 12-hour
 * times built on clockTime(). Nothing is stored, and the current time comes from the caller.
 */
#include "menubar/MeetingStartText.h"

#include <QLocale>

#include <cmath>

int MeetingStartText::minutesUntilStart(const QDateTime &start, const QDateTime &now)
{
    // Divided as double, since integer division would cut 30 s to 0 before ceil could raise it to
    // 1.
    return int(std::ceil(double(now.msecsTo(start)) / 60000.0));
}

QString MeetingStartText::relativeStartText(const QDateTime &start, const QDateTime &now)
{
    const int minutes = minutesUntilStart(start, now);
    if (minutes <= 0)
        return QStringLiteral("now");
    if (minutes < 60)
        return QStringLiteral("in %1 min").arg(minutes);
    // 90 minutes split into 1 hour and a rest of 30.
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("in %1h").arg(hours);
    return QStringLiteral("in %1h %2m").arg(hours).arg(rest);
}

QString MeetingStartText::startTimeText(const QDateTime &start)
{
    const QTime time = start.toLocalTime().time();
    // The day period is written the same whatever the desktop's language.
    return clockTime(start) + QLatin1Char(' ') + (time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString MeetingStartText::clockTime(const QDateTime &moment)
{
    const QTime time = moment.toLocalTime().time();
    // Hours 0 and 12 both leave 0 and are written as 12, so 00:05 reads 12:05, while 13 becomes 1.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2").arg(hour).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString MeetingStartText::timeRange(const QDateTime &start, const QDateTime &end)
{
    return clockTime(start) + QStringLiteral(" \u2014 ") + clockTime(end);
}
