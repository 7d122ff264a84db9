#include "platform/ICalendarRuleWalk.h"

#include <algorithm>
#include <numeric>

#include "platform/ICalendarRuleDays.h"
#include "platform/ICalendarTime.h"

namespace ICalendarRuleWalk {

using ICalendarRuleDays::DayFilter;
using ICalendarRuleDays::periodsUntilADay;
using ICalendarRuleDays::positionsExist;
using ICalendarRuleDays::somedayMatches;
using ICalendarRuleDays::stepsForDays;
using ICalendarSpan::Span;
using ICalendarSpan::lengthAt;
using ICalendarTime::expressedLike;
using ICalendarTime::fieldsAfter;
using ICalendarTime::fieldsDate;
using ICalendarTime::fieldsMoment;
using ICalendarTime::fieldsTime;
using ICalendarTime::kDaySeconds;
using ICalendarTime::kLastYear;
using ICalendarTime::toDateTime;
using ICalendarWorkBudget::StepRate;
using ICalendarWorkBudget::filtersSteps;
using ICalendarWorkBudget::hasByData;
using ICalendarWorkBudget::kMaxStepsPerSeries;
using ICalendarWorkBudget::kMaxStepsPerWindow;
using ICalendarWorkBudget::reachOf;
using ICalendarWorkBudget::stepRate;
using ICalendarWorkBudget::stepsBetween;
using ICalendarWorkBudget::walksByPeriods;

bool countIsArithmetic(const icalrecurrencetype &rule)
{
    return rule.freq <= ICAL_WEEKLY_RECURRENCE && !hasByData(rule.by_second) && !hasByData(rule.by_minute)
        && !hasByData(rule.by_hour) && !hasByData(rule.by_day) && !hasByData(rule.by_month_day)
        && !hasByData(rule.by_year_day) && !hasByData(rule.by_week_no) && !hasByData(rule.by_month)
        && !hasByData(rule.by_set_pos) && !rule.rscale;
}

namespace {

// The COUNT of a rule whose end follows from DTSTART alone
// (countIsArithmetic), turned into the UNTIL it amounts to when that ends
// the series before the scan's end, so that the walk can start near the
// window instead of at DTSTART.
void countAsUntil(icalrecurrencetype &rule, const icaltimetype &start, qint64 secondsToScanEnd)
{
    const StepRate rate = stepRate(rule);
    const qint64 span = qint64(rule.count - 1) * rate.unitSeconds;
    rule.count = 0;
    if (span > secondsToScanEnd + 2 * kDaySeconds)
        return; // it runs past the scan: only the scan's end bounds it
    icaltimetype last = start;
    if (rule.freq >= ICAL_DAILY_RECURRENCE)
        icaltime_adjust(&last, int(span / kDaySeconds), 0, 0, 0);
    else
        icaltime_adjust(&last, int(span / kDaySeconds), 0, 0, int(span % kDaySeconds));
    if (icaltime_is_null_time(rule.until) || icaltime_compare(last, rule.until) < 0)
        rule.until = last;
}

// libical walks a rule in the zone of its DTSTART (ICU's zone of that
// name): a time the clocks skip turns into the hour after, and every later
// step keeps that hour, so a daily meeting at 02:30 would be at 03:30 from
// the spring change on. Rules are therefore walked on DTSTART's own fields
// in UTC, which has no clock changes, and each occurrence's fields are read
// in the series' zone afterwards (toDateTime), like any local time. Where
// the walk starts is given the same way, its UNTIL as a floating time, which
// libical compares with the walk's times by their fields.
icaltimetype walkedInFields(icaltimetype t)
{
    if (!t.is_date)
        t.zone = icaltimezone_get_utc_timezone();
    return t;
}

icaltimetype floatingFields(icaltimetype t)
{
    t.zone = nullptr;
    return t;
}

// An occurrence of such a walk back in the zone of the series' DTSTART.
icaltimetype inZoneOf(icaltimetype walked, const icaltimetype &start)
{
    walked.zone = start.zone;
    return walked;
}

// The local time, written like `like`, up to which a walk goes to meet
// every occurrence at or before the instant `until`: its own local time,
// and when the clocks went back in the day before it, as much later as
// they went back (the times of the hour they repeated came earlier).
icaltimetype fieldsReaching(const QDateTime &until, const icaltimetype &like)
{
    icaltimetype t = expressedLike(until, like);
    const qint64 localDay = fieldsMoment(expressedLike(until.addSecs(-kDaySeconds), like)).secsTo(fieldsMoment(t));
    if (localDay < kDaySeconds)
        icaltime_adjust(&t, 0, 0, 0, int(kDaySeconds - localDay));
    return t;
}

// The moment a rule's UNTIL names. RFC 5545 wants UTC with a zoned DTSTART,
// but some exporters write the local time: libical compares such a floating
// UNTIL with the occurrences' own fields, so it is read in DTSTART's zone,
// as is a date (its midnight).
QDateTime untilMoment(icaltimetype until, const icaltimetype &start)
{
    if (icaltime_is_utc(until) || until.zone || !start.zone || start.is_date)
        return toDateTime(until);
    until.zone = start.zone;
    if (until.is_date) {
        until.is_date = 0;
        until.hour = until.minute = until.second = 0;
    }
    return toDateTime(until);
}

// Starting a walk: libical (with ICU) sets up its calendar in about ten
// microseconds, some five steps, and compares times around the walk's start
// and end; and we read the walk's answers.
constexpr qint64 kStepsPerWalk = 6;

// A walk of a rule that makes its candidates every INTERVAL seconds, minutes
// or hours from DTSTART can start at the last of them before the scan:
// libical starts a walk it is told to start later at the day's beginning,
// which for such a rule costs up to a day of steps more.
std::optional<icaltimetype> gridStartBefore(const icalrecurrencetype &rule, const StepRate &rate, const icaltimetype &start,
                                            const icaltimetype &scanFrom)
{
    const bool grid = (rule.freq == ICAL_SECONDLY_RECURRENCE && !hasByData(rule.by_second))
        || (rule.freq == ICAL_MINUTELY_RECURRENCE && !hasByData(rule.by_minute))
        || (rule.freq == ICAL_HOURLY_RECURRENCE && !hasByData(rule.by_hour));
    if (!grid || start.is_date || rule.rscale)
        return std::nullopt;
    const qint64 units = fieldsMoment(start).secsTo(fieldsMoment(scanFrom)) / rate.unitSeconds;
    if (units <= 0)
        return std::nullopt;
    const qint64 seconds = units * rate.unitSeconds;
    icaltimetype moved = start;
    icaltime_adjust(&moved, int(seconds / kDaySeconds), 0, 0, int(seconds % kDaySeconds));
    return moved;
}

// The days after which a DAILY or WEEKLY rule makes the same days and times
// of day again: one whose BY parts name only weekdays (without positions)
// and times of day, which then come back every INTERVAL weeks, or every
// INTERVAL days that are also whole weeks. 0 for other rules, whose days
// follow months and years.
qint64 repeatDays(const icalrecurrencetype &rule)
{
    if ((rule.freq != ICAL_DAILY_RECURRENCE && rule.freq != ICAL_WEEKLY_RECURRENCE) || rule.rscale
        || hasByData(rule.by_month) || hasByData(rule.by_month_day) || hasByData(rule.by_year_day)
        || hasByData(rule.by_week_no) || hasByData(rule.by_set_pos))
        return 0;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0)
            return 0;
    const qint64 interval = std::max<short>(rule.interval, 1);
    if (rule.freq == ICAL_WEEKLY_RECURRENCE)
        return 7 * interval;
    return hasByData(rule.by_day) ? std::lcm<qint64>(interval, 7) : interval;
}

// A walk of a COUNT series from DTSTART with libical, to its count or to
// the UNTIL it is given.
struct CountWalk {
    bool started = false; // false: libical refused the rule
    bool overrun = false; // stopped where the steps allowed ran out
    qint64 returned = 0;
    bool startIsAnOccurrence = true;
    icaltimetype last = icaltime_null_time();
    icaltimetype previous = icaltime_null_time();
    QList<icaltimetype> met; // every occurrence returned, when asked for
    qint64 steps = 0;        // what it is charged
};

// Walks `rule` from DTSTART up to `until` (in DTSTART's fields) or its
// count, within `allowance` steps; `searched`: steps of the periods libical
// expands before its first occurrence.
CountWalk walkCount(icalrecurrencetype rule, const Span &span, const QDateTime &until, const StepRate &rate,
                    qint64 searched, qint64 allowance, bool keep)
{
    CountWalk out;
    rule.until = floatingFields(fieldsTime(until, span.start));
    const icaltimetype walkStart = walkedInFields(span.start);
    icalrecur_iterator *it = icalrecur_iterator_new(rule, walkStart);
    if (!it) {
        out.steps = kStepsPerWalk;
        return out;
    }
    out.started = true;
    const QDateTime startFields = fieldsMoment(span.start);
    QDateTime lastFields = startFields;
    const auto walked = [&] { return stepsBetween(rate, startFields, lastFields) + searched + kStepsPerWalk + out.returned; };
    for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next); next = icalrecur_iterator_next(it)) {
        ++out.returned;
        if (out.returned == 1)
            out.startIsAnOccurrence = icaltime_compare(next, walkStart) == 0;
        next = inZoneOf(next, span.start);
        out.previous = std::exchange(out.last, next);
        if (keep)
            out.met.append(next);
        if (const QDateTime fields = fieldsMoment(next); fields.isValid())
            lastFields = fields;
        if (walked() > allowance) {
            out.overrun = true;
            break;
        }
        if (out.returned == rule.count)
            break;
    }
    icalrecur_iterator_free(it);
    // Short of its count, it walked on to its UNTIL, every step of the way.
    if (out.overrun || out.returned < rule.count)
        lastFields = std::max(lastFields, until);
    out.steps = walked();
    return out;
}

// The series' last occurrence, of a walk that reached the count. DTSTART is
// the first of the count even where the rule does not make it; libical
// counts from its own first occurrence.
ICalendarSeriesEnd endOfWalk(const CountWalk &walk, int count)
{
    if (walk.startIsAnOccurrence)
        return {walk.last};
    if (count == 1)
        return {icaltime_null_time(), false};
    return {walk.previous};
}

// Occurrence `index` (from 0) of a series that repeats every `days` days,
// from the occurrences `met` in its first two repeats from DTSTART: each of
// the second repeat must be one of the first, `days` later. No value when
// they are not, or when it lies past every year read.
std::optional<icaltimetype> repeatedOccurrence(const QList<icaltimetype> &met, const QDateTime &startFields, qint64 days,
                                               qint64 index)
{
    const QDateTime secondRepeat = startFields.addDays(days);
    qsizetype perRepeat = 0;
    for (const icaltimetype &t : met) {
        const QDateTime fields = fieldsMoment(t);
        if (!fields.isValid())
            return std::nullopt;
        perRepeat += fields < secondRepeat ? 1 : 0;
    }
    if (perRepeat == 0 || met.size() != 2 * perRepeat || index < 0)
        return std::nullopt;
    for (qsizetype i = 0; i < perRepeat; ++i)
        if (fieldsMoment(met[i]).addDays(days) != fieldsMoment(met[i + perRepeat]))
            return std::nullopt;
    icaltimetype last = met[index % perRepeat];
    const qint64 shift = index / perRepeat * days;
    if (shift > qint64(kLastYear + 1 - last.year) * 366)
        return std::nullopt;
    icaltime_adjust(&last, int(shift), 0, 0, 0);
    return last;
}

} // namespace

std::optional<ICalendarSeriesEnd> countEnd(icalrecurrencetype rule, const Span &span, qint64 allowance, qint64 &charged)
{
    qint64 lookedAt = 0;
    charged = 0;
    const auto fail = [&] {
        charged += stepsForDays(lookedAt);
        return std::nullopt;
    };
    // A window would refuse a series it has to walk so far from DTSTART.
    if (rule.count > allowance)
        return fail();
    if ((!walksByPeriods(rule) && !somedayMatches(rule, lookedAt)) || !positionsExist(rule)
        || (rule.freq == ICAL_YEARLY_RECURRENCE && hasByData(rule.by_week_no) && !hasByData(rule.by_day)))
        return fail();
    const StepRate rate = stepRate(rule);
    const std::optional<DayFilter> days = walksByPeriods(rule) ? std::optional(DayFilter(rule)) : std::nullopt;
    const QDate dtstart = fieldsDate(span.start);
    const qint64 first = days ? periodsUntilADay(rule, *days, dtstart, dtstart, lookedAt) : 0;
    if (days && days->isJudged() && first == 0)
        return fail();
    const qint64 room = allowance - stepsForDays(lookedAt) - first * rate.perPeriodSearched - kStepsPerWalk;
    const QDateTime startFields = fieldsMoment(span.start);
    const QDateTime reach = reachOf(rate, startFields, filtersSteps(rule) ? room : room / 2);
    if (!startFields.isValid() || reach <= startFields)
        return fail();
    const qint64 searched = std::max<qint64>(first - 1, 0) * rate.perPeriodSearched;
    const qint64 walkAllowance = allowance - stepsForDays(lookedAt);
    if (const qint64 repeat = repeatDays(rule); repeat > 0 && startFields.addDays(2 * repeat) < reach) {
        const CountWalk walk =
            walkCount(rule, span, startFields.addDays(2 * repeat).addSecs(-1), rate, searched, walkAllowance, true);
        charged += walk.steps;
        if (!walk.started || walk.overrun)
            return fail();
        if (walk.returned == rule.count) {
            charged += stepsForDays(lookedAt);
            return endOfWalk(walk, rule.count);
        }
        const qint64 index = rule.count - (walk.startIsAnOccurrence ? 1 : 2);
        if (const std::optional<icaltimetype> last = repeatedOccurrence(walk.met, startFields, repeat, index)) {
            charged += stepsForDays(lookedAt);
            return ICalendarSeriesEnd{*last};
        }
        // libical made other days than the rule's: walked to the count below.
    }
    const CountWalk walk =
        walkCount(rule, span, reach, rate, searched, allowance - stepsForDays(lookedAt) - charged, false);
    charged += walk.steps;
    if (!walk.started || walk.overrun || walk.returned < rule.count)
        return fail();
    charged += stepsForDays(lookedAt);
    return endOfWalk(walk, rule.count);
}

RuleWalk ruleStarts(icalrecurrencetype rule, const Span &span, const QDateTime &scanFrom, const QDateTime &scanEnd,
                    const std::optional<ICalendarSeriesEnd> &seriesEnd, qint64 &budget, qint64 &libicalSteps)
{
    RuleWalk out;
    const QString together = QStringLiteral("the calendar's rules need more than %1 steps together").arg(kMaxStepsPerWindow);
    if (budget <= 0) {
        out.whyNot = together;
        return out;
    }
    if (seriesEnd) {
        if (!seriesEnd->addsAny)
            return out;
        rule.count = 0;
        rule.until = seriesEnd->last;
    }
    // An UNTIL far from the scan is not converted (that would expand its
    // zone to its year): two days or more before the scan, the series has
    // ended; two days or more after it, the scan's end bounds the walk.
    QDateTime ruleUntil;
    if (!icaltime_is_null_time(rule.until)) {
        const QDateTime fields = fieldsMoment(rule.until);
        if (fields.isValid() && fields < scanFrom.addSecs(-2 * kDaySeconds))
            return out;
        if (!fields.isValid() || fields <= scanEnd.addSecs(2 * kDaySeconds))
            ruleUntil = untilMoment(rule.until, span.start);
    }
    const QString never = QStringLiteral("its rule names days that never come");
    qint64 lookedAt = 0;
    const auto charge = [&](qint64 steps) {
        budget -= steps + stepsForDays(lookedAt);
        libicalSteps += steps;
    };
    // MONTHLY and YEARLY rules are judged below, period by period.
    if ((!walksByPeriods(rule) && !somedayMatches(rule, lookedAt)) || !positionsExist(rule)) {
        charge(0);
        out.whyNot = never;
        return out;
    }
    // libical places the days of a BYWEEKNO rule without BYDAY where they do
    // not pass its own checks and searches for them until the year 20000
    // (a fifth of a second a walk); it never makes one.
    if (rule.freq == ICAL_YEARLY_RECURRENCE && hasByData(rule.by_week_no) && !hasByData(rule.by_day)) {
        out.whyNot = QStringLiteral("its rule names weeks without their days, which libical cannot expand");
        return out;
    }
    if (rule.count > 0 && countIsArithmetic(rule)) {
        countAsUntil(rule, span.start, span.startAt.secsTo(scanEnd));
        ruleUntil = untilMoment(rule.until, span.start);
    }
    const QDateTime walkEnd = ruleUntil.isValid() && ruleUntil < scanEnd ? ruleUntil : scanEnd;
    const bool jumps = rule.count == 0 && span.startAt < scanFrom;
    const QDateTime walkFrom = jumps ? scanFrom : span.startAt;
    const StepRate rate = stepRate(rule);
    const qint64 allowance = std::min(kMaxStepsPerSeries, budget);
    const auto refuse = [&] {
        out.whyNot = allowance == kMaxStepsPerSeries
            ? QStringLiteral("its rule needs more than %1 steps").arg(kMaxStepsPerSeries)
            : together;
    };
    const std::optional<DayFilter> days = walksByPeriods(rule) ? std::optional(DayFilter(rule)) : std::nullopt;
    const QDate dtstart = fieldsDate(span.start);
    // Periods searched for the first day on or after where the walk starts.
    const qint64 first =
        days ? periodsUntilADay(rule, *days, dtstart, fieldsDate(expressedLike(walkFrom, span.start)), lookedAt) : 0;
    if (days && days->isJudged() && first == 0) {
        charge(0);
        out.whyNot = never;
        return out;
    }
    // A walk told to start later has expanded DTSTART's period, and those
    // after it up to one that holds a day, when it was set up.
    const qint64 atStart =
        days && jumps ? std::max<qint64>(1, periodsUntilADay(rule, *days, dtstart, dtstart, lookedAt)) : 0;
    // Where the steps left reach. A rule without BY parts that filter makes
    // an occurrence of every candidate, which costs as much again.
    const qint64 room =
        allowance - stepsForDays(lookedAt) - (first + atStart) * rate.perPeriodSearched - kStepsPerWalk;
    const QDateTime reach = reachOf(rate, walkFrom, filtersSteps(rule) ? room : room / 2);
    const bool cut = reach < walkEnd;
    // Without a COUNT, that walk would go on to the end of the scan.
    if (cut && rule.count == 0) {
        charge(0);
        refuse();
        return out;
    }
    const QDateTime stopAt = cut ? reach : walkEnd;
    // libical checks UNTIL at each of its own steps, in the walk's fields
    // (walkedInFields). The rule's own UNTIL in UTC is an instant, which a
    // local time of the walk may pass where the clocks go back: the walk
    // goes on to every local time that can come before it, and each
    // occurrence is compared with it once read.
    const bool endsAtInstant = ruleUntil.isValid() && stopAt >= ruleUntil && !span.start.is_date
        && icaltime_is_utc(rule.until);
    const bool endsAtOwnUntil = ruleUntil.isValid() && stopAt >= ruleUntil && !endsAtInstant;
    const icaltimetype end = endsAtInstant ? fieldsReaching(ruleUntil, span.start)
        : endsAtOwnUntil                   ? rule.until
                                           : expressedLike(stopAt, span.start);
    const icaltimetype from = expressedLike(scanFrom, span.start);
    const std::optional<icaltimetype> gridStart = jumps ? gridStartBefore(rule, rate, span.start, from) : std::nullopt;
    // The walk's candidates are counted by the times' own fields, as libical
    // makes them, so that no time of the walk needs converting to count. A
    // walk told to start later starts at the beginning of that day.
    const QDateTime walkFromFields = gridStart ? fieldsMoment(*gridStart)
        : jumps ? QDateTime(fieldsDate(from), QTime(0, 0), Qt::UTC)
                : fieldsMoment(span.start);
    const QDateTime endFields = fieldsMoment(end);
    // Periods libical searches past the last occurrence before UNTIL; those
    // it searched past where the walk starts may be the same ones.
    const qint64 past = days ? periodsUntilADay(rule, *days, dtstart, fieldsDate(end), lookedAt) : 0;
    if (days && days->isJudged() && past == 0) {
        charge(0);
        out.whyNot = never;
        return out;
    }
    const qint64 searched = (std::max<qint64>(first - 1, past) + atStart) * rate.perPeriodSearched;
    if (!cut && stepsBetween(rate, walkFromFields, endFields) + searched + kStepsPerWalk + stepsForDays(lookedAt) > allowance) {
        charge(0);
        refuse();
        return out;
    }
    rule.until = floatingFields(end);
    const icaltimetype walkStart = walkedInFields(gridStart.value_or(span.start));
    icalrecur_iterator *it = icalrecur_iterator_new(rule, walkStart);
    if (!it) {
        charge(kStepsPerWalk);
        return out;
    }
    if (jumps && !gridStart)
        icalrecur_iterator_set_start(it, walkedInFields(from));
    // Each occurrence libical returns costs it one more comparison, and us its reading.
    const auto walked = [&](const QDateTime &until, qint64 returned, qint64 periods) {
        return stepsBetween(rate, walkFromFields, until) + periods + kStepsPerWalk + returned;
    };
    qint64 returned = 0;
    QDateTime lastFields = walkFromFields;
    bool startIsAnOccurrence = true;
    bool lastKept = false;
    bool overrun = false;
    for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next); next = icalrecur_iterator_next(it)) {
        if (fieldsAfter(next, end))
            break;
        ++returned;
        if (returned == 1 && !jumps)
            startIsAnOccurrence = icaltime_compare(next, walkStart) == 0;
        lastKept = false;
        if (const QDateTime fields = fieldsMoment(next); fields.isValid())
            lastFields = fields;
        if (walked(lastFields, returned, searched) + stepsForDays(lookedAt) > allowance) {
            overrun = true;
            break;
        }
        // Before the scan (a COUNT walk from DTSTART): told by the fields, nothing converted.
        if (fieldsAfter(from, next))
            continue;
        const icaltimetype local = inZoneOf(next, span.start);
        const QDateTime at = toDateTime(local);
        lastKept = at.isValid() && at >= scanFrom && (!endsAtInstant || at <= ruleUntil);
        if (lastKept)
            out.starts.append({at, lengthAt(span, local, at)});
    }
    icalrecur_iterator_free(it);
    // A COUNT walk that ended at its count searched nothing past its end.
    const bool endedByCount = rule.count > 0 && returned >= rule.count;
    charge(endedByCount ? walked(lastFields, returned, std::max<qint64>(first - 1, 0) * rate.perPeriodSearched)
                        : walked(endFields, returned, searched));
    if (overrun || (cut && !endedByCount)) {
        out.starts.clear();
        refuse();
        return out;
    }
    // DTSTART is the first of a COUNT series even where the rule does not
    // make it; libical then counts from its first own occurrence, one too many.
    if (rule.count > 0 && !startIsAnOccurrence && returned == rule.count && lastKept)
        out.starts.removeLast();
    return out;
}

} // namespace ICalendarRuleWalk

std::optional<ICalendarSeriesEnd> ICalendarSeriesEnds::of(const icalproperty *property, const icalrecurrencetype &rule,
                                                         const ICalendarSpan::Span &span, qint64 &libicalSteps)
{
    if (rule.count <= 0 || ICalendarRuleWalk::countIsArithmetic(rule) || rule.rscale || !icaltime_is_null_time(rule.until))
        return std::nullopt;
    if (const auto it = ends.constFind(property); it != ends.constEnd())
        return *it;
    std::optional<ICalendarSeriesEnd> end;
    if (budget > 0) {
        qint64 charged = 0;
        end = ICalendarRuleWalk::countEnd(rule, span, std::min(ICalendarWorkBudget::kMaxStepsPerSeries, budget), charged);
        budget -= charged;
        libicalSteps += charged;
    }
    ends.insert(property, end);
    return end;
}

void ICalendarSeriesEnds::forget(icalcomponent *event)
{
    if (ends.isEmpty())
        return;
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY))
        ends.remove(p);
}
