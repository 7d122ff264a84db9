/*
 * Judges recurrence rules by testing calendar days against a DayFilter instead of letting libical
 * step through them. firstPassingDay is the search under both somedayMatches and periodsUntilADay,
 * the latter reaching it through periodHoldsADay for one month or year at a time. These searches
 * add what they look at to the caller's lookedAt, which is not reset here and which stepsForDays
 * turns into libical steps. positionsExist needs no search, as it compares positions with the most
 * a period can hold.
 */
#include "platform/ICalendarRuleDays.h"

#include <algorithm>

#include "platform/ICalendarTime.h"

namespace ICalendarRuleDays {

using ICalendarTime::kLastYear;
using ICalendarWorkBudget::hasByData;
using ICalendarWorkBudget::stepRate;
using ICalendarWorkBudget::timesPerDay;
using ICalendarWorkBudget::walksByPeriods;

namespace {

// 28 years starting with a leap century year hold every kind of month and
// year there is.
constexpr int kCycleYears = 28;

} // namespace

// Rounds up, so 16 days cost one step, 17 cost two and none cost nothing.
qint64 stepsForDays(qint64 daysLookedAt)
{
    return (daysLookedAt + kDaysLookedAtPerStep - 1) / kDaysLookedAtPerStep;
}

namespace {

// The first day in [from, end) that passes, or an invalid date; each month
// looked at and each day of the months that pass count in `lookedAt`.
QDate firstPassingDay(const DayFilter &days, const QDate &from, const QDate &end, qint64 &lookedAt)
{
    // Starts at the first of the month holding `from`, so whole months can be skipped at the cost
    // of one look; the inner loop cuts off the days before `from`.
    for (QDate month(from.year(), from.month(), 1); month < end; month = month.addMonths(1)) {
        ++lookedAt;
        if (!days.monthPasses(month.month()))
            continue;
        for (QDate day = std::max(month, from); day < month.addMonths(1) && day < end; day = day.addDays(1)) {
            ++lookedAt;
            if (days.passes(day))
                return day;
        }
    }
    return {};
}

// Whether the period [begin, end) holds a day of the rule on or after
// `from`: one that passes its day parts and, with BYSETPOS, stands at one
// of its positions among the period's days that pass.
bool periodHoldsADay(const icalrecurrencetype &rule, const DayFilter &days, const QDate &begin, const QDate &end,
                     const QDate &from, qint64 &lookedAt)
{
    // Without BYSETPOS one passing day is enough, so the search can begin at `from`.
    if (!hasByData(rule.by_set_pos))
        return firstPassingDay(days, std::max(begin, from), end, lookedAt).isValid();
    // Positions count from the start of the period, so the days before `from` must be gathered
    // too, or every later one would get the wrong index.
    QList<QDate> passing;
    for (QDate day = begin; day.isValid() && day < end;) {
        const QDate found = firstPassingDay(days, day, end, lookedAt);
        if (!found.isValid())
            break;
        passing.append(found);
        day = found.addDays(1);
    }
    for (int i = 0; i < ICAL_BY_SETPOS_SIZE && rule.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int position = rule.by_set_pos[i];
        // With five passing days, position 1 gives index 0, -1 gives 4, and -6 gives -1, which the
        // range test rejects.
        const qsizetype index = position > 0 ? position - 1 : passing.size() + position;
        if (position != 0 && index >= 0 && index < passing.size() && passing[index] >= from)
            return true;
    }
    return false;
}

} // namespace

bool somedayMatches(const icalrecurrencetype &rule, qint64 &lookedAt)
{
    const DayFilter days(rule);
    // A rule that cannot be judged counts as matching, so it is not taken for one without
    // occurrences.
    if (!days.isJudged() || days.isOpen())
        return true;
    // BYMONTH=2 with BYMONTHDAY=30 fails after 336 months and 791 February days, 1127 looks or 71
    // steps.
    return firstPassingDay(days, QDate(2000, 1, 1), QDate(2000 + kCycleYears, 1, 1), lookedAt).isValid();
}

bool positionsExist(const icalrecurrencetype &rule)
{
    // libical orders frequencies from SECONDLY up to YEARLY, so this comparison leaves out the
    // rules whose weekday positions it ignores.
    if (hasByData(rule.by_day) && rule.freq >= ICAL_MONTHLY_RECURRENCE) {
        const bool inMonths = rule.freq == ICAL_MONTHLY_RECURRENCE
            || (rule.freq == ICAL_YEARLY_RECURRENCE && hasByData(rule.by_month));
        // A weekday falls at most five times in a month and 53 times in a year. A plain weekday
        // has position 0 and passes; one usable entry is enough.
        const int most = inMonths ? 5 : 53;
        bool any = false;
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            any = any || std::abs(icalrecurrencetype_day_position(rule.by_day[i])) <= most;
        if (!any)
            return false;
    }
    if (hasByData(rule.by_set_pos) && rule.freq >= ICAL_DAILY_RECURRENCE) {
        // Positions count times, not days: a MONTHLY rule with two times a day can reach 31 * 2 =
        // 62.
        const qint64 most = walksByPeriods(rule) ? (rule.freq == ICAL_MONTHLY_RECURRENCE ? 31 : 366) * timesPerDay(rule)
                                                 : stepRate(rule).perUnit;
        bool any = false;
        for (int i = 0; i < ICAL_BY_SETPOS_SIZE && rule.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            any = any || (rule.by_set_pos[i] != 0 && std::abs(rule.by_set_pos[i]) <= most);
        if (!any)
            return false;
    }
    return true;
}

qint64 periodsUntilADay(const icalrecurrencetype &rule, const DayFilter &days, const QDate &start, const QDate &from,
                        qint64 &lookedAt)
{
    const bool yearly = rule.freq == ICAL_YEARLY_RECURRENCE;
    // An interval below 1 would make the remainder below divide by zero or the walk run backwards.
    const int interval = std::max<short>(rule.interval, 1);
    // Months are numbered through the years, so January 2024 is 2024 * 12 = 24288.
    const qint64 first = yearly ? start.year() : qint64(start.year()) * 12 + start.month() - 1;
    qint64 period = yearly ? from.year() : qint64(from.year()) * 12 + from.month() - 1;
    if (period < first)
        period = first;
    // Rounds up to a period the rule visits: from January 2024 (24288) with INTERVAL=2, April
    // (24291) is off by 1 and becomes May (24292).
    if (const qint64 off = (period - first) % interval)
        period += interval - off;
    const qint64 visits = yearly ? kCycleYears : kCycleYears * 12;
    for (qint64 visit = 1; visit <= visits; ++visit, period += interval) {
        const QDate begin = yearly ? QDate(int(period), 1, 1) : QDate(int(period / 12), int(period % 12) + 1, 1);
        const QDate end = yearly ? begin.addYears(1) : begin.addMonths(1);
        if (!begin.isValid() || begin.year() > kLastYear)
            return 0;
        // `from` matters in the period that holds it; later periods lie wholly after it. The first
        // period tried counts as visit 1.
        if (periodHoldsADay(rule, days, begin, end, from, lookedAt))
            return visit;
    }
    return 0;
}

} // namespace ICalendarRuleDays
