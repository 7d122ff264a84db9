/*
 * Bounds from above when an event's occurrences end, working on its written times read as UTC
 * without looking up a zone. lastEndFields starts from DTSTART plus lengthSeconds, then pushes
 * that end later for each RRULE, through lastStartOf, and for each RDATE. A needed time or length
 * that cannot be read, or a rule without end, gives up the whole answer, since a partial one could
 * come out too early. COUNT rules that need a walk go through the caller's seriesEnds. EXDATE is
 * not looked at: it can take occurrences away but not make one end later.
 */
#include "platform/ICalendarHistory.h"

#include <QByteArray>

#include <algorithm>

#include "platform/ICalendarRuleWalk.h"
#include "platform/ICalendarSpan.h"
#include "platform/ICalendarTime.h"
#include "platform/ICalendarWorkBudget.h"

namespace ICalendarHistory {

using ICalendarTime::fieldsMoment;
using ICalendarTime::kDaySeconds;
using ICalendarTime::yearInRange;

namespace {

// A property's time as written, its zone not looked up (no VTIMEZONE is
// at hand yet), and the zone it names.
icaltimetype writtenTime(icalcomponent *event, icalproperty_kind kind, QByteArray *zone = nullptr)
{
    icalproperty *p = icalcomponent_get_first_property(event, kind);
    const icalvalue *value = p ? icalproperty_get_value(p) : nullptr;
    // A value of another type, such as a PERIOD, reads as a null time and leaves the zone as the
    // caller set it.
    if (!value || (icalvalue_isa(value) != ICAL_DATETIME_VALUE && icalvalue_isa(value) != ICAL_DATE_VALUE))
        return icaltime_null_time();
    if (zone) {
        icalparameter *tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        *zone = tzid ? QByteArray(icalparameter_get_tzid(tzid)) : QByteArray();
    }
    return icalvalue_get_datetime(value);
}

QDateTime fieldsOf(const icaltimetype &t)
{
    // The year is checked before fieldsMoment is called, so a time outside the range yields an
    // invalid QDateTime.
    return icaltime_is_null_time(t) || !yearInRange(t) ? QDateTime() : fieldsMoment(t);
}

// An UNTIL that is a date lets the series run through that day.
QDateTime untilFields(const icaltimetype &until)
{
    const QDateTime fields = fieldsOf(until);
    // UNTIL=20240310 becomes 2024-03-11 00:00, so a start at 18:00 on the 10th still lies before
    // the bound.
    return until.is_date && fields.isValid() ? fields.addSecs(kDaySeconds) : fields;
}

// When the last start of the series `rule` (of `property`) makes can be, at the latest.
std::optional<QDateTime> lastStartOf(const icalproperty *property, const icalrecurrencetype &rule, const icaltimetype &start,
                                     const QDateTime &startFields, ICalendarSeriesEnds &seriesEnds)
{
    using namespace ICalendarWorkBudget;
    // UNTIL is looked at first, so a rule that has one needs neither its COUNT nor a walk.
    if (!icaltime_is_null_time(rule.until)) {
        const QDateTime until = untilFields(rule.until);
        return until.isValid() ? std::optional(until) : std::nullopt;
    }
    if (rule.count <= 0)
        return std::nullopt; // without end
    if (ICalendarRuleWalk::countIsArithmetic(rule)) {
        // DTSTART counts as the first occurrence, so COUNT=10 with a unit of 86400 seconds puts
        // the last start 9 * 86400 = 777600 seconds later. The cast keeps the product in 64 bits.
        const qint64 seconds = qint64(rule.count - 1) * stepRate(rule).unitSeconds;
        const QDateTime last = startFields.addSecs(seconds);
        // Qt gives an invalid date the year 0, which would pass the year test, so the span itself
        // is bounded as well.
        return seconds / kDaySeconds < qint64(ICalendarTime::kLastYear) * 366 && last.date().year() <= ICalendarTime::kLastYear
            ? std::optional(last)
            : std::nullopt;
    }
    // The walk reads DTSTART's fields alone; its end, written like DTSTART
    // before the zone is looked up, reads the same in every window.
    ICalendarSpan::Span span;
    span.start = start;
    qint64 steps = 0;
    const std::optional<ICalendarSeriesEnd> end = seriesEnds.of(property, rule, span, steps);
    if (!end)
        return std::nullopt;
    // A rule that adds nothing still leaves DTSTART's own occurrence.
    if (!end->addsAny)
        return startFields;
    const QDateTime last = fieldsOf(end->last);
    return last.isValid() ? std::optional(last) : std::nullopt;
}

} // namespace

// DTEND comes before DURATION. A DTEND that is out of range or before DTSTART gives no value
// instead of falling through to DURATION.
std::optional<qint64> lengthSeconds(icalcomponent *event)
{
    QByteArray startZone;
    QByteArray endZone;
    const icaltimetype start = writtenTime(event, ICAL_DTSTART_PROPERTY, &startZone);
    const QDateTime startFields = fieldsOf(start);
    if (!startFields.isValid())
        return std::nullopt;
    const icaltimetype end = writtenTime(event, ICAL_DTEND_PROPERTY, &endZone);
    if (!icaltime_is_null_time(end)) {
        // Fields tell a length only when both times are read in one zone.
        const QDateTime endFields = fieldsOf(end);
        // A UTC time is marked by a flag and not by a TZID, so comparing zone names alone would
        // take a UTC and a floating time for the same zone.
        if (!endFields.isValid() || endZone != startZone || icaltime_is_utc(end) != icaltime_is_utc(start))
            return std::nullopt;
        const qint64 seconds = startFields.secsTo(endFields);
        return seconds >= 0 ? std::optional(seconds) : std::nullopt;
    }
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype duration = icalproperty_get_duration(p);
        const std::optional<ICalendarSpan::Nominal> nominal =
            icaldurationtype_is_bad_duration(duration) ? std::nullopt : ICalendarSpan::nominalOf(duration);
        // A negative part would put ends before starts, and the result would no longer be an upper
        // bound.
        if (!nominal || nominal->days < 0 || nominal->seconds < 0)
            return std::nullopt;
        // One day and 7200 seconds give 93600; the day counts as 24 hours even where a clock
        // change makes it shorter or longer.
        return nominal->days * kDaySeconds + nominal->seconds;
    }
    // With neither property, an all-day event fills its day and a timed one ends as it starts.
    return start.is_date ? kDaySeconds : 0;
}

QDateTime recurrenceIdFields(icalcomponent *event)
{
    return fieldsOf(writtenTime(event, ICAL_RECURRENCEID_PROPERTY));
}

std::optional<QDateTime> lastEndFields(icalcomponent *event, bool single, ICalendarSeriesEnds &seriesEnds)
{
    const icaltimetype start = writtenTime(event, ICAL_DTSTART_PROPERTY);
    const QDateTime startFields = fieldsOf(start);
    const std::optional<qint64> length = lengthSeconds(event);
    if (!startFields.isValid() || !length)
        return std::nullopt;
    // From here on the end moves through std::max alone, so the order of rules and RDATEs does not
    // matter.
    QDateTime lastEnd = startFields.addSecs(*length);
    if (single)
        return lastEnd;
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE)
            continue; // read as no rule when expanded too
        const std::optional<QDateTime> last = lastStartOf(p, rule, start, startFields, seriesEnds);
        // One rule without a known end is enough to leave the whole series open.
        if (!last)
            return std::nullopt;
        lastEnd = std::max(lastEnd, last->addSecs(*length));
    }
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        // libical leaves the time null when the RDATE holds a period.
        const bool isPeriod = icaltime_is_null_time(rdate.time);
        const QDateTime at = fieldsOf(isPeriod ? rdate.period.start : rdate.time);
        if (!at.isValid())
            return std::nullopt;
        // A period keeps its own length, of its end or its duration.
        qint64 seconds = *length;
        if (isPeriod && !icaltime_is_null_time(rdate.period.end)) {
            const QDateTime end = fieldsOf(rdate.period.end);
            if (!end.isValid())
                return std::nullopt;
            // The longer length wins, which keeps the bound: a period from 09:00 to 12:00 in a
            // series of one-hour events counts 10800 seconds, not 3600.
            seconds = std::max(seconds, at.secsTo(end));
        } else if (isPeriod && !icaldurationtype_is_bad_duration(rdate.period.duration)) {
            seconds = std::max<qint64>(seconds, icaldurationtype_as_int(rdate.period.duration));
        }
        lastEnd = std::max(lastEnd, at.addSecs(seconds));
    }
    return lastEnd;
}

} // namespace ICalendarHistory
