#include "platform/ICalendarSpan.h"

#include "platform/ICalendarTime.h"

namespace ICalendarSpan {

using ICalendarTime::fieldsMoment;
using ICalendarTime::kDaySeconds;
using ICalendarTime::toDateTime;

icaltimetype propertyTime(icalcomponent *event, icalproperty_kind kind)
{
    icalproperty *p = icalcomponent_get_first_property(event, kind);
    return p ? icalproperty_get_datetime_with_component(p, event) : icaltime_null_time();
}

namespace {

// `to` read in the zone `from` is read in (both floating, or one TZID).
bool sameZone(const icaltimetype &from, const icaltimetype &to)
{
    if (to.is_date || icaltime_is_utc(from) || icaltime_is_utc(to) || !from.zone != !to.zone)
        return false;
    if (from.zone == to.zone)
        return true;
    const char *a = icaltimezone_get_tzid(const_cast<icaltimezone *>(from.zone));
    const char *b = icaltimezone_get_tzid(const_cast<icaltimezone *>(to.zone));
    return a && b && qstrcmp(a, b) == 0;
}

// The seconds from `startAt` until the end, `days` local days and then
// `timeSeconds` later, of an occurrence whose local start is `local` (days
// of 24 hours past the last year a time is read in).
qint64 secondsOfDays(const icaltimetype &local, const QDateTime &startAt, int days, qint64 timeSeconds)
{
    if (days == 0)
        return timeSeconds;
    icaltimetype end = local;
    icaltime_adjust(&end, days, 0, 0, 0);
    const QDateTime endAt = toDateTime(end);
    return (endAt.isValid() ? startAt.secsTo(endAt) : days * kDaySeconds) + timeSeconds;
}

} // namespace

std::optional<Nominal> nominalOf(const icaldurationtype &duration)
{
    constexpr qint64 kMostDays = qint64(ICalendarTime::kLastYear - ICalendarTime::kFirstYear + 1) * 366;
    const qint64 days = qint64(duration.weeks) * 7 + duration.days;
    const qint64 seconds = qint64(duration.hours) * 3600 + qint64(duration.minutes) * 60 + duration.seconds;
    if (days > kMostDays || seconds > kMostDays * kDaySeconds)
        return std::nullopt;
    const int sign = duration.is_neg ? -1 : 1;
    return Nominal{sign * days, sign * seconds};
}

qint64 lengthAt(const Span &span, const icaltimetype &local, const QDateTime &startAt)
{
    return span.days == 0 ? span.seconds : secondsOfDays(local, startAt, span.days, span.timeSeconds);
}

std::optional<Span> spanOf(icalcomponent *event, QString *whyNot, bool endBeforeStartIsZero)
{
    Span span;
    span.start = propertyTime(event, ICAL_DTSTART_PROPERTY);
    bool startSkipped = false;
    span.startAt = toDateTime(span.start, &startSkipped);
    if (!span.startAt.isValid()) {
        *whyNot = QStringLiteral("no usable start");
        return std::nullopt;
    }
    QDateTime endAt;
    const icaltimetype end = propertyTime(event, ICAL_DTEND_PROPERTY);
    if (!icaltime_is_null_time(end)) {
        // A DTSTART the clocks skip is read an hour (the gap) later than its
        // fields say; a DTEND in its zone moves with it, so that the meeting
        // keeps the length its local times give instead of ending before it
        // starts.
        endAt = startSkipped && sameZone(span.start, end)
            ? span.startAt.addSecs(fieldsMoment(span.start).secsTo(fieldsMoment(end)))
            : toDateTime(end);
    } else if (icalproperty *d = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype duration = icalproperty_get_duration(d);
        if (const std::optional<Nominal> nominal =
                icaldurationtype_is_bad_duration(duration) ? std::nullopt : nominalOf(duration)) {
            span.days = int(nominal->days);
            span.timeSeconds = nominal->seconds;
            endAt = span.startAt.addSecs(secondsOfDays(span.start, span.startAt, span.days, span.timeSeconds));
            // Like a DTEND, an end no time is read in is no end.
            if (endAt.date().year() > ICalendarTime::kLastYear || endAt.date().year() < ICalendarTime::kFirstYear)
                endAt = QDateTime();
        }
    } else {
        endAt = span.start.is_date ? span.startAt.addDays(1) : span.startAt;
    }
    if (!endAt.isValid()) {
        *whyNot = QStringLiteral("no usable end");
        return std::nullopt;
    }
    span.seconds = span.startAt.secsTo(endAt);
    if (span.seconds < 0 && endBeforeStartIsZero)
        span.seconds = 0;
    if (span.seconds < 0) {
        *whyNot = QStringLiteral("ends before it starts");
        return std::nullopt;
    }
    return span;
}

} // namespace ICalendarSpan
