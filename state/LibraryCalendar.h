#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <optional>

// The calendar the library's date rules run on: the current moment, the time
// zone its days are counted in and the first day of its week. The screens take
// current() each time they derive a list, so day and week boundaries move at
// the next change of the library; nothing here runs on a timer.
//
// Tests and the screen renderer pin one (a fixed moment, another zone or
// locale); everything else reads the system's.
struct LibraryCalendar {
    QDateTime now;
    QTimeZone zone;
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;

    // The system's: now, the system time zone and the locale's first weekday
    // (or the pinned calendar).
    static LibraryCalendar current();
    static void pin(std::optional<LibraryCalendar> calendar);

    // The first moment of the day that holds `now`, in `zone`. Counted on
    // calendar days, so a day across a daylight-saving change is 23 or 25
    // hours long.
    QDateTime startOfToday() const;
    // The first moment of the day `days` calendar days from today (negative: back).
    QDateTime startOfDayFromToday(int days) const;
    // The first moment of the week that holds `now`, starting on firstDayOfWeek.
    QDateTime startOfThisWeek() const;
    QDateTime startOfLastWeek() const;

private:
    QDate today() const;
    QDate firstDayOfThisWeek() const;
};
