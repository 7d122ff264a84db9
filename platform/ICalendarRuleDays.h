#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>

#include "platform/ICalendarWorkBudget.h"

// Which days a recurrence rule's day parts name: rules that can never
// recur, and how far libical walks to the next day of a rule.
namespace ICalendarRuleDays {

// The day parts every occurrence must pass: BYMONTH, BYMONTHDAY, BYYEARDAY,
// BYWEEKNO (in YEARLY rules, weeks starting on WKST) and BYDAY, whose
// positions count in the month (a MONTHLY rule, or YEARLY with BYMONTH) or
// in the year (YEARLY without BYMONTH); libical ignores them in shorter
// rules. BYSETPOS is applied to a period's passing days by periodHoldsADay.
class DayFilter {
public:
    explicit DayFilter(const icalrecurrencetype &rule)
        : m_anyMonth(!ICalendarWorkBudget::hasByData(rule.by_month))
        , m_anyMonthDay(!ICalendarWorkBudget::hasByData(rule.by_month_day))
        , m_anyYearDay(!ICalendarWorkBudget::hasByData(rule.by_year_day))
        , m_anyWeekday(!ICalendarWorkBudget::hasByData(rule.by_day))
        , m_anyWeekNo(!ICalendarWorkBudget::hasByData(rule.by_week_no) || rule.freq != ICAL_YEARLY_RECURRENCE)
        , m_positions(ICalendarWorkBudget::walksByPeriods(rule)
                          ? (rule.freq == ICAL_YEARLY_RECURRENCE && m_anyMonth ? InYear : InMonth)
                                           : Ignored)
        // libical numbers weekdays from Sunday (1), Qt from Monday (1).
        , m_weekStart(rule.week_start >= ICAL_MONDAY_WEEKDAY && rule.week_start <= ICAL_SATURDAY_WEEKDAY
                          ? int(rule.week_start) - 1
                          : rule.week_start == ICAL_SUNDAY_WEEKDAY ? 7 : 1)
    {
        for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            if (icalrecurrencetype_month_is_leap(rule.by_month[i]))
                m_judged = false; // a leap month of another calendar
            const int m = icalrecurrencetype_month_month(rule.by_month[i]);
            if (m >= 1 && m <= 12)
                m_months[m] = true;
        }
        for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            const int d = rule.by_month_day[i];
            (d > 0 ? m_monthDays : m_monthDaysFromEnd)[std::min(std::abs(d), 31)] = std::abs(d) <= 31;
        }
        for (int i = 0; i < ICAL_BY_YEARDAY_SIZE && rule.by_year_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            const int d = rule.by_year_day[i];
            (d > 0 ? m_yearDays : m_yearDaysFromEnd)[std::min(std::abs(d), 366)] = std::abs(d) <= 366;
        }
        for (int i = 0; i < ICAL_BY_WEEKNO_SIZE && rule.by_week_no[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            m_weekNos.append(rule.by_week_no[i]);
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            m_weekdays.append({int(icalrecurrencetype_day_day_of_week(rule.by_day[i])) % 8,
                               m_positions == Ignored ? 0 : icalrecurrencetype_day_position(rule.by_day[i])});
    }

    // False when the rule is of a kind not judged here.
    bool isJudged() const { return m_judged; }
    bool isOpen() const { return m_anyMonth && m_anyMonthDay && m_anyYearDay && m_anyWeekday && m_anyWeekNo; }
    bool monthPasses(int month) const { return m_anyMonth || m_months[month]; }

    bool passes(const QDate &day) const
    {
        const int fromEnd = day.daysInMonth() - day.day() + 1;
        const int yearFromEnd = day.daysInYear() - day.dayOfYear() + 1;
        return monthPasses(day.month()) && (m_anyMonthDay || m_monthDays[day.day()] || m_monthDaysFromEnd[fromEnd])
            && (m_anyYearDay || m_yearDays[day.dayOfYear()] || m_yearDaysFromEnd[yearFromEnd])
            && (m_anyWeekday || weekdayPasses(day)) && (m_anyWeekNo || weekNoPasses(day));
    }

private:
    enum Positions { Ignored, InMonth, InYear };

    bool weekdayPasses(const QDate &day) const
    {
        const int weekday = day.dayOfWeek() % 7 + 1; // libical's numbering, Sunday is 1
        const int index = m_positions == InYear ? day.dayOfYear() : day.day();
        const int length = m_positions == InYear ? day.daysInYear() : day.daysInMonth();
        for (const auto &[wanted, position] : m_weekdays) {
            if (wanted != weekday)
                continue;
            if (position == 0 || position == (index - 1) / 7 + 1 || position == -((length - index) / 7 + 1))
                return true;
        }
        return false;
    }

    // Week 1 of a year is the first week (from WKST) with four of its days in it.
    QDate firstWeekStart(int year) const
    {
        const QDate fourth(year, 1, 4);
        return fourth.addDays(-((fourth.dayOfWeek() - m_weekStart + 7) % 7));
    }

    bool weekNoPasses(const QDate &day) const
    {
        int year = day.year();
        if (day >= firstWeekStart(year + 1))
            ++year;
        else if (day < firstWeekStart(year))
            --year;
        const QDate first = firstWeekStart(year);
        const int week = int(first.daysTo(day) / 7) + 1;
        const int weeks = int(first.daysTo(firstWeekStart(year + 1)) / 7);
        for (const int wanted : m_weekNos)
            if (wanted == week || (wanted < 0 && wanted == week - weeks - 1))
                return true;
        return false;
    }

    bool m_anyMonth, m_anyMonthDay, m_anyYearDay, m_anyWeekday, m_anyWeekNo;
    Positions m_positions;
    int m_weekStart;
    bool m_judged = true;
    std::array<bool, 13> m_months{};
    std::array<bool, 32> m_monthDays{}, m_monthDaysFromEnd{};
    std::array<bool, 367> m_yearDays{}, m_yearDaysFromEnd{};
    QList<int> m_weekNos;
    QList<std::pair<int, int>> m_weekdays; // weekday, position (0: every one)
};

// Looking at whether a day passes a rule's day parts costs about a
// sixteenth of a libical step; the days looked at are charged like steps.
constexpr qint64 kDaysLookedAtPerStep = 16;

qint64 stepsForDays(qint64 daysLookedAt);

// Whether some day of some year passes the day parts of the rule. A rule no
// day passes ("February 30th") can never recur; libical would look for its
// next occurrence until the year 2582.
bool somedayMatches(const icalrecurrencetype &rule, qint64 &lookedAt);

// Rules that name only positions no period has: the 6th Monday of a month,
// the 400th day of a set of 31. libical would look for them until the year 20000.
bool positionsExist(const icalrecurrencetype &rule);

// The periods (months or years) of a MONTHLY or YEARLY rule that libical
// expands from the one holding `from` up to the first holding a day of the
// rule on or after `from`, both counted; 0 when none of the periods it visits
// in a cycle of every kind of month and year does, so that it never recurs
// after `from`. `start` is DTSTART's date: libical visits every INTERVAL-th
// period counted from its period.
qint64 periodsUntilADay(const icalrecurrencetype &rule, const DayFilter &days, const QDate &start, const QDate &from,
                        qint64 &lookedAt);

} // namespace ICalendarRuleDays
