/*
 * Turns an iCalendar body into a libical component tree and answers queries for the events in a
 * window of time. Parsing bounds the size, reads the tree and prepares its zones before the
 * constructor picks a title. A query goes through each calendar twice over: first it sorts the
 * VEVENTs into masters and overrides, keeping one version of each, then it expands the masters and
 * adds the overrides in their new places. A query is const, yet it moves libical's cursors inside
 * the tree and writes to the skip log and series ends that copies share, so copies may not be
 * queried at the same time either.
 */
#include "platform/ICalendarDocument.h"

#include <libical/ical.h>

#include <QHash>
#include <QSet>

#include "platform/ICalendarExpansion.h"
#include "platform/ICalendarReading.h"
#include "platform/ICalendarRuleWalk.h"
#include "platform/ICalendarSpan.h"
#include "platform/ICalendarText.h"
#include "platform/ICalendarTime.h"
#include "platform/ICalendarZones.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcICalendarDocument, "ICalendarDocument")

namespace {

// Frees the whole tree with its root, so component pointers taken from the tree are borrowed and
// must not outlive the document.
struct ComponentFree {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};

} // namespace

std::optional<ICalendarDocument> ICalendarDocument::parse(const QByteArray &data, QString *whyNot,
                                                          const QDateTime &keepFrom)
{
    const auto fail = [&](const QString &why) {
        if (whyNot)
            *whyNot = why;
        return std::nullopt;
    };
    if (data.size() > kMaxBytes)
        return fail(QStringLiteral("larger than %1 MB").arg(kMaxBytes >> 20));
    // Malformed input has to come back as an error to report; with fatal errors libical would
    // abort the process.
    icalerror_set_errors_are_fatal(0);
    QString reason;
    auto seriesEnds = std::make_shared<ICalendarSeriesEnds>();
    icalcomponent *root =
        ICalendarReading::read(ICalendarText::withoutLeadingSpace(data), keepFrom, *seriesEnds, &reason);
    if (!root)
        return fail(reason);
    std::shared_ptr<icalcomponent> owned(root, ComponentFree());
    ICalendarZones::shareIdenticalZones(root);
    ICalendarZones::boundZones(root);
    ICalendarZones::resolveZoneNames(root);
    return ICalendarDocument(std::move(owned), std::move(seriesEnds));
}

ICalendarDocument::ICalendarDocument(std::shared_ptr<icalcomponent_impl> root,
                                     std::shared_ptr<ICalendarSeriesEnds> seriesEnds)
    : m_root(std::move(root))
    , m_seriesEnds(std::move(seriesEnds))
{
    // The first calendar with a name that is not blank gives the title for the whole document, and
    // events from the other calendars carry it too.
    for (icalcomponent *calendar : ICalendarExpansion::calendarsIn(m_root.get())) {
        m_title = ICalendarExpansion::xProperty(calendar, "X-WR-CALNAME").trimmed();
        if (!m_title.isEmpty())
            break;
    }
}

QList<CalendarEvent> ICalendarDocument::eventsBetween(const QDateTime &from, const QDateTime &to,
                                                     QList<Skipped> *skipped, qint64 *steps) const
{
    using namespace ICalendarExpansion;
    // One collector serves all calendars of the document, so the step budget and the cap on events
    // hold for the window as a whole.
    Collector collector{from, to, *m_loggedSkips, *m_seriesEnds};
    for (icalcomponent *calendar : calendarsIn(m_root.get())) {
        // Events (one version per UID) and moved or re-described occurrences:
        // VEVENTs that carry a RECURRENCE-ID (one version per occurrence).
        QList<icalcomponent *> masters;
        // Holds positions in `masters`, so a newer version takes the place of the older one and
        // the file order of the output stays.
        QHash<QString, qsizetype> masterIndex; // uid
        QList<Override> overrides;
        QHash<QString, qsizetype> overrideIndex; // uid + key
        for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            const icaltimetype recurrenceId = ICalendarSpan::propertyTime(event, ICAL_RECURRENCEID_PROPERTY);
            if (icaltime_is_null_time(recurrenceId)) {
                const QString uid = text(icalcomponent_get_uid(event));
                // Events without a UID cannot be told to be versions of one another, so each is
                // kept as its own master.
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
            const QDateTime original = ICalendarTime::toDateTime(recurrenceId);
            if (!original.isValid()) {
                collector.skip(event, QStringLiteral("unusable RECURRENCE-ID"));
                continue;
            }
            // The key has the same form as the one addMaster makes for each occurrence; only if
            // the two are equal does the override take the original's place.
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
        // Cancelled overrides add their keys too: that removes the occurrence from the series, and
        // the last loop then puts nothing in its place.
        for (const Override &override : std::as_const(overrides)) {
            const QString uid = text(icalcomponent_get_uid(override.event));
            movedKeysByUid[uid].insert(override.key);
            if (!override.thisAndFuture)
                continue;
            QString why;
            const std::optional<ICalendarSpan::Span> span = ICalendarSpan::spanOf(override.event, &why, true);
            if (!span) {
                collector.skip(override.event, why);
                continue;
            }
            // The shift is signed: an original at 09:00 moved to 11:00 gives 7200, one moved to
            // 08:00 gives -3600.
            changesByUid[uid].append({override.event, override.original, override.original.secsTo(span->startAt),
                                      span->seconds, isCancelled(override.event)});
        }
        // addMaster takes the last change whose original lies before an occurrence, which is the
        // nearest one only in ascending order.
        for (QList<FutureChange> &changes : changesByUid)
            std::stable_sort(changes.begin(), changes.end(),
                             [](const FutureChange &a, const FutureChange &b) { return a.original < b.original; });
        for (icalcomponent *event : masters) {
            // Checked between events only, so the last series added may carry the list past the
            // cap.
            if (collector.isFull())
                break;
            // Tested only after the versions are settled, so that a cancelled version with a
            // higher SEQUENCE also hides the older one that was not cancelled.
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
