/*
 * Works out day and week boundaries from one moment, zone and first weekday. Steps are made on
 * calendar dates, which become instants only at the end.
 */
#include "state/LibraryCalendar.h"

#include <QLocale>

namespace {
std::optional<LibraryCalendar> &pinned()
{
    static std::optional<LibraryCalendar> calendar;
    return calendar;
}
} // namespace

LibraryCalendar LibraryCalendar::current()
{
    if (pinned())
        return *pinned();
    return {QDateTime::currentDateTime(), QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek()};
}

void LibraryCalendar::pin(std::optional<LibraryCalendar> calendar)
{
    pinned() = std::move(calendar);
}

QDate LibraryCalendar::today() const
{
    return now.toTimeZone(zone).date();
}

QDateTime LibraryCalendar::startOfToday() const
{
    return today().startOfDay(zone);
}

QDateTime LibraryCalendar::startOfDayFromToday(int days) const
{
    return today().addDays(days).startOfDay(zone);
}

QDate LibraryCalendar::firstDayOfThisWeek() const
{
    const QDate date = today();
    // Days since the week began, 0 to 6; adding 7 keeps the remainder from going negative. With
    // Sunday (7) first, a Wednesday (3) gives (3 - 7 + 7) % 7 = 3 days back.
    const int daysIntoWeek = (date.dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
    return date.addDays(-daysIntoWeek);
}

QDateTime LibraryCalendar::startOfThisWeek() const
{
    return firstDayOfThisWeek().startOfDay(zone);
}

QDateTime LibraryCalendar::startOfLastWeek() const
{
    return firstDayOfThisWeek().addDays(-7).startOfDay(zone);
}
