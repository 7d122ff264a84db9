#include "platform/ICalendarTime.h"

#include <algorithm>
#include <tuple>

namespace ICalendarTime {

bool yearInRange(const icaltimetype &t)
{
    return t.year >= kFirstYear && t.year <= kLastYear;
}

QDate fieldsDate(const icaltimetype &t)
{
    return QDate(t.year, t.month, t.day);
}

QDateTime fieldsMoment(const icaltimetype &t)
{
    return QDateTime(fieldsDate(t), t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, std::min(t.second, 59)), Qt::UTC);
}

namespace {

// A local time read as RFC 5545 reads it, given as the seconds since the
// epoch its fields would make in UTC; `offsetAt` tells the zone's offset
// from UTC at an instant. A time the clocks skip when they go forward is
// read with the offset before the change (02:30 is 01:30 in winter time), a
// time they pass twice when they go back as the first of the two. The
// offsets a day before and a day after tell whether the clocks change near
// it. `skipped`, when given, tells whether the clocks skip the time.
template <typename OffsetAt>
qint64 secondsOfLocalTime(qint64 fields, OffsetAt offsetAt, bool *skipped = nullptr)
{
    if (skipped)
        *skipped = false;
    const int before = offsetAt(fields - kDaySeconds);
    const int after = offsetAt(fields + kDaySeconds);
    const qint64 earlier = fields - std::max(before, after);
    if (before == after || offsetAt(earlier) == std::max(before, after))
        return earlier; // the only reading, or the first of two
    const qint64 later = fields - std::min(before, after);
    if (offsetAt(later) == std::min(before, after))
        return later;
    if (skipped)
        *skipped = true;
    return fields - before; // skipped: the offset before the change
}

// A zoned local time in UTC, read as above. libical would read a skipped
// time with the offset after the change, and the later of two.
icaltimetype utcOf(const icaltimetype &local, bool *skipped)
{
    icaltimezone *utc = icaltimezone_get_utc_timezone();
    auto *zone = const_cast<icaltimezone *>(local.zone);
    const auto offsetAt = [&](qint64 at) {
        icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(at), 0, utc);
        return icaltimezone_get_utc_offset_of_utc_time(zone, &t, nullptr);
    };
    const qint64 at = secondsOfLocalTime(fieldsMoment(local).toSecsSinceEpoch(), offsetAt, skipped);
    return icaltime_from_timet_with_zone(static_cast<time_t>(at), 0, utc);
}

} // namespace

QDateTime machineLocalTime(const QDate &date, const QTime &time, bool *skipped)
{
    const auto offsetAt = [](qint64 at) { return QDateTime::fromSecsSinceEpoch(at, Qt::LocalTime).offsetFromUtc(); };
    const qint64 fields = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(secondsOfLocalTime(fields, offsetAt, skipped), Qt::LocalTime);
}

QDateTime toDateTime(icaltimetype t, bool *skipped)
{
    if (skipped)
        *skipped = false;
    if (icaltime_is_null_time(t) || !yearInRange(t))
        return {};
    const QDate date(t.year, t.month, t.day);
    if (!date.isValid())
        return {};
    if (t.is_date)
        return machineLocalTime(date, QTime(0, 0));
    const QTime time(t.hour, t.minute, std::min(t.second, 59));
    if (!time.isValid())
        return {};
    icaltimezone *utc = icaltimezone_get_utc_timezone();
    if (!t.zone)
        return machineLocalTime(date, time, skipped);
    if (t.zone != utc && !icaltime_is_utc(t)) {
        t = utcOf(t, skipped);
        if (!yearInRange(t))
            return {};
    }
    const QDateTime result(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, std::min(t.second, 59)), Qt::UTC);
    return result.isValid() ? result : QDateTime();
}

icaltimetype fieldsTime(const QDateTime &fields, const icaltimetype &like)
{
    icaltimetype t = like;
    t.year = fields.date().year();
    t.month = fields.date().month();
    t.day = fields.date().day();
    t.hour = like.is_date ? 0 : fields.time().hour();
    t.minute = like.is_date ? 0 : fields.time().minute();
    t.second = like.is_date ? 0 : fields.time().second();
    return t;
}

icaltimetype expressedLike(const QDateTime &moment, const icaltimetype &like)
{
    if (!like.zone || icaltime_is_utc(like))
        return fieldsTime(icaltime_is_utc(like) ? moment.toUTC() : moment.toLocalTime(), like);
    icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(moment.toSecsSinceEpoch()), 0,
                                                   const_cast<icaltimezone *>(like.zone));
    if (like.is_date) {
        t.is_date = 1;
        t.hour = t.minute = t.second = 0;
    }
    return t;
}

bool fieldsAfter(const icaltimetype &a, const icaltimetype &b)
{
    const auto key = [](const icaltimetype &t) {
        return std::tuple(t.year, t.month, t.day, t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute, t.is_date ? 0 : t.second);
    };
    return key(a) > key(b);
}

} // namespace ICalendarTime
