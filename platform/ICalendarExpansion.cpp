/*
 * Supplies the steps by which a VEVENT becomes the events of a window. For a series, scanFor
 * widens the window, recurrences gathers the starts within it from DTSTART, RRULE and RDATE,
 * exclusionsOf collects what EXDATE removes, and eventFrom builds each result. Occurrences,
 * exclusions and overrides are matched by the text of occurrenceKey, so all three must be keyed
 * through it. The budget and step counters are passed by reference and run on from one series to
 * the next.
 */
#include "platform/ICalendarExpansion.h"

#include <algorithm>

namespace ICalendarExpansion {

using ICalendarRuleWalk::RuleWalk;
using ICalendarRuleWalk::ruleStarts;
using ICalendarSpan::Occurrence;
using ICalendarSpan::Span;
using ICalendarSpan::lengthAt;
using ICalendarTime::kDaySeconds;
using ICalendarTime::machineLocalTime;
using ICalendarTime::toDateTime;
using ICalendarTime::yearInRange;
using ICalendarWorkBudget::kMaxStepsPerSeries;
using ICalendarWorkBudget::kMaxStepsPerWindow;

// Timed keys are in UTC, so one instant written in two zones gives one key: 09:00 at UTC+1 ends in
// T080000Z. All-day keys keep the date unconverted, such as 20240105, and so cannot equal a timed
// key.
QString occurrenceKey(const QDateTime &originalStart, bool isDate)
{
    return isDate ? originalStart.date().toString(QStringLiteral("yyyyMMdd"))
                  : originalStart.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QString occurrenceIdentifier(const QString &uid, const QString &key)
{
    return uid.isEmpty() ? QString() : uid + u'/' + key;
}

namespace {

// Text values come back unescaped ("\n" becomes a line break).
std::optional<QString> optionalProperty(icalcomponent *event, icalproperty_kind kind)
{
    // Only the first property of the kind counts. An absent one gives no value, which callers can
    // tell from a property that is present but empty.
    icalproperty *p = icalcomponent_get_first_property(event, kind);
    if (!p)
        return std::nullopt;
    switch (kind) {
    case ICAL_SUMMARY_PROPERTY:
        return text(icalproperty_get_summary(p));
    case ICAL_LOCATION_PROPERTY:
        return text(icalproperty_get_location(p));
    case ICAL_DESCRIPTION_PROPERTY:
        return text(icalproperty_get_description(p));
    case ICAL_URL_PROPERTY:
        return text(icalproperty_get_url(p));
    default:
        return text(icalproperty_get_value_as_string(p));
    }
}

} // namespace

// Names are compared without regard to case and the first match wins; the result is empty when
// there is none.
QString xProperty(icalcomponent *comp, const char *name)
{
    for (icalproperty *p = icalcomponent_get_first_property(comp, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(comp, ICAL_X_PROPERTY)) {
        const char *x = icalproperty_get_x_name(p);
        if (x && qstricmp(x, name) == 0)
            return text(icalproperty_get_x(p));
    }
    return {};
}

namespace {

QList<CalendarParticipant> participantsOf(icalcomponent *event)
{
    QList<CalendarParticipant> out;
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        CalendarParticipant participant;
        // The value is kept as written, so a "mailto:" in front of the address stays.
        participant.address = text(icalproperty_get_attendee(p));
        if (icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
            participant.name = text(icalparameter_get_cn(cn));
        if (icalparameter *ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
            participant.declined = icalparameter_get_partstat(ps) == ICAL_PARTSTAT_DECLINED;
        out.append(participant);
    }
    return out;
}

} // namespace

// The window is half open. For 09:00 to 10:00, an event from 08:00 to 09:00 is out. An event
// without length at 09:00 is in, though `end > from` would refuse it, which is why it has its own
// test; one at 10:00 is out.
bool overlaps(const QDateTime &start, const QDateTime &end, const QDateTime &from, const QDateTime &to)
{
    if (start == end)
        return start >= from && start < to;
    return start < to && end > from;
}

bool isCancelled(icalcomponent *event)
{
    return icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
}

// Text, participants and URL come from `event` alone, so an override without a SUMMARY gets no
// title from its master.
CalendarEvent eventFrom(icalcomponent *event, const QString &identifier, const QDateTime &start, qint64 seconds,
                        bool isAllDay, const QString &calendarTitle)
{
    CalendarEvent out;
    out.identifier = identifier;
    out.title = optionalProperty(event, ICAL_SUMMARY_PROPERTY);
    // Half a day is added before dividing so that the length rounds to whole days: 23 hours (82800
    // + 43200) and 25 hours (90000 + 43200) both give 1. Adding the seconds to the start would
    // miss midnight by an hour.
    out.start = start;
    // An all-day event ends at a midnight, also after a day of 23 or 25 hours.
    out.end = isAllDay ? machineLocalTime(start.toLocalTime().date().addDays((seconds + kDaySeconds / 2) / kDaySeconds),
                                          QTime(0, 0))
                       : start.addSecs(seconds);
    out.isAllDay = isAllDay;
    out.participants = participantsOf(event);
    out.url = optionalProperty(event, ICAL_URL_PROPERTY);
    out.location = optionalProperty(event, ICAL_LOCATION_PROPERTY);
    out.notes = optionalProperty(event, ICAL_DESCRIPTION_PROPERTY);
    out.calendarTitle = calendarTitle;
    return out;
}

namespace {

// The zone a property's TZID parameter names: the document's own VTIMEZONE,
// else libical's built-in zone of that name.
icaltimezone *zoneOf(icalproperty *p, icalcomponent *event)
{
    icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    const char *tzid = param ? icalparameter_get_tzid(param) : nullptr;
    if (!tzid || !*tzid)
        return nullptr;
    // Starts at the parent because a VTIMEZONE stands beside the event in its VCALENDAR, not
    // inside it.
    for (icalcomponent *c = icalcomponent_get_parent(event); c; c = icalcomponent_get_parent(c)) {
        if (icaltimezone *zone = icalcomponent_get_timezone(c, tzid))
            return zone;
    }
    return icaltimezone_get_builtin_timezone(tzid);
}

// RDATE and EXDATE values are read on every window; reading one costs a
// fraction of a libical step, and a series' values are charged with its rules.
constexpr qint64 kDatesPerStep = 4;

qint64 datesSteps(icalcomponent *event)
{
    const qint64 dates = icalcomponent_count_properties(event, ICAL_RDATE_PROPERTY)
        + icalcomponent_count_properties(event, ICAL_EXDATE_PROPERTY);
    // Rounds up: 1 date costs 1 step and 5 cost 2, while an event without dates costs nothing.
    return (dates + kDatesPerStep - 1) / kDatesPerStep;
}

} // namespace

// For a window from 10 January 00:00, a length of two hours and no slack, the scan begins on 8
// January at 22:00. A negative length counts as zero, or it would narrow the scan.
Scan scanFor(const Span &span, const QDateTime &from, const QDateTime &to, qint64 slack)
{
    return {from.addSecs(-std::max<qint64>(span.seconds, 0) - kDaySeconds - slack), to.addSecs(kDaySeconds + slack)};
}

// On failure the list is empty and `whyNot` is set, and callers must look at `whyNot`. One rule
// that fails gives up the whole series, so no half-expanded series is shown.
QList<Occurrence> recurrences(icalcomponent *event, const Span &span, const Scan &scan, qint64 &documentBudget,
                              ICalendarSeriesEnds &seriesEnds, qint64 &libicalSteps, QString *whyNot)
{
    // The dates are charged before any rule is walked, and the charge stands even if a rule fails
    // afterwards.
    if (const qint64 dates = datesSteps(event); dates > 0) {
        if (dates > std::min(kMaxStepsPerSeries, documentBudget)) {
            *whyNot = dates > kMaxStepsPerSeries
                ? QStringLiteral("its dates need more than %1 steps").arg(kMaxStepsPerSeries)
                : QStringLiteral("the calendar's rules need more than %1 steps together").arg(kMaxStepsPerWindow);
            return {};
        }
        documentBudget -= dates;
    }
    QList<Occurrence> found;
    // DTSTART counts as an occurrence whether or not a rule yields it, and is added even outside
    // the scan; the caller's overlap test drops it there.
    found.append({span.startAt, span.seconds});
    // libical keeps the property cursor inside the component, so nothing in this loop may start
    // another property walk on `event`, or the loop would lose its place.
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE)
            continue;
        const RuleWalk walk = ruleStarts(rule, span, scan.from, scan.end, seriesEnds.of(p, rule, span, libicalSteps),
                                         documentBudget, libicalSteps);
        if (!walk.whyNot.isEmpty()) {
            *whyNot = walk.whyNot;
            return {};
        }
        found.append(walk.starts);
    }
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        // An RDATE holds either a time or a period; for a period libical leaves the time null.
        const bool isPeriod = icaltime_is_null_time(rdate.time);
        icaltimetype at = isPeriod ? rdate.period.start : rdate.time;
        // The TZID parameter of RDATE names the zone, as for DTSTART; libical
        // leaves a period's times without it.
        icaltimezone *zone = icaltime_is_utc(at) ? nullptr : zoneOf(p, event);
        if (zone && !at.zone)
            at.zone = zone;
        const QDateTime moment = toDateTime(at);
        // Only the late end can be cut here; whether an early date still reaches into the scan
        // depends on its length, worked out below.
        if (!moment.isValid() || moment > scan.end)
            continue;
        // The series' length is the default. A period's own end replaces it unless that end is
        // unreadable or before the start; otherwise a given duration does, with negative ones
        // taken as zero. So a period of PT30M lasts 1800 seconds in a series of any length.
        qint64 seconds = lengthAt(span, at, moment);
        if (isPeriod && !icaltime_is_null_time(rdate.period.end)) {
            icaltimetype end = rdate.period.end;
            if (zone && !end.zone && !icaltime_is_utc(end))
                end.zone = zone;
            const QDateTime endAt = toDateTime(end);
            if (endAt.isValid() && endAt >= moment)
                seconds = moment.secsTo(endAt);
        } else if (isPeriod && !icaldurationtype_is_bad_duration(rdate.period.duration)
                   && !icaldurationtype_is_null_duration(rdate.period.duration)) {
            seconds = std::max(0, icaldurationtype_as_int(rdate.period.duration));
        }
        // Only what may run in the scan is kept: a list of thousands of dates
        // is sorted and keyed on every window otherwise.
        if (moment.addSecs(seconds) >= scan.from)
            found.append({moment, seconds});
    }
    // The sort must be stable, as std::unique keeps the first of equal starts: DTSTART wins over a
    // rule's instance, and that over an RDATE, whose own length is then dropped.
    std::stable_sort(found.begin(), found.end(), [](const Occurrence &a, const Occurrence &b) { return a.start < b.start; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Occurrence &a, const Occurrence &b) { return a.start == b.start; }),
                found.end());
    return found;
}

// An RDATE alone makes a series as well. The answer also decides the identifier: addMaster gives a
// single event the bare UID and an occurrence the UID with its key.
bool isRecurring(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

Exclusions exclusionsOf(icalcomponent *event, bool isDate, const Scan &scan)
{
    Exclusions out;
    const QDateTime first = scan.from.addSecs(-kDaySeconds);
    const QDateTime last = scan.end.addSecs(kDaySeconds);
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype value = icalproperty_get_datetime_with_component(p, event);
        if (value.is_date && !isDate && yearInRange(value)) {
            const QDate day(value.year, value.month, value.day);
            // The extra day each way is needed because `day` is a date in the series' zone, while
            // the bounds are dates in the zone of the scan's times, and the two can differ by a
            // day.
            if (day >= first.date().addDays(-1) && day <= last.date().addDays(1))
                out.days.insert(day);
            continue;
        }
        const QDateTime at = toDateTime(value);
        if (at.isValid() && at >= first && at <= last)
            out.keys.insert(occurrenceKey(at, isDate));
    }
    // The key takes the kind of the series, not of the value, so an EXDATE with a time on an
    // all-day series is reduced to its date and can still match.
    return out;
}

// Arguments must come in file order, since a tie goes to `later`: equal stamps, or none on either
// side, return true. SEQUENCE 3 beats SEQUENCE 2 whatever the stamps say, and libical reports a
// missing SEQUENCE as 0.
bool replaces(icalcomponent *later, icalcomponent *earlier)
{
    const int laterSequence = icalcomponent_get_sequence(later);
    const int earlierSequence = icalcomponent_get_sequence(earlier);
    if (laterSequence != earlierSequence)
        return laterSequence > earlierSequence;
    const QDateTime laterStamp = toDateTime(icalcomponent_get_dtstamp(later));
    const QDateTime earlierStamp = toDateTime(icalcomponent_get_dtstamp(earlier));
    if (laterStamp.isValid() != earlierStamp.isValid())
        return laterStamp.isValid();
    return !laterStamp.isValid() || laterStamp >= earlierStamp;
}

bool isThisAndFuture(icalcomponent *event)
{
    icalproperty *p = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    icalparameter *range = p ? icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER) : nullptr;
    return range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
}

// The root is either a VCALENDAR itself or a container with calendars directly inside it; deeper
// ones are not looked for. The pointers stay owned by the root.
QList<icalcomponent *> calendarsIn(icalcomponent *root)
{
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
        return {root};
    QList<icalcomponent *> out;
    for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
        out.append(c);
    return out;
}

} // namespace ICalendarExpansion
