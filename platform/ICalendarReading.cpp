#include "platform/ICalendarReading.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ICalendarComponents.h"
#include "platform/ICalendarExpansion.h"
#include "platform/ICalendarHistory.h"
#include "platform/ICalendarRuleWalk.h"
#include "platform/ICalendarText.h"
#include "platform/ICalendarWorkBudget.h"

namespace ICalendarReading {

namespace {

using ICalendarHistory::kFieldsSlackSeconds;

struct FreeReadComponent {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Owned = std::unique_ptr<icalcomponent, FreeReadComponent>;

QByteArray preparedText(QByteArrayView piece)
{
    using namespace ICalendarText;
    return withShortDateLists(withTrimmedZoneIds(unfolded(piece.toByteArray())));
}

// What libical makes of a component's prepared text; null unless it is a `kind`.
Owned parsedAs(const QByteArray &text, icalcomponent_kind kind)
{
    Owned component(icalparser_parse_string(text.constData()));
    if (component && icalcomponent_isa(component.get()) != kind)
        component.reset();
    return component;
}

// One VEVENT of the text, in the order of the text, as the first reading left it.
struct SeenEvent {
    quint32 uid = 0;         // a hash of its UID
    bool isOverride = false; // it has a RECURRENCE-ID
    bool grouped = false;    // other versions of it may be in the text (it has a UID, or overrides)
    bool kept = false;
};

// What is kept of the events of one UID, whatever else of theirs the first reading let go.
struct KeptGroup {
    bool master = false;        // a version of the series (or the single event)
    bool thisAndFuture = false; // an override that moves the later occurrences
    bool lengthKnown = true;
    qint64 masterLength = 0;    // the longest occurrence of a version kept
    QList<QDateTime> originals; // the overrides kept: their RECURRENCE-IDs, as fields
};

// A calendar read whole: its own properties, zones and the events kept,
// each event with its place among the text's events.
struct ReadCalendar {
    Owned calendar;
    std::vector<Owned> zones;
    std::vector<std::pair<qsizetype, Owned>> events;
};

quint32 uidKey(icalcomponent *event)
{
    return quint32(qHash(ICalendarExpansion::text(icalcomponent_get_uid(event))));
}

bool hasOwnUid(icalcomponent *event)
{
    const char *uid = icalcomponent_get_uid(event);
    return uid && *uid;
}

// The components held, counted against the bound on what one document may hold.
class Holding {
public:
    bool take(int components)
    {
        m_held += components;
        if (m_held > ICalendarWorkBudget::kMaxComponents && m_whyNot.isEmpty())
            m_whyNot = QStringLiteral("more than %1 components").arg(ICalendarWorkBudget::kMaxComponents);
        return m_whyNot.isEmpty();
    }
    const QString &whyNot() const { return m_whyNot; }

private:
    qint64 m_held = 0;
    QString m_whyNot;
};

// Hands every component to libical and keeps what runs from `keepFrom` on
// by itself; remembers of every event what the second reading needs.
class FirstReading final : public ICalendarComponents::Reader {
public:
    FirstReading(const QDateTime &keepFrom, ICalendarSeriesEnds &seriesEnds, Holding &holding)
        : m_keepFrom(keepFrom), m_seriesEnds(seriesEnds), m_holding(holding)
    {
    }

    void calendarBegins() override
    {
        m_current = {};
        m_properties = "BEGIN:VCALENDAR\r\n";
    }

    void property(QByteArrayView line) override
    {
        m_properties += line;
        if (!line.endsWith('\n'))
            m_properties += "\r\n";
    }

    void component(QByteArrayView name, QByteArrayView text, int components) override
    {
        if (name == "VEVENT")
            event(text, components);
        else if (name == "VTIMEZONE" && m_holding.whyNot().isEmpty())
            zone(text, components);
    }

    void calendarEnds(bool complete) override
    {
        if (complete) {
            const QByteArray properties = m_properties + "END:VCALENDAR\r\n";
            m_current.calendar = parsedAs(preparedText(properties), ICAL_VCALENDAR_COMPONENT);
            if (!m_current.calendar)
                m_current.calendar.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
            calendars.push_back(std::move(m_current));
        }
        m_current = {};
    }

    std::vector<ReadCalendar> calendars;
    std::vector<SeenEvent> seen;
    QHash<quint32, KeptGroup> groups;

private:
    void event(QByteArrayView text, int components)
    {
        const qsizetype ordinal = qsizetype(seen.size());
        seen.emplace_back();
        if (!m_holding.whyNot().isEmpty())
            return;
        Owned event = parsedAs(preparedText(text), ICAL_VEVENT_COMPONENT);
        if (!event)
            return;
        SeenEvent &it = seen.back();
        icalproperty *recurrenceId = icalcomponent_get_first_property(event.get(), ICAL_RECURRENCEID_PROPERTY);
        it.isOverride = recurrenceId && !icaltime_is_null_time(icalproperty_get_recurrenceid(recurrenceId));
        it.grouped = it.isOverride || hasOwnUid(event.get());
        it.uid = uidKey(event.get());
        const bool thisAndFuture = it.isOverride && ICalendarExpansion::isThisAndFuture(event.get());
        it.kept = thisAndFuture || runsOn(event.get(), it.isOverride);
        if (!it.kept) {
            m_seriesEnds.forget(event.get());
            return;
        }
        // Without a moment nothing is let go, and nothing depends on what is.
        if (it.grouped && m_keepFrom.isValid())
            note(groups[it.uid], event.get(), it.isOverride, thisAndFuture);
        if (m_holding.take(components))
            m_current.events.emplace_back(ordinal, std::move(event));
    }

    void zone(QByteArrayView text, int components)
    {
        const QByteArray prepared = preparedText(text);
        if (!m_zones.admits(prepared))
            return;
        if (Owned zone = parsedAs(prepared, ICAL_VTIMEZONE_COMPONENT); zone && m_holding.take(components))
            m_current.zones.push_back(std::move(zone));
    }

    bool runsOn(icalcomponent *event, bool single)
    {
        if (!m_keepFrom.isValid())
            return true;
        const std::optional<QDateTime> end = ICalendarHistory::lastEndFields(event, single, m_seriesEnds);
        return !end || end->addSecs(kFieldsSlackSeconds) >= m_keepFrom;
    }

    static void note(KeptGroup &group, icalcomponent *event, bool isOverride, bool thisAndFuture)
    {
        group.thisAndFuture = group.thisAndFuture || thisAndFuture;
        if (isOverride) {
            group.originals.append(ICalendarHistory::recurrenceIdFields(event));
            return;
        }
        group.master = true;
        // An RDATE period keeps a length of its own.
        const std::optional<qint64> length = ICalendarHistory::lengthSeconds(event);
        if (!length || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY))
            group.lengthKnown = false;
        else
            group.masterLength = std::max(group.masterLength, *length);
    }

    const QDateTime m_keepFrom;
    ICalendarSeriesEnds &m_seriesEnds;
    Holding &m_holding;
    ICalendarText::ZoneFilter m_zones;
    ReadCalendar m_current;
    QByteArray m_properties;
};

// Reads the events again that the first reading let go but that one it
// kept depends on, and keeps them beside it.
class SecondReading final : public ICalendarComponents::Reader {
public:
    SecondReading(const QDateTime &keepFrom, const FirstReading &first, std::vector<ReadCalendar> &calendars,
                  Holding &holding)
        : m_keepFrom(keepFrom), m_first(first), m_calendars(calendars), m_holding(holding)
    {
    }

    void calendarBegins() override { m_events.clear(); }
    void property(QByteArrayView) override {}

    void component(QByteArrayView name, QByteArrayView text, int components) override
    {
        if (name != "VEVENT")
            return;
        const SeenEvent &seen = m_first.seen[size_t(m_ordinal)];
        const qsizetype ordinal = m_ordinal++;
        if (seen.kept || !seen.grouped || !m_holding.whyNot().isEmpty())
            return;
        const auto group = m_first.groups.constFind(seen.uid);
        if (group == m_first.groups.constEnd())
            return;
        Owned event = parsedAs(preparedText(text), ICAL_VEVENT_COMPONENT);
        if (event && dependedOn(*group, event.get(), seen.isOverride) && m_holding.take(components))
            m_events.emplace_back(ordinal, std::move(event));
    }

    void calendarEnds(bool complete) override
    {
        if (!complete)
            return;
        auto &events = m_calendars[size_t(m_complete++)].events;
        for (auto &event : m_events)
            events.push_back(std::move(event));
        m_events.clear();
    }

private:
    bool dependedOn(const KeptGroup &group, icalcomponent *event, bool isOverride) const
    {
        if (group.thisAndFuture)
            return true;
        if (!isOverride)
            return group.master; // another version of a series kept
        const QDateTime original = ICalendarHistory::recurrenceIdFields(event);
        if (!original.isValid())
            return true;
        // Without it, the occurrence it replaces would run again.
        if (group.master
            && (!group.lengthKnown || original.addSecs(group.masterLength + kFieldsSlackSeconds) >= m_keepFrom))
            return true;
        // Another version of an override kept.
        return std::any_of(group.originals.cbegin(), group.originals.cend(), [&](const QDateTime &kept) {
            return !kept.isValid() || std::abs(kept.secsTo(original)) <= kFieldsSlackSeconds;
        });
    }

    const QDateTime m_keepFrom;
    const FirstReading &m_first;
    std::vector<ReadCalendar> &m_calendars;
    Holding &m_holding;
    qsizetype m_ordinal = 0;
    qsizetype m_complete = 0;
    std::vector<std::pair<qsizetype, Owned>> m_events;
};

} // namespace

icalcomponent *read(QByteArrayView text, const QDateTime &keepFrom, ICalendarSeriesEnds &seriesEnds, QString *whyNot)
{
    Holding holding;
    FirstReading first(keepFrom, seriesEnds, holding);
    const ICalendarComponents::Outline outline = ICalendarComponents::read(text, first);
    const bool dependsOnOthers = std::any_of(first.seen.cbegin(), first.seen.cend(), [&](const SeenEvent &seen) {
        return !seen.kept && seen.grouped && first.groups.contains(seen.uid);
    });
    std::vector<ReadCalendar> calendars = std::move(first.calendars);
    if (outline.whyNot.isEmpty() && holding.whyNot().isEmpty() && dependsOnOthers) {
        SecondReading second(keepFrom, first, calendars, holding);
        ICalendarComponents::read(text, second);
    }
    const QString why = !outline.whyNot.isEmpty()  ? outline.whyNot
        : !holding.whyNot().isEmpty()              ? holding.whyNot()
        : outline.topLevel == 0                    ? QStringLiteral("not iCalendar data")
        : calendars.empty()                        ? QStringLiteral("no VCALENDAR")
                                                   : QString();
    if (!why.isEmpty()) {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    }
    // In the order of the text: of two versions alike, the later counts.
    for (ReadCalendar &read : calendars) {
        std::stable_sort(read.events.begin(), read.events.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (Owned &zone : read.zones)
            icalcomponent_add_component(read.calendar.get(), zone.release());
        for (auto &event : read.events)
            icalcomponent_add_component(read.calendar.get(), event.second.release());
    }
    if (calendars.size() == 1)
        return calendars.front().calendar.release();
    icalcomponent *root = icalcomponent_new(ICAL_XROOT_COMPONENT);
    for (ReadCalendar &read : calendars)
        icalcomponent_add_component(root, read.calendar.release());
    return root;
}

} // namespace ICalendarReading
