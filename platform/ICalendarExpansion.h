#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <optional>

#include "platform/CalendarEvent.h"
#include "platform/ICalendarDocument.h"
#include "platform/ICalendarRuleWalk.h"
#include "platform/ICalendarSpan.h"
#include "platform/ICalendarTime.h"
#include "platform/ICalendarWorkBudget.h"

Q_DECLARE_LOGGING_CATEGORY(lcICalendarDocument)

// Expanding one calendar's events over a window: occurrences of a series,
// EXDATEs, overrides, and the events put together from them.
namespace ICalendarExpansion {

// The key that names one occurrence of a recurring event: its original start.
QString occurrenceKey(const QDateTime &originalStart, bool isDate);

QString text(const char *value);

// Without a UID there is no identifier at all, recurring or not.
QString occurrenceIdentifier(const QString &uid, const QString &key);

QString xProperty(icalcomponent *comp, const char *name);

bool overlaps(const QDateTime &start, const QDateTime &end, const QDateTime &from, const QDateTime &to);

bool isCancelled(icalcomponent *event);

CalendarEvent eventFrom(icalcomponent *event, const QString &identifier, const QDateTime &start, qint64 seconds,
                        bool isAllDay, const QString &calendarTitle);

// The stretch of time a series is expanded over for a window: instances that
// began up to a day (plus their length) before the window may still run in it,
// and `slack` seconds more each way for THISANDFUTURE overrides that move them.
struct Scan {
    QDateTime from;
    QDateTime end;
};

Scan scanFor(const ICalendarSpan::Span &span, const QDateTime &from, const QDateTime &to, qint64 slack);

// The occurrences of a recurring event that may run in the scan: RRULE and
// RDATE instances (DTSTART included), without EXDATEs. An RDATE period keeps
// its own length.
QList<ICalendarSpan::Occurrence> recurrences(icalcomponent *event, const ICalendarSpan::Span &span, const Scan &scan,
                                             qint64 &documentBudget,
                              ICalendarSeriesEnds &seriesEnds, qint64 &libicalSteps, QString *whyNot);

bool isRecurring(icalcomponent *event);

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
        const icaltimetype local = ICalendarTime::expressedLike(start, seriesStart);
        return days.contains(QDate(local.year, local.month, local.day));
    }
};

// Only the EXDATEs within the scan (a day to spare each way) are kept: the
// others exclude nothing there.
Exclusions exclusionsOf(icalcomponent *event, bool isDate, const Scan &scan);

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
bool replaces(icalcomponent *later, icalcomponent *earlier);

bool isThisAndFuture(icalcomponent *event);

// A THISANDFUTURE override as it applies to the later occurrences: its own
// properties, moved by the same amount, with its own length.
struct FutureChange {
    icalcomponent *event = nullptr;
    QDateTime original;
    qint64 shift = 0;
    qint64 seconds = 0;
    bool cancelled = false;
};

QList<icalcomponent *> calendarsIn(icalcomponent *root);

struct Collector {
    const QDateTime &from;
    const QDateTime &to;
    QSet<QString> &logged;
    ICalendarSeriesEnds &seriesEnds;
    QList<CalendarEvent> events;
    QList<ICalendarDocument::Skipped> skipped;
    qint64 stepBudget = ICalendarWorkBudget::kMaxStepsPerWindow;
    qint64 libicalSteps = 0; // of what stepBudget was charged, libical's own steps

    bool isFull() const { return events.size() >= ICalendarWorkBudget::kMaxEventsPerWindow; }

    void skip(icalcomponent *event, const QString &why)
    {
        const QString uid = text(icalcomponent_get_uid(event));
        skipped.append({uid, why});
        if (logged.size() < ICalendarWorkBudget::kMaxEventsPerWindow && !logged.contains(uid + u'\n' + why)) {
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
        const std::optional<ICalendarSpan::Span> span = ICalendarSpan::spanOf(event, &why);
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
        const QList<ICalendarSpan::Occurrence> occurrences =
            recurrences(event, *span, scan, stepBudget, seriesEnds, libicalSteps, &why);
        if (!why.isEmpty())
            return skip(event, why);
        const Exclusions excluded = exclusionsOf(event, isDate, scan);
        QList<CalendarEvent> inWindow;
        for (const ICalendarSpan::Occurrence &occurrence : occurrences) {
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
        if (inWindow.size() > ICalendarWorkBudget::kMaxOccurrencesPerSeries)
            return skip(event, QStringLiteral("more than %1 occurrences in the window")
                                   .arg(ICalendarWorkBudget::kMaxOccurrencesPerSeries));
        events.append(inWindow);
    }

    void addMoved(icalcomponent *event, const QString &uid, const QString &key, const QString &calendarTitle)
    {
        QString why;
        const std::optional<ICalendarSpan::Span> span = ICalendarSpan::spanOf(event, &why, true);
        if (!span)
            return skip(event, why);
        if (overlaps(span->startAt, span->startAt.addSecs(span->seconds), from, to))
            events.append(eventFrom(event, occurrenceIdentifier(uid, key), span->startAt, span->seconds, span->start.is_date, calendarTitle));
    }
};

} // namespace ICalendarExpansion
