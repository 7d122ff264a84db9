#include "platform/ICalendarZones.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

#include "platform/ICalendarExpansion.h"
#include "platform/ICalendarRuleDays.h"
#include "platform/ICalendarSpan.h"
#include "platform/ICalendarTime.h"
#include "platform/ICalendarWorkBudget.h"
#include "platform/TimeZoneNames.h"

Q_DECLARE_LOGGING_CATEGORY(lcICalendarDocument)

namespace ICalendarZones {

using ICalendarExpansion::calendarsIn;
using ICalendarExpansion::text;
using ICalendarRuleDays::kDaysLookedAtPerStep;
using ICalendarRuleDays::positionsExist;
using ICalendarRuleDays::somedayMatches;
using ICalendarRuleDays::stepsForDays;
using ICalendarSpan::propertyTime;
using ICalendarTime::kFirstYear;
using ICalendarTime::kLastYear;
using ICalendarWorkBudget::byCount;
using ICalendarWorkBudget::hasByData;
using ICalendarWorkBudget::kMaxZoneStepsPerDocument;
using ICalendarWorkBudget::kMaxZoneStepsPerZone;
using ICalendarWorkBudget::timesPerDay;
using ICalendarWorkBudget::yearDaysNamed;

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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

} // namespace ICalendarZones
