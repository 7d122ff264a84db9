#include "platform/ICalendarWorkBudget.h"

#include <algorithm>

#include "platform/ICalendarTime.h"

namespace ICalendarWorkBudget {

using ICalendarTime::kDaySeconds;

bool hasByData(const short *values)
{
    return values[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

int byCount(const short *values, int size)
{
    int n = 0;
    while (n < size && values[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

bool walksByPeriods(const icalrecurrencetype &rule)
{
    return rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
}

bool filtersSteps(const icalrecurrencetype &rule)
{
    const bool days = hasByData(rule.by_day) || hasByData(rule.by_month_day) || hasByData(rule.by_year_day);
    const bool months = hasByData(rule.by_month) || hasByData(rule.by_set_pos);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return months || days || hasByData(rule.by_hour) || hasByData(rule.by_minute);
    case ICAL_MINUTELY_RECURRENCE:
        return months || days || hasByData(rule.by_hour);
    case ICAL_HOURLY_RECURRENCE:
    case ICAL_DAILY_RECURRENCE:
        return months || days;
    case ICAL_WEEKLY_RECURRENCE:
        return hasByData(rule.by_month);
    default:
        return true; // BYMONTH in a MONTHLY rule; and period rules may leave out periods
    }
}

qint64 timesPerDay(const icalrecurrencetype &rule)
{
    return qint64(std::max(1, byCount(rule.by_hour, ICAL_BY_HOUR_SIZE)))
        * std::max(1, byCount(rule.by_minute, ICAL_BY_MINUTE_SIZE))
        * std::max(1, byCount(rule.by_second, ICAL_BY_SECOND_SIZE));
}

namespace {

qint64 setPositions(const icalrecurrencetype &rule)
{
    return byCount(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
}

// Days of one month the day parts of a rule can name, at most: a weekday
// without a position falls on five days at most.
qint64 monthDaysNamed(const icalrecurrencetype &rule)
{
    qint64 byDay = 0;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        byDay += icalrecurrencetype_day_position(rule.by_day[i]) != 0 ? 1 : 5;
    const qint64 byMonthDay = byCount(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    if (byDay > 0 && byMonthDay > 0)
        return std::min(byDay, byMonthDay);
    return std::max<qint64>({byDay, byMonthDay, 1});
}

} // namespace

qint64 yearDaysNamed(const icalrecurrencetype &rule)
{
    if (hasByData(rule.by_year_day))
        return byCount(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
    if (hasByData(rule.by_month))
        return byCount(rule.by_month, ICAL_BY_MONTH_SIZE) * monthDaysNamed(rule);
    if (hasByData(rule.by_week_no))
        return qint64(byCount(rule.by_week_no, ICAL_BY_WEEKNO_SIZE)) * std::max(1, byCount(rule.by_day, ICAL_BY_DAY_SIZE));
    if (hasByData(rule.by_day)) {
        qint64 days = 0;
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            days += icalrecurrencetype_day_position(rule.by_day[i]) != 0 ? 1 : 53;
        return hasByData(rule.by_month_day) ? std::min<qint64>(days, 12 * monthDaysNamed(rule)) : days;
    }
    return hasByData(rule.by_month_day) ? 12 * monthDaysNamed(rule) : 1;
}

namespace {

// Days of one period (month or year) a MONTHLY or YEARLY rule keeps, at most.
qint64 daysPerPeriod(const icalrecurrencetype &rule)
{
    qint64 days = rule.freq == ICAL_MONTHLY_RECURRENCE ? std::min<qint64>(31, monthDaysNamed(rule))
                                                       : std::min<qint64>(366, yearDaysNamed(rule));
    if (hasByData(rule.by_set_pos))
        days = std::min(days, setPositions(rule));
    return days;
}

// libical (with ICU) expands a month or a year of a MONTHLY or YEARLY rule
// in about ten microseconds, as long as five of its steps take, and a
// microsecond more for every value of its day parts (BYMONTHDAY, BYDAY,
// BYYEARDAY, BYWEEKNO) in every month it expands them for, with no
// comparison of times that would show it. So a BYSETPOS rule, which keeps
// one day of the many it expands, and a rule with long lists are charged
// what their periods cost, not only the days they keep.
qint64 periodExpansionSteps(const icalrecurrencetype &rule)
{
    constexpr qint64 kStepsPerPeriod = 5;
    const qint64 dayValues = byCount(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) + byCount(rule.by_day, ICAL_BY_DAY_SIZE);
    const qint64 months = rule.freq == ICAL_YEARLY_RECURRENCE ? std::max(1, byCount(rule.by_month, ICAL_BY_MONTH_SIZE)) : 1;
    const qint64 values = months * dayValues + byCount(rule.by_year_day, ICAL_BY_YEARDAY_SIZE)
        + byCount(rule.by_week_no, ICAL_BY_WEEKNO_SIZE);
    return kStepsPerPeriod + (values + 1) / 2;
}

} // namespace

StepRate stepRate(const icalrecurrencetype &rule)
{
    const qint64 interval = std::max<short>(rule.interval, 1);
    const qint64 seconds = std::max(1, byCount(rule.by_second, ICAL_BY_SECOND_SIZE));
    const qint64 minutes = std::max(1, byCount(rule.by_minute, ICAL_BY_MINUTE_SIZE));
    const qint64 hours = std::max(1, byCount(rule.by_hour, ICAL_BY_HOUR_SIZE));
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return hasByData(rule.by_second) ? StepRate{60, 0, seconds} : StepRate{interval, 0, 1};
    case ICAL_MINUTELY_RECURRENCE:
        return hasByData(rule.by_minute) ? StepRate{3600, 0, minutes * seconds} : StepRate{60 * interval, 0, seconds};
    case ICAL_HOURLY_RECURRENCE:
        return hasByData(rule.by_hour) ? StepRate{kDaySeconds, 0, hours * minutes * seconds}
                                       : StepRate{3600 * interval, 0, minutes * seconds};
    case ICAL_DAILY_RECURRENCE:
        return {kDaySeconds * interval, 0, timesPerDay(rule)};
    case ICAL_WEEKLY_RECURRENCE:
        return {7 * kDaySeconds * interval, 0, std::max(1, byCount(rule.by_day, ICAL_BY_DAY_SIZE)) * timesPerDay(rule)};
    default: {
        const qint64 expansion = periodExpansionSteps(rule);
        const int months = int(rule.freq == ICAL_MONTHLY_RECURRENCE ? interval : 12 * interval);
        return {0, months, daysPerPeriod(rule) * timesPerDay(rule) + expansion, expansion};
    }
    }
}

qint64 stepsBetween(const StepRate &rate, const QDateTime &from, const QDateTime &to)
{
    if (rate.unitSeconds > 0)
        return (std::max<qint64>(0, from.secsTo(to)) / rate.unitSeconds + 2) * rate.perUnit;
    const QDate a = from.toUTC().date();
    const QDate b = to.toUTC().date();
    return (std::max<qint64>(0, (qint64(b.year()) - a.year()) * 12 + b.month() - a.month()) / rate.unitMonths + 1)
        * rate.perUnit;
}

QDateTime reachOf(const StepRate &rate, const QDateTime &from, qint64 steps)
{
    constexpr qint64 kMostYears = 1000; // past any year a time is read in
    const qint64 units = steps / rate.perUnit - (rate.unitSeconds > 0 ? 2 : 1);
    if (units <= 0)
        return from;
    if (rate.unitSeconds > 0)
        return from.addSecs(std::min(units * rate.unitSeconds, kMostYears * 366 * kDaySeconds));
    return from.toUTC().addMonths(int(std::min(units * rate.unitMonths - 1, kMostYears * 12)));
}

} // namespace ICalendarWorkBudget
