#include "platform/ICalendarDocument.h"

#include <libical/ical.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <numeric>
#include <type_traits>
#include <utility>

#include "platform/Log.h"
#include "platform/TimeZoneNames.h"

BREVICANTO_LOG_CATEGORY(lcICalendarDocument, "ICalendarDocument")

namespace {

// Bounds for untrusted input. A real calendar stays far below each of them.
constexpr int kMaxNesting = 16;
constexpr int kMaxComponents = 200000;
// libical's own iterations for one series in one window, every candidate the
// BY parts throw away included, judged before the walk; a series over it is
// skipped. A step costs libical one to three microseconds.
constexpr qint64 kMaxStepsPerSeries = 50000;
// All series of one document in one window together, each charged before its
// walk: a series that does not fit in what is left is skipped. So one
// document costs a refresh a few tenths of a second at most, however its
// rules are written.
constexpr qint64 kMaxStepsPerWindow = 100000;
// Walking COUNT series with BY parts to their ends, once per document, on
// the first window that meets them (each at most kMaxStepsPerSeries): a
// finished series then costs a window nothing, and a running one only the
// stretch around the window. Years of history in a feed of 2 MB take some
// 150,000 steps, most of them in monthly and yearly series (daily and weekly
// ones are walked through two repeats only); the most a document can spend
// on it, once, is a second or so, about what parsing the largest file takes.
constexpr qint64 kMaxCountStepsPerDocument = 500000;
// A series that recurs more often than this within one window is no meeting series.
constexpr int kMaxOccurrencesPerSeries = 300;
constexpr int kMaxEventsPerWindow = 5000;
// Time zones: libical expands every observance of a zone, from its own
// start, the first time a time in the zone is converted. A zone with more
// observances than this is dropped before parsing; the others are judged by
// the steps their expansion costs (kept, with the document, for later windows).
constexpr int kMaxObservancesPerZone = 1000;
constexpr int kMaxZonesPerDocument = 1000;
constexpr qint64 kMaxZoneStepsPerZone = 20000;
constexpr qint64 kMaxZoneStepsPerDocument = 200000;
constexpr int kFirstYear = 1800; // outside these years no time is converted:
constexpr int kLastYear = 2500;  // libical's zone tables grow with the year asked for
constexpr qint64 kDaySeconds = 86400;

struct Span;

} // namespace

// Where a COUNT series ends, in DTSTART's own terms (its fields, its zone).
struct ICalendarSeriesEnd {
    icaltimetype last;
    bool addsAny = true; // false: DTSTART is its only occurrence
};

// What walking COUNT series to their ends taught, for the life of a
// document: each rule's end, or that it lies too far to be walked to (such
// a series is walked from DTSTART in every window, as its count requires).
// The walks together are bounded by their own budget, spent once.
struct ICalendarSeriesEnds {
    QHash<const icalproperty *, std::optional<ICalendarSeriesEnd>> ends;
    qint64 budget = kMaxCountStepsPerDocument;

    // The end of the series `rule` (of `property`) describes, when it has a
    // COUNT whose end does not follow from DTSTART alone; walked to on the
    // first window that needs it, charged to `libicalSteps`.
    std::optional<ICalendarSeriesEnd> of(const icalproperty *property, const icalrecurrencetype &rule, const Span &span,
                                         qint64 &libicalSteps);
};

namespace {

// Undoes RFC 5545 line folding, so the nesting check below sees what libical will see.
QByteArray unfolded(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' && i + 2 < data.size() && data[i + 1] == '\n' && (data[i + 2] == ' ' || data[i + 2] == '\t')) {
            i += 2;
            continue;
        }
        if (c == '\n' && i + 1 < data.size() && (data[i + 1] == ' ' || data[i + 1] == '\t')) {
            i += 1;
            continue;
        }
        out.append(c);
    }
    return out;
}

// The head of a content line (name and parameters) ends at the first colon
// outside a quoted parameter value.
qsizetype valueColon(const QByteArray &line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

QByteArray trimmedZoneIds(const QByteArray &line)
{
    const qsizetype colon = valueColon(line);
    if (colon < 0)
        return line;
    const QByteArray head = line.left(colon).toUpper();
    if (head.trimmed() == "TZID")
        return "TZID:" + line.mid(colon + 1).trimmed();
    const qsizetype param = head.indexOf(";TZID=");
    if (param < 0)
        return line;
    const qsizetype valueStart = param + 6;
    qsizetype valueEnd = valueStart;
    bool quoted = false;
    while (valueEnd < colon && (quoted || line[valueEnd] != ';')) {
        if (line[valueEnd] == '"')
            quoted = !quoted;
        ++valueEnd;
    }
    QByteArray value = line.mid(valueStart, valueEnd - valueStart).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = '"' + value.mid(1, value.size() - 2).trimmed() + '"';
    return line.left(valueStart) + value + line.mid(valueEnd);
}

// Calls visit(lineStart, lineEnd) for each line of `text`, lineEnd at the
// line's '\n' or the end of the text; a visit that returns false stops it.
template <typename Visit>
void forEachLine(const QByteArray &text, Visit visit)
{
    for (qsizetype lineStart = 0; lineStart < text.size();) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        if constexpr (std::is_void_v<decltype(visit(lineStart, lineEnd))>) {
            visit(lineStart, lineEnd);
        } else if (!visit(lineStart, lineEnd)) {
            return;
        }
        lineStart = lineEnd + 1;
    }
}

// Some exporters write zone ids with spaces around them ("TZID= 1" on a
// property, "TZID: 1" in the VTIMEZONE) and libical strips one but not the
// other, so both are trimmed before parsing.
QByteArray withTrimmedZoneIds(const QByteArray &text)
{
    if (!text.contains("TZID") && !text.contains("tzid") && !text.contains("Tzid"))
        return text;
    QByteArray out;
    out.reserve(text.size());
    forEachLine(text, [&](qsizetype lineStart, qsizetype lineEnd) {
        QByteArray line = text.mid(lineStart, lineEnd - lineStart);
        const bool cr = line.endsWith('\r');
        if (cr)
            line.chop(1);
        // Only lines that can hold a zone id are looked at closely.
        if (line.size() >= 4 && line.toUpper().contains("TZID"))
            line = trimmedZoneIds(line);
        out += line;
        if (cr)
            out += '\r';
        if (lineEnd < text.size())
            out += '\n';
    });
    return out;
}

// libical keeps the first 500 values of an RDATE or EXDATE line and drops
// the others, in time that grows with the square of the line's length
// (500,000 dates took seconds): longer lines are written as several lines,
// so that every date is read, in time that grows with their number.
constexpr qsizetype kMostDatesPerLine = 500;

QByteArray withShortDateLists(const QByteArray &text)
{
    // A value is at least eight characters and a comma.
    constexpr qsizetype kShortestLongLine = kMostDatesPerLine * 9;
    QByteArray out;
    qsizetype copiedUpTo = 0;
    forEachLine(text, [&](qsizetype lineStart, qsizetype lineEnd) {
        if (lineEnd - lineStart > kShortestLongLine) {
            const QByteArray head = text.mid(lineStart, 7).toUpper();
            if (head.startsWith("RDATE") || head.startsWith("EXDATE")) {
                QByteArray line = text.mid(lineStart, lineEnd - lineStart);
                if (line.endsWith('\r'))
                    line.chop(1);
                const qsizetype colon = valueColon(line);
                const QList<QByteArray> values = colon < 0 ? QList<QByteArray>() : line.mid(colon + 1).split(',');
                if (values.size() > kMostDatesPerLine) {
                    out.append(text.constData() + copiedUpTo, lineStart - copiedUpTo);
                    const QByteArray name = line.left(colon + 1);
                    for (qsizetype i = 0; i < values.size(); i += kMostDatesPerLine) {
                        out += name;
                        for (qsizetype j = i; j < std::min(values.size(), i + kMostDatesPerLine); ++j) {
                            if (j > i)
                                out += ',';
                            out += values[j];
                        }
                        out += "\r\n";
                    }
                    copiedUpTo = std::min(lineEnd + 1, text.size());
                }
            }
        }
    });
    if (copiedUpTo == 0)
        return text;
    out.append(text.constData() + copiedUpTo, text.size() - copiedUpTo);
    return out;
}

// Drops a byte-order mark and any whitespace before the first line: libical
// takes a leading space for the continuation of a line that is not there.
QByteArray withoutLeadingSpace(const QByteArray &data)
{
    qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n'))
        ++start;
    return start == 0 ? data : data.mid(start);
}

// libical frees a component tree recursively, so deep nesting is refused up front.
bool structureIsBounded(const QByteArray &text, QString *whyNot)
{
    int depth = 0;
    int components = 0;
    bool bounded = true;
    forEachLine(text, [&](qsizetype lineStart, qsizetype lineEnd) {
        const QByteArray line = text.mid(lineStart, std::min<qsizetype>(lineEnd - lineStart, 6)).toUpper();
        if (line.startsWith("BEGIN:")) {
            if (++depth > kMaxNesting) {
                *whyNot = QStringLiteral("components nested deeper than %1").arg(kMaxNesting);
                return bounded = false;
            }
            if (++components > kMaxComponents) {
                *whyNot = QStringLiteral("more than %1 components").arg(kMaxComponents);
                return bounded = false;
            }
        } else if (line.startsWith("END:")) {
            depth = std::max(0, depth - 1);
        }
        return true;
    });
    return bounded;
}

// The head of one line, upper case, without the line end.
QByteArray lineHead(const QByteArray &text, qsizetype lineStart, qsizetype lineEnd, qsizetype length)
{
    return text.mid(lineStart, std::min(lineEnd - lineStart, length)).toUpper().trimmed();
}

// Drops the VTIMEZONEs with more than kMaxObservancesPerZone observances, and
// every one past kMaxZonesPerDocument different ones, before libical parses
// (and keeps) them; times in such a zone read like those of a zone no
// VTIMEZONE defines.
QByteArray withoutCrowdedZones(const QByteArray &text)
{
    QByteArray out;
    qsizetype copiedUpTo = 0;
    int depth = 0;
    int zoneDepth = -1;
    qsizetype zoneStart = 0;
    int observances = 0;
    int zones = 0;
    QSet<size_t> written; // the zones kept, by their text
    QByteArray tzid;
    forEachLine(text, [&](qsizetype lineStart, qsizetype lineEnd) {
        const QByteArray head = lineHead(text, lineStart, lineEnd, 20);
        if (head.startsWith("BEGIN:")) {
            ++depth;
            if (zoneDepth < 0 && head == "BEGIN:VTIMEZONE") {
                zoneDepth = depth;
                zoneStart = lineStart;
                observances = 0;
                tzid.clear();
            } else if (depth == zoneDepth + 1 && (head == "BEGIN:STANDARD" || head == "BEGIN:DAYLIGHT")) {
                ++observances;
            }
        } else if (head.startsWith("END:")) {
            if (depth == zoneDepth) {
                zoneDepth = -1;
                const bool crowded = observances > kMaxObservancesPerZone;
                // Copies of one zone, as merged feeds carry them, are kept
                // once (shareIdenticalZones) and count once.
                const size_t content = qHash(QByteArrayView(text).sliced(zoneStart, lineEnd - zoneStart));
                const bool copy = !crowded && written.contains(content);
                if (!crowded)
                    written.insert(content);
                if (crowded || (!copy && ++zones > kMaxZonesPerDocument)) {
                    qCInfo(lcICalendarDocument).noquote()
                        << "time zone" << QString::fromUtf8(tzid).left(80)
                        << (crowded ? QStringLiteral("has more than %1 observances; ignored").arg(kMaxObservancesPerZone)
                                    : QStringLiteral("is one of more than %1 time zones; ignored").arg(kMaxZonesPerDocument));
                    out.append(text.constData() + copiedUpTo, zoneStart - copiedUpTo);
                    copiedUpTo = std::min(lineEnd + 1, text.size());
                }
            }
            depth = std::max(0, depth - 1);
        } else if (depth == zoneDepth && head.startsWith("TZID")) {
            const QByteArray line = text.mid(lineStart, std::min<qsizetype>(lineEnd - lineStart, 200));
            tzid = line.mid(valueColon(line) + 1).trimmed();
        }
    });
    if (copiedUpTo == 0)
        return text;
    out.append(text.constData() + copiedUpTo, text.size() - copiedUpTo);
    return out;
}

bool yearInRange(const icaltimetype &t)
{
    return t.year >= kFirstYear && t.year <= kLastYear;
}

QDate fieldsDate(const icaltimetype &t)
{
    return QDate(t.year, t.month, t.day);
}

// A time's own fields read as UTC, whatever its zone.
QDateTime fieldsMoment(const icaltimetype &t)
{
    return QDateTime(fieldsDate(t), t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, std::min(t.second, 59)), Qt::UTC);
}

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

// A local time of the machine's zone, read like a zoned one: a QDateTime
// made of its fields would not promise either reading where the clocks skip
// or repeat it.
QDateTime machineLocalTime(const QDate &date, const QTime &time, bool *skipped = nullptr)
{
    const auto offsetAt = [](qint64 at) { return QDateTime::fromSecsSinceEpoch(at, Qt::LocalTime).offsetFromUtc(); };
    const qint64 fields = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(secondsOfLocalTime(fields, offsetAt, skipped), Qt::LocalTime);
}

// An absolute time for a libical time: UTC and zoned times converted, floating
// times and dates read in the local zone. Invalid for anything unusable.
// `skipped`, when given, tells whether the clocks skip its local time.
QDateTime toDateTime(icaltimetype t, bool *skipped = nullptr)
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

// The fields of `fields` (a QDateTime's date and time, whatever its zone,
// as fieldsMoment gives them) as a time written like `like`: in its zone, a
// date when it is one.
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

// `moment` expressed the way `like` is written (date, UTC, zoned or floating),
// for comparisons and iterator starts in the rule's own terms.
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

// The key that names one occurrence of a recurring event: its original start.
QString occurrenceKey(const QDateTime &originalStart, bool isDate)
{
    return isDate ? originalStart.date().toString(QStringLiteral("yyyyMMdd"))
                  : originalStart.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// Without a UID there is no identifier at all, recurring or not.
QString occurrenceIdentifier(const QString &uid, const QString &key)
{
    return uid.isEmpty() ? QString() : uid + u'/' + key;
}

// Text values come back unescaped ("\n" becomes a line break).
std::optional<QString> optionalProperty(icalcomponent *event, icalproperty_kind kind)
{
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

icaltimetype propertyTime(icalcomponent *event, icalproperty_kind kind)
{
    icalproperty *p = icalcomponent_get_first_property(event, kind);
    return p ? icalproperty_get_datetime_with_component(p, event) : icaltime_null_time();
}

QList<CalendarParticipant> participantsOf(icalcomponent *event)
{
    QList<CalendarParticipant> out;
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        CalendarParticipant participant;
        participant.address = text(icalproperty_get_attendee(p));
        if (icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
            participant.name = text(icalparameter_get_cn(cn));
        if (icalparameter *ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
            participant.declined = icalparameter_get_partstat(ps) == ICAL_PARTSTAT_DECLINED;
        out.append(participant);
    }
    return out;
}

// Start and end of one component as written, before any recurrence.
struct Span {
    icaltimetype start;
    QDateTime startAt;
    qint64 seconds = 0; // how long the occurrence at DTSTART lasts
    // A DURATION of days or weeks is nominal: an occurrence ends that many
    // days later at its own local time, `timeSeconds` (the rest of the
    // DURATION) after it, however long the days were.
    int days = 0;
    qint64 timeSeconds = 0;
};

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

// How long the occurrence of a series that starts at `startAt`, `local` in
// the series' own zone, lasts.
qint64 lengthAt(const Span &span, const icaltimetype &local, const QDateTime &startAt)
{
    return span.days == 0 ? span.seconds : secondsOfDays(local, startAt, span.days, span.timeSeconds);
}

// `endBeforeStartIsZero`: an end before the start makes an event of no
// length (for overrides, which would otherwise take their occurrence away).
std::optional<Span> spanOf(icalcomponent *event, QString *whyNot, bool endBeforeStartIsZero = false)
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
        if (!icaldurationtype_is_bad_duration(duration)) {
            const int sign = duration.is_neg ? -1 : 1;
            span.days = sign * int(duration.weeks * 7 + duration.days);
            span.timeSeconds = sign * qint64(duration.hours * 3600 + duration.minutes * 60 + duration.seconds);
            endAt = span.startAt.addSecs(secondsOfDays(span.start, span.startAt, span.days, span.timeSeconds));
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

CalendarEvent eventFrom(icalcomponent *event, const QString &identifier, const QDateTime &start, qint64 seconds,
                        bool isAllDay, const QString &calendarTitle)
{
    CalendarEvent out;
    out.identifier = identifier;
    out.title = optionalProperty(event, ICAL_SUMMARY_PROPERTY);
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

// The zone a property's TZID parameter names: the document's own VTIMEZONE,
// else libical's built-in zone of that name.
icaltimezone *zoneOf(icalproperty *p, icalcomponent *event)
{
    icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    const char *tzid = param ? icalparameter_get_tzid(param) : nullptr;
    if (!tzid || !*tzid)
        return nullptr;
    for (icalcomponent *c = icalcomponent_get_parent(event); c; c = icalcomponent_get_parent(c)) {
        if (icaltimezone *zone = icalcomponent_get_timezone(c, tzid))
            return zone;
    }
    return icaltimezone_get_builtin_timezone(tzid);
}

// One occurrence of a series: where it starts and how long it lasts.
struct Occurrence {
    QDateTime start;
    qint64 seconds = 0;
};

// How libical (3.0) walks a rule: its search loop turns once for every
// candidate time, those its BY parts then reject included, and checks UNTIL
// at every turn; each turn costs it two comparisons of times, each time it
// returns one more. The candidates come from the parts that expand a step
// (BYHOUR in a DAILY rule); a part of a rule's own unit lists its values
// and ignores INTERVAL (BYHOUR in an HOURLY rule walks the hours listed, day
// by day). MONTHLY and YEARLY rules walk by periods: each month or year is
// expanded into the days its parts name (BYSETPOS keeps only its positions),
// and libical goes on from period to period, without looking at UNTIL, until
// one holds a day, both when the walk starts and past its end.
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

// The parts libical uses to filter the candidates of a rule of this frequency.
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

// Times of day a rule makes per day it recurs on: its BYHOUR, BYMINUTE and
// BYSECOND values together.
qint64 timesPerDay(const icalrecurrencetype &rule)
{
    return qint64(std::max(1, byCount(rule.by_hour, ICAL_BY_HOUR_SIZE)))
        * std::max(1, byCount(rule.by_minute, ICAL_BY_MINUTE_SIZE))
        * std::max(1, byCount(rule.by_second, ICAL_BY_SECOND_SIZE));
}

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

// Days of one year the day parts of a YEARLY rule can name, at most (before BYSETPOS).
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

// Days of one period (month or year) a MONTHLY or YEARLY rule keeps, at most.
qint64 daysPerPeriod(const icalrecurrencetype &rule)
{
    qint64 days = rule.freq == ICAL_MONTHLY_RECURRENCE ? std::min<qint64>(31, monthDaysNamed(rule))
                                                       : std::min<qint64>(366, yearDaysNamed(rule));
    if (hasByData(rule.by_set_pos))
        days = std::min(days, setPositions(rule));
    return days;
}

// The rate at which libical meets candidates walking a rule: `perUnit` of
// them in every unit of time, a unit being `unitSeconds` long, or for MONTHLY
// and YEARLY rules a period of `unitMonths` months, whose expansion costs
// `perPeriodSearched` besides the days it keeps (also when it keeps none).
struct StepRate {
    qint64 unitSeconds = 0;
    int unitMonths = 0;
    qint64 perUnit = 1;
    qint64 perPeriodSearched = 1; // a period expanded in search of a day
};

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

// Candidates libical meets walking from `from` to `to`, at most: the units
// begun in between and one more at each end, or the periods from the one
// holding `from` to the one holding `to`.
qint64 stepsBetween(const StepRate &rate, const QDateTime &from, const QDateTime &to)
{
    if (rate.unitSeconds > 0)
        return (std::max<qint64>(0, from.secsTo(to)) / rate.unitSeconds + 2) * rate.perUnit;
    const QDate a = from.toUTC().date();
    const QDate b = to.toUTC().date();
    return (std::max<qint64>(0, (qint64(b.year()) - a.year()) * 12 + b.month() - a.month()) / rate.unitMonths + 1)
        * rate.perUnit;
}

// The farthest a walk from `from` reaches within `steps` (stepsBetween of
// the two is at most `steps`); `from` itself when not even its first units fit.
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

// The day parts every occurrence must pass: BYMONTH, BYMONTHDAY, BYYEARDAY,
// BYWEEKNO (in YEARLY rules, weeks starting on WKST) and BYDAY, whose
// positions count in the month (a MONTHLY rule, or YEARLY with BYMONTH) or
// in the year (YEARLY without BYMONTH); libical ignores them in shorter
// rules. BYSETPOS is applied to a period's passing days by periodHoldsADay.
class DayFilter {
public:
    explicit DayFilter(const icalrecurrencetype &rule)
        : m_anyMonth(!hasByData(rule.by_month))
        , m_anyMonthDay(!hasByData(rule.by_month_day))
        , m_anyYearDay(!hasByData(rule.by_year_day))
        , m_anyWeekday(!hasByData(rule.by_day))
        , m_anyWeekNo(!hasByData(rule.by_week_no) || rule.freq != ICAL_YEARLY_RECURRENCE)
        , m_positions(walksByPeriods(rule) ? (rule.freq == ICAL_YEARLY_RECURRENCE && m_anyMonth ? InYear : InMonth)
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

// 28 years starting with a leap century year hold every kind of month and
// year there is.
constexpr int kCycleYears = 28;

// Looking at whether a day passes a rule's day parts costs about a
// sixteenth of a libical step; the days looked at are charged like steps.
constexpr qint64 kDaysLookedAtPerStep = 16;

qint64 stepsForDays(qint64 daysLookedAt)
{
    return (daysLookedAt + kDaysLookedAtPerStep - 1) / kDaysLookedAtPerStep;
}

// The first day in [from, end) that passes, or an invalid date; each month
// looked at and each day of the months that pass count in `lookedAt`.
QDate firstPassingDay(const DayFilter &days, const QDate &from, const QDate &end, qint64 &lookedAt)
{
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
    if (!hasByData(rule.by_set_pos))
        return firstPassingDay(days, std::max(begin, from), end, lookedAt).isValid();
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
        const qsizetype index = position > 0 ? position - 1 : passing.size() + position;
        if (position != 0 && index >= 0 && index < passing.size() && passing[index] >= from)
            return true;
    }
    return false;
}

// Whether some day of some year passes the day parts of the rule. A rule no
// day passes ("February 30th") can never recur; libical would look for its
// next occurrence until the year 2582.
bool somedayMatches(const icalrecurrencetype &rule, qint64 &lookedAt)
{
    const DayFilter days(rule);
    if (!days.isJudged() || days.isOpen())
        return true;
    return firstPassingDay(days, QDate(2000, 1, 1), QDate(2000 + kCycleYears, 1, 1), lookedAt).isValid();
}

// Rules that name only positions no period has: the 6th Monday of a month,
// the 400th day of a set of 31. libical would look for them until the year 20000.
bool positionsExist(const icalrecurrencetype &rule)
{
    if (hasByData(rule.by_day) && rule.freq >= ICAL_MONTHLY_RECURRENCE) {
        const bool inMonths = rule.freq == ICAL_MONTHLY_RECURRENCE
            || (rule.freq == ICAL_YEARLY_RECURRENCE && hasByData(rule.by_month));
        const int most = inMonths ? 5 : 53;
        bool any = false;
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            any = any || std::abs(icalrecurrencetype_day_position(rule.by_day[i])) <= most;
        if (!any)
            return false;
    }
    if (hasByData(rule.by_set_pos) && rule.freq >= ICAL_DAILY_RECURRENCE) {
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

// The periods (months or years) of a MONTHLY or YEARLY rule that libical
// expands from the one holding `from` up to the first holding a day of the
// rule on or after `from`, both counted; 0 when none of the periods it visits
// in a cycle of every kind of month and year does, so that it never recurs
// after `from`. `start` is DTSTART's date: libical visits every INTERVAL-th
// period counted from its period.
qint64 periodsUntilADay(const icalrecurrencetype &rule, const DayFilter &days, const QDate &start, const QDate &from,
                        qint64 &lookedAt)
{
    const bool yearly = rule.freq == ICAL_YEARLY_RECURRENCE;
    const int interval = std::max<short>(rule.interval, 1);
    const qint64 first = yearly ? start.year() : qint64(start.year()) * 12 + start.month() - 1;
    qint64 period = yearly ? from.year() : qint64(from.year()) * 12 + from.month() - 1;
    if (period < first)
        period = first;
    if (const qint64 off = (period - first) % interval)
        period += interval - off;
    const qint64 visits = yearly ? kCycleYears : kCycleYears * 12;
    for (qint64 visit = 1; visit <= visits; ++visit, period += interval) {
        const QDate begin = yearly ? QDate(int(period), 1, 1) : QDate(int(period / 12), int(period % 12) + 1, 1);
        const QDate end = yearly ? begin.addYears(1) : begin.addMonths(1);
        if (!begin.isValid() || begin.year() > kLastYear)
            return 0;
        if (periodHoldsADay(rule, days, begin, end, from, lookedAt))
            return visit;
    }
    return 0;
}

// Whether the last occurrence of a COUNT series can be told from DTSTART
// alone: rules without BY parts, whose steps libical makes by adding to the
// fields of DTSTART.
bool countIsArithmetic(const icalrecurrencetype &rule)
{
    return rule.freq <= ICAL_WEEKLY_RECURRENCE && !hasByData(rule.by_second) && !hasByData(rule.by_minute)
        && !hasByData(rule.by_hour) && !hasByData(rule.by_day) && !hasByData(rule.by_month_day)
        && !hasByData(rule.by_year_day) && !hasByData(rule.by_week_no) && !hasByData(rule.by_month)
        && !hasByData(rule.by_set_pos) && !rule.rscale;
}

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

struct RuleWalk {
    QList<Occurrence> starts;
    QString whyNot;
};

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

// The last occurrence of a COUNT series whose end does not follow from
// DTSTART alone (one with BY parts): its rule walked with libical from
// DTSTART to its count, once, so that later windows walk it as a series
// with that UNTIL, from near the window. A series that repeats every so
// many days is walked through two repeats only, and its end told from
// them (the walk's times are DTSTART's fields, which no clock change
// moves). The walk is bounded like a window's (an UNTIL no farther than
// `allowance` steps reach) and charged to `charged`, with the days looked
// at to judge the rule; no value when the count is not reached within
// them, or the rule cannot be walked.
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

// The starts `rule` makes between `scanFrom` and `scanEnd`, walked with
// libical and counted: the walk is given an UNTIL no farther than the steps
// left (for the series, and for the document in `budget`) reach, so that it
// cannot run past them, and what it walked is charged once it ended, by where
// it ended: a COUNT series at its last occurrence. A COUNT series whose end
// (`seriesEnd`) is known is walked as one with that UNTIL, and one that
// ended before the scan is not walked at all. A series whose walk needs more
// than is left is skipped. `budget` is charged with libical's steps (also
// added to `libicalSteps`) and with the days looked at to judge the rule.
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

// RDATE and EXDATE values are read on every window; reading one costs a
// fraction of a libical step, and a series' values are charged with its rules.
constexpr qint64 kDatesPerStep = 4;

qint64 datesSteps(icalcomponent *event)
{
    const qint64 dates = icalcomponent_count_properties(event, ICAL_RDATE_PROPERTY)
        + icalcomponent_count_properties(event, ICAL_EXDATE_PROPERTY);
    return (dates + kDatesPerStep - 1) / kDatesPerStep;
}

// The stretch of time a series is expanded over for a window: instances that
// began up to a day (plus their length) before the window may still run in it,
// and `slack` seconds more each way for THISANDFUTURE overrides that move them.
struct Scan {
    QDateTime from;
    QDateTime end;
};

Scan scanFor(const Span &span, const QDateTime &from, const QDateTime &to, qint64 slack)
{
    return {from.addSecs(-std::max<qint64>(span.seconds, 0) - kDaySeconds - slack), to.addSecs(kDaySeconds + slack)};
}

} // namespace

std::optional<ICalendarSeriesEnd> ICalendarSeriesEnds::of(const icalproperty *property, const icalrecurrencetype &rule,
                                                         const Span &span, qint64 &libicalSteps)
{
    if (rule.count <= 0 || countIsArithmetic(rule) || rule.rscale || !icaltime_is_null_time(rule.until))
        return std::nullopt;
    if (const auto it = ends.constFind(property); it != ends.constEnd())
        return *it;
    std::optional<ICalendarSeriesEnd> end;
    if (budget > 0) {
        qint64 charged = 0;
        end = countEnd(rule, span, std::min(kMaxStepsPerSeries, budget), charged);
        budget -= charged;
        libicalSteps += charged;
    }
    ends.insert(property, end);
    return end;
}

namespace {

// The occurrences of a recurring event that may run in the scan: RRULE and
// RDATE instances (DTSTART included), without EXDATEs. An RDATE period keeps
// its own length.
QList<Occurrence> recurrences(icalcomponent *event, const Span &span, const Scan &scan, qint64 &documentBudget,
                              ICalendarSeriesEnds &seriesEnds, qint64 &libicalSteps, QString *whyNot)
{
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
    found.append({span.startAt, span.seconds});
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
        const bool isPeriod = icaltime_is_null_time(rdate.time);
        icaltimetype at = isPeriod ? rdate.period.start : rdate.time;
        // The TZID parameter of RDATE names the zone, as for DTSTART; libical
        // leaves a period's times without it.
        icaltimezone *zone = icaltime_is_utc(at) ? nullptr : zoneOf(p, event);
        if (zone && !at.zone)
            at.zone = zone;
        const QDateTime moment = toDateTime(at);
        if (!moment.isValid() || moment > scan.end)
            continue;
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
    std::stable_sort(found.begin(), found.end(), [](const Occurrence &a, const Occurrence &b) { return a.start < b.start; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Occurrence &a, const Occurrence &b) { return a.start == b.start; }),
                found.end());
    return found;
}

bool isRecurring(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

// The occurrences EXDATE removes: by key, and by day for a date-only EXDATE
// on a series with times (it removes whatever starts on that day, in the
// series' own zone).
struct Exclusions {
    QSet<QString> keys;
    QSet<QDate> days;

    bool excludes(const QDateTime &start, const QString &key, const icaltimetype &seriesStart) const
    {
        if (keys.contains(key))
            return true;
        if (days.isEmpty())
            return false;
        const icaltimetype local = expressedLike(start, seriesStart);
        return days.contains(QDate(local.year, local.month, local.day));
    }
};

// Only the EXDATEs within the scan (a day to spare each way) are kept: the
// others exclude nothing there.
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
            if (day >= first.date().addDays(-1) && day <= last.date().addDays(1))
                out.days.insert(day);
            continue;
        }
        const QDateTime at = toDateTime(value);
        if (at.isValid() && at >= first && at <= last)
            out.keys.insert(occurrenceKey(at, isDate));
    }
    return out;
}

// A VEVENT that replaces one occurrence of a series (RECURRENCE-ID), or with
// RANGE=THISANDFUTURE that occurrence and every later one.
struct Override {
    icalcomponent *event = nullptr;
    QString key;
    QDateTime original;
    bool thisAndFuture = false;
};

// Of two versions of one event, whether `later` (later in the file) replaces
// `earlier`: the higher SEQUENCE counts, then the later DTSTAMP (a version
// without one is the older), then the place in the file.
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

// A THISANDFUTURE override as it applies to the later occurrences: its own
// properties, moved by the same amount, with its own length.
struct FutureChange {
    icalcomponent *event = nullptr;
    QDateTime original;
    qint64 shift = 0;
    qint64 seconds = 0;
    bool cancelled = false;
};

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

struct Collector {
    const QDateTime &from;
    const QDateTime &to;
    QSet<QString> &logged;
    ICalendarSeriesEnds &seriesEnds;
    QList<CalendarEvent> events;
    QList<ICalendarDocument::Skipped> skipped;
    qint64 stepBudget = kMaxStepsPerWindow;
    qint64 libicalSteps = 0; // of what stepBudget was charged, libical's own steps

    bool isFull() const { return events.size() >= kMaxEventsPerWindow; }

    void skip(icalcomponent *event, const QString &why)
    {
        const QString uid = text(icalcomponent_get_uid(event));
        skipped.append({uid, why});
        if (logged.size() < kMaxEventsPerWindow && !logged.contains(uid + u'\n' + why)) {
            logged.insert(uid + u'\n' + why);
            qCInfo(lcICalendarDocument) << "skipped event" << uid << "-" << why;
        }
    }

    // `movedKeys`: occurrences replaced one by one; `changes`: THISANDFUTURE
    // overrides, earliest first.
    void addMaster(icalcomponent *event, const QString &uid, const QSet<QString> &movedKeys,
                   const QList<FutureChange> &changes, const QString &calendarTitle)
    {
        QString why;
        const std::optional<Span> span = spanOf(event, &why);
        if (!span)
            return skip(event, why);
        const bool isDate = span->start.is_date;
        if (!isRecurring(event)) {
            if (overlaps(span->startAt, span->startAt.addSecs(span->seconds), from, to))
                events.append(eventFrom(event, uid, span->startAt, span->seconds, isDate, calendarTitle));
            return;
        }
        qint64 slack = 0;
        for (const FutureChange &change : changes)
            slack = std::max({slack, std::abs(change.shift), change.seconds});
        const Scan scan = scanFor(*span, from, to, slack);
        const QList<Occurrence> occurrences = recurrences(event, *span, scan, stepBudget, seriesEnds, libicalSteps, &why);
        if (!why.isEmpty())
            return skip(event, why);
        const Exclusions excluded = exclusionsOf(event, isDate, scan);
        QList<CalendarEvent> inWindow;
        for (const Occurrence &occurrence : occurrences) {
            const QString key = occurrenceKey(occurrence.start, isDate);
            if (movedKeys.contains(key) || excluded.excludes(occurrence.start, key, span->start))
                continue;
            const FutureChange *change = nullptr;
            for (const FutureChange &c : changes)
                if (c.original < occurrence.start)
                    change = &c;
            if (change && change->cancelled)
                continue;
            const QDateTime start = change ? occurrence.start.addSecs(change->shift) : occurrence.start;
            const qint64 seconds = change ? change->seconds : occurrence.seconds;
            if (!overlaps(start, start.addSecs(seconds), from, to))
                continue;
            inWindow.append(eventFrom(change ? change->event : event, occurrenceIdentifier(uid, key), start, seconds,
                                      isDate, calendarTitle));
        }
        if (inWindow.size() > kMaxOccurrencesPerSeries)
            return skip(event, QStringLiteral("more than %1 occurrences in the window").arg(kMaxOccurrencesPerSeries));
        events.append(inWindow);
    }

    void addMoved(icalcomponent *event, const QString &uid, const QString &key, const QString &calendarTitle)
    {
        QString why;
        const std::optional<Span> span = spanOf(event, &why, true);
        if (!span)
            return skip(event, why);
        if (overlaps(span->startAt, span->startAt.addSecs(span->seconds), from, to))
            events.append(eventFrom(event, occurrenceIdentifier(uid, key), span->startAt, span->seconds, span->start.is_date, calendarTitle));
    }
};

bool isKnownZone(const QByteArray &id)
{
    return icaltimezone_get_builtin_timezone(id.constData()) != nullptr;
}

// The zone a TZID stands for when neither the file's own VTIMEZONEs nor
// libical know it: an IANA name behind a vendor prefix or a Windows name,
// else UTC. libical would read the time as floating, in the machine's zone.
QByteArray knownZoneFor(const char *tzid)
{
    if (icaltimezone_get_builtin_timezone_from_tzid(tzid) || icaltimezone_get_builtin_timezone(tzid))
        return tzid;
    const QByteArray iana = TimeZoneNames::ianaId(tzid, isKnownZone);
    if (!iana.isEmpty())
        return iana;
    qCInfo(lcICalendarDocument).noquote() << "time zone" << QString::fromUtf8(tzid).left(80) << "is unknown; read as UTC";
    return QByteArrayLiteral("UTC");
}

// Rewrites each TZID parameter of the events that names no zone of its
// calendar to the zone it stands for, once per name.
void resolveZoneNames(icalcomponent *root)
{
    QHash<QByteArray, QByteArray> resolved;
    for (icalcomponent *calendar : calendarsIn(root)) {
        for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p;
                 p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
                icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
                const char *tzid = param ? icalparameter_get_tzid(param) : nullptr;
                if (!tzid || !*tzid || icalcomponent_get_timezone(calendar, tzid)
                    || (root != calendar && icalcomponent_get_timezone(root, tzid)))
                    continue;
                const QByteArray name(tzid);
                auto it = resolved.find(name);
                if (it == resolved.end())
                    it = resolved.insert(name, knownZoneFor(tzid));
                if (*it != name)
                    icalparameter_set_tzid(param, it->constData());
            }
        }
    }
}

// Whether a time zone's observance rule is one a zone can have: yearly, at
// one time of day, in one month, on days that come. libical expands these
// rules itself, from the observance's start to the year asked for, whenever
// a time in the zone is converted, so any other rule could keep it for hours.
bool isObservanceRule(const icalrecurrencetype &rule, qint64 &lookedAt)
{
    return rule.freq == ICAL_YEARLY_RECURRENCE && !rule.rscale && timesPerDay(rule) == 1
        && byCount(rule.by_month, ICAL_BY_MONTH_SIZE) <= 1 && !hasByData(rule.by_year_day)
        && !hasByData(rule.by_week_no) && somedayMatches(rule, lookedAt) && positionsExist(rule);
}

// Drops the observance rules of a VTIMEZONE that no zone has; the
// observance then applies from its own start only. False when it stopped
// once more than `mostDays` days were looked at (counted in `lookedAt`).
bool boundZoneRules(icalcomponent *zone, const QString &tzid, qint64 &lookedAt, qint64 mostDays)
{
    for (icalcomponent *observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); observance;
         observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        if (lookedAt > mostDays)
            return false;
        QList<icalproperty *> refused;
        for (icalproperty *p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY))
            if (!isObservanceRule(icalproperty_get_rrule(p), lookedAt))
                refused.append(p);
        for (icalproperty *p : std::as_const(refused)) {
            icalcomponent_remove_property(observance, p);
            icalproperty_free(p);
        }
        if (!refused.isEmpty())
            qCInfo(lcICalendarDocument).noquote() << "time zone" << tzid << "has a rule no zone has; ignored";
    }
    return true;
}

// libical's work for expanding a zone's observances, in the steps of a rule
// walk: a year of an observance rule costs about five of them (some ten
// microseconds) and one more per change it makes. libical expands each
// observance from its own start to five years past the latest year a time
// in the zone is converted for, `lastRead` (this year at least).
qint64 expansionSteps(icalcomponent *zone, int lastRead)
{
    constexpr qint64 kStepsPerZoneYear = 5;
    const int lastExpandedYear = lastRead + 5;
    qint64 steps = 0;
    for (icalcomponent *observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); observance;
         observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        steps += 1 + icalcomponent_count_properties(observance, ICAL_RDATE_PROPERTY);
        const int firstYear = std::max(0, propertyTime(observance, ICAL_DTSTART_PROPERTY).year);
        for (icalproperty *p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            const int lastYear = icaltime_is_null_time(rule.until) ? lastExpandedYear
                                                                   : std::min(rule.until.year, lastExpandedYear);
            qint64 years = std::max(0, lastYear - firstYear + 1) / std::max<short>(rule.interval, 1) + 1;
            if (rule.count > 0)
                years = std::min<qint64>(years, rule.count);
            steps += years * (kStepsPerZoneYear + yearDaysNamed(rule));
        }
    }
    return steps;
}

// The first and last year a time in a zone can be read for.
struct YearsRead {
    int first = kLastYear;
    int last = kFirstYear;
    void add(int year)
    {
        first = std::min(first, std::clamp(year, kFirstYear, kLastYear));
        last = std::max(last, std::clamp(year, kFirstYear, kLastYear));
    }
};

// The year a property's time value is written for; unreadable values could
// stand for any year.
void addYearsOf(icalproperty *p, YearsRead &years)
{
    const icalvalue *value = icalproperty_get_value(p);
    icaltimetype t = icaltime_null_time();
    switch (value ? icalvalue_isa(value) : ICAL_NO_VALUE) {
    case ICAL_DATETIME_VALUE:
    case ICAL_DATE_VALUE:
        t = icalvalue_get_datetime(value);
        break;
    case ICAL_DATETIMEPERIOD_VALUE: {
        const icaldatetimeperiodtype both = icalvalue_get_datetimeperiod(value);
        t = icaltime_is_null_time(both.time) ? both.period.start : both.time;
        break;
    }
    case ICAL_PERIOD_VALUE:
        t = icalvalue_get_period(value).start;
        break;
    case ICAL_RECUR_VALUE:
        if (const icalrecurrencetype rule = icalvalue_get_recur(value); !icaltime_is_null_time(rule.until))
            years.add(rule.until.year);
        return;
    default:
        break;
    }
    if (icaltime_is_null_time(t)) {
        years.add(kFirstYear);
        years.add(kLastYear);
    } else {
        years.add(t.year);
    }
}

// The TZIDs the events of a calendar name (DTSTART, DTEND, RDATE, EXDATE,
// RECURRENCE-ID), with the years their times are read for: libical expands
// a zone only when a time in it is read, and only to the year read. A
// window's times are converted into the zones of its series too; windows
// are asked for around now.
QHash<QByteArray, YearsRead> zonesUsedIn(icalcomponent *calendar)
{
    QHash<QByteArray, YearsRead> used;
    const int thisYear = QDate::currentDate().year();
    for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        QList<QByteArray> zones;
        YearsRead years;
        years.add(thisYear);
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
            icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
            if (const char *tzid = param ? icalparameter_get_tzid(param) : nullptr)
                zones.append(QByteArray(tzid));
            const icalproperty_kind kind = icalproperty_isa(p);
            if (param || kind == ICAL_DTSTART_PROPERTY || kind == ICAL_DTEND_PROPERTY || kind == ICAL_RDATE_PROPERTY
                || kind == ICAL_EXDATE_PROPERTY || kind == ICAL_RECURRENCEID_PROPERTY || kind == ICAL_RRULE_PROPERTY
                || kind == ICAL_EXRULE_PROPERTY)
                addYearsOf(p, years);
        }
        for (const QByteArray &tzid : std::as_const(zones)) {
            YearsRead &zone = used[tzid];
            zone.add(years.first);
            zone.add(years.last);
        }
    }
    return used;
}

// Exporters write zones with their history from 1601 (some from year 1):
// libical expands each observance from its start, but no time before
// `firstRead` is ever read (kFirstYear for a zone no event uses). A yearly
// observance rule that starts earlier and still runs then starts in the year
// before instead; every change from `firstRead` on stays the same.
void withoutUnreadHistory(icalcomponent *zone, int firstRead)
{
    for (icalcomponent *observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); observance;
         observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        icalproperty *dtstart = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
        if (!dtstart || !icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY))
            continue;
        icaltimetype start = icalproperty_get_dtstart(dtstart);
        if (icaltime_is_null_time(start) || start.year >= firstRead - 1)
            continue;
        bool movable = true;
        for (icalproperty *p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            movable = movable && rule.freq == ICAL_YEARLY_RECURRENCE && rule.count == 0 && rule.interval <= 1
                && (icaltime_is_null_time(rule.until) || rule.until.year >= firstRead);
        }
        if (!movable)
            continue;
        start.year = firstRead - 1;
        if (start.month == 2 && start.day == 29 && !QDate::isLeapYear(start.year))
            start.day = 28;
        icalproperty_set_dtstart(dtstart, start);
    }
}

// Bounds the VTIMEZONEs `owner` holds (a calendar, or the root for zones
// its calendars share), out of `budget`; `used` tells the years its events
// read in each TZID.
void boundZonesOf(icalcomponent *owner, const QHash<QByteArray, YearsRead> &used, qint64 &budget)
{
    QList<std::pair<icalcomponent *, bool>> zones; // the zone, whether it is used
    for (icalcomponent *zone = icalcomponent_get_first_component(owner, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(owner, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty *tzidProperty = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
        const char *tzid = tzidProperty ? icalproperty_get_tzid(tzidProperty) : nullptr;
        zones.append({zone, tzid && used.contains(QByteArray(tzid))});
    }
    std::stable_partition(zones.begin(), zones.end(), [](const auto &zone) { return zone.second; });
    QList<icalcomponent *> dropped;
    for (const auto &[zone, isUsed] : std::as_const(zones)) {
        icalproperty *tzidProperty = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
        const QString tzid = text(tzidProperty ? icalproperty_get_tzid(tzidProperty) : "").left(80);
        const YearsRead read = isUsed ? used.value(QByteArray(tzidProperty ? icalproperty_get_tzid(tzidProperty) : ""))
                                      : YearsRead{kFirstYear, kLastYear};
        withoutUnreadHistory(zone, read.first);
        // The days looked at to judge its rules count like steps of its expansion.
        const qint64 allowed = std::min(kMaxZoneStepsPerZone, budget);
        qint64 lookedAt = 0;
        const bool judged = allowed > 0 && boundZoneRules(zone, tzid, lookedAt, allowed * kDaysLookedAtPerStep);
        const qint64 expansion = judged ? expansionSteps(zone, read.last) : 0;
        const qint64 steps = stepsForDays(lookedAt) + (isUsed ? expansion : 0);
        if (judged && steps <= allowed && expansion <= kMaxZoneStepsPerZone) {
            budget -= steps;
            continue;
        }
        budget -= stepsForDays(lookedAt);
        dropped.append(zone);
        qCInfo(lcICalendarDocument).noquote()
            << "time zone" << tzid
            << (allowed == kMaxZoneStepsPerZone || expansion > kMaxZoneStepsPerZone
                    ? QStringLiteral("needs more than %1 steps to expand; ignored").arg(kMaxZoneStepsPerZone)
                    : QStringLiteral("and the calendar's other zones need more than %1 steps to expand; ignored")
                          .arg(kMaxZoneStepsPerDocument));
    }
    for (icalcomponent *zone : std::as_const(dropped)) {
        icalcomponent_remove_component(owner, zone);
        icalcomponent_free(zone);
    }
}

// Feeds merged from several calendars carry a copy of each zone in every
// one of them, and libical expands each VTIMEZONE on its own: identical
// copies are kept once, in the root, where the events of every calendar
// look their zones up after their own calendar. Of different zones under
// one TZID, the one with the most copies is shared; a calendar with
// another one, or with two under that TZID, keeps its own.
void shareIdenticalZones(icalcomponent *root)
{
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
        return;
    struct Copy {
        icalcomponent *calendar;
        icalcomponent *zone;
        qsizetype order; // of its calendar
    };
    QHash<QByteArray, QHash<QByteArray, QList<Copy>>> copies; // TZID, then the zone as text
    const QList<icalcomponent *> calendars = calendarsIn(root);
    for (qsizetype order = 0; order < calendars.size(); ++order) {
        icalcomponent *calendar = calendars[order];
        QHash<QByteArray, QList<icalcomponent *>> own;
        for (icalcomponent *zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
             zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
            icalproperty *tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
            if (const char *id = tzid ? icalproperty_get_tzid(tzid) : nullptr)
                own[QByteArray(id)].append(zone);
        }
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            if (it->size() != 1)
                continue;
            char *written = icalcomponent_as_ical_string_r(it->first());
            copies[it.key()][QByteArray(written ? written : "")].append({calendar, it->first(), order});
            free(written);
        }
    }
    for (const QHash<QByteArray, QList<Copy>> &versions : std::as_const(copies)) {
        const QList<Copy> *most = nullptr;
        for (const QList<Copy> &version : versions)
            if (!most || version.size() > most->size()
                || (version.size() == most->size() && version.first().order < most->first().order))
                most = &version;
        if (most->size() < 2)
            continue;
        for (const Copy &copy : *most)
            icalcomponent_remove_component(copy.calendar, copy.zone);
        icalcomponent_add_component(root, most->first().zone);
        for (qsizetype i = 1; i < most->size(); ++i)
            icalcomponent_free((*most)[i].zone);
    }
}

// Bounds the calendars' VTIMEZONEs: rules no zone has are dropped, and a
// zone whose expansion would cost more than its share, or more than the
// document has left, is dropped as a whole; its TZID then reads like one no
// VTIMEZONE defines. Only zones the events use are charged with their
// expansion, from the year before the first one its events read (history
// before it is not expanded) to the last, the used ones first; judging a
// zone's rules is charged for every zone. Identical copies of a zone in
// merged calendars are charged once, before the calendars' own zones; each
// copy that differs is charged, as libical expands every one.
void boundZones(icalcomponent *root)
{
    qint64 budget = kMaxZoneStepsPerDocument;
    const QList<icalcomponent *> calendars = calendarsIn(root);
    QList<QHash<QByteArray, YearsRead>> used;
    QHash<QByteArray, YearsRead> usedAnywhere;
    for (icalcomponent *calendar : calendars) {
        used.append(zonesUsedIn(calendar));
        for (auto it = used.last().cbegin(); it != used.last().cend(); ++it) {
            YearsRead &years = usedAnywhere[it.key()];
            years.add(it->first);
            years.add(it->last);
        }
    }
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT)
        boundZonesOf(root, usedAnywhere, budget);
    for (qsizetype i = 0; i < calendars.size(); ++i)
        boundZonesOf(calendars[i], used[i], budget);
}

struct ComponentFree {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};

} // namespace

std::optional<ICalendarDocument> ICalendarDocument::parse(const QByteArray &data, QString *whyNot)
{
    QString reason;
    const auto fail = [&](const QString &why) {
        if (whyNot)
            *whyNot = why;
        return std::nullopt;
    };
    if (data.size() > kMaxBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kMaxBytes));
    const QByteArray text = withShortDateLists(withTrimmedZoneIds(unfolded(withoutLeadingSpace(data))));
    if (!structureIsBounded(text, &reason))
        return fail(reason);
    icalerror_set_errors_are_fatal(0);
    icalcomponent *root = icalparser_parse_string(withoutCrowdedZones(text).constData());
    if (!root)
        return fail(QStringLiteral("not iCalendar data"));
    std::shared_ptr<icalcomponent> owned(root, ComponentFree());
    if (calendarsIn(root).isEmpty())
        return fail(QStringLiteral("no VCALENDAR"));
    shareIdenticalZones(root);
    boundZones(root);
    resolveZoneNames(root);
    return ICalendarDocument(std::move(owned));
}

ICalendarDocument::ICalendarDocument(std::shared_ptr<icalcomponent_impl> root)
    : m_root(std::move(root))
    , m_seriesEnds(std::make_shared<ICalendarSeriesEnds>())
{
    for (icalcomponent *calendar : calendarsIn(m_root.get())) {
        m_title = xProperty(calendar, "X-WR-CALNAME").trimmed();
        if (!m_title.isEmpty())
            break;
    }
}

QList<CalendarEvent> ICalendarDocument::eventsBetween(const QDateTime &from, const QDateTime &to,
                                                     QList<Skipped> *skipped, qint64 *steps) const
{
    Collector collector{from, to, *m_loggedSkips, *m_seriesEnds};
    for (icalcomponent *calendar : calendarsIn(m_root.get())) {
        // Events (one version per UID) and moved or re-described occurrences:
        // VEVENTs that carry a RECURRENCE-ID (one version per occurrence).
        QList<icalcomponent *> masters;
        QHash<QString, qsizetype> masterIndex; // uid
        QList<Override> overrides;
        QHash<QString, qsizetype> overrideIndex; // uid + key
        for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            const icaltimetype recurrenceId = propertyTime(event, ICAL_RECURRENCEID_PROPERTY);
            if (icaltime_is_null_time(recurrenceId)) {
                const QString uid = text(icalcomponent_get_uid(event));
                if (const auto it = masterIndex.constFind(uid); !uid.isEmpty() && it != masterIndex.constEnd()) {
                    if (replaces(event, masters[*it]))
                        masters[*it] = event;
                    continue;
                }
                if (!uid.isEmpty())
                    masterIndex.insert(uid, masters.size());
                masters.append(event);
                continue;
            }
            const QDateTime original = toDateTime(recurrenceId);
            if (!original.isValid()) {
                collector.skip(event, QStringLiteral("unusable RECURRENCE-ID"));
                continue;
            }
            Override override{event, occurrenceKey(original, recurrenceId.is_date), original, isThisAndFuture(event)};
            const QString id = text(icalcomponent_get_uid(event)) + u'\n' + override.key;
            if (const auto it = overrideIndex.constFind(id); it != overrideIndex.constEnd()) {
                if (replaces(event, overrides[*it].event))
                    overrides[*it] = override;
                continue;
            }
            overrideIndex.insert(id, overrides.size());
            overrides.append(override);
        }
        QHash<QString, QSet<QString>> movedKeysByUid;
        QHash<QString, QList<FutureChange>> changesByUid;
        for (const Override &override : std::as_const(overrides)) {
            const QString uid = text(icalcomponent_get_uid(override.event));
            movedKeysByUid[uid].insert(override.key);
            if (!override.thisAndFuture)
                continue;
            QString why;
            const std::optional<Span> span = spanOf(override.event, &why, true);
            if (!span) {
                collector.skip(override.event, why);
                continue;
            }
            changesByUid[uid].append({override.event, override.original, override.original.secsTo(span->startAt),
                                      span->seconds, isCancelled(override.event)});
        }
        for (QList<FutureChange> &changes : changesByUid)
            std::stable_sort(changes.begin(), changes.end(),
                             [](const FutureChange &a, const FutureChange &b) { return a.original < b.original; });
        for (icalcomponent *event : masters) {
            if (collector.isFull())
                break;
            if (isCancelled(event))
                continue;
            const QString uid = text(icalcomponent_get_uid(event));
            collector.addMaster(event, uid, movedKeysByUid.value(uid), changesByUid.value(uid), m_title);
        }
        for (const Override &override : std::as_const(overrides))
            if (!collector.isFull() && !isCancelled(override.event))
                collector.addMoved(override.event, text(icalcomponent_get_uid(override.event)), override.key, m_title);
    }
    if (skipped)
        *skipped = collector.skipped;
    if (steps)
        *steps = collector.libicalSteps;
    return collector.events;
}
