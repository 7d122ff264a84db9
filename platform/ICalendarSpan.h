#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// When one component starts and how long it lasts: DTSTART, and DTEND or
// DURATION read as RFC 5545 reads them.
namespace ICalendarSpan {

icaltimetype propertyTime(icalcomponent *event, icalproperty_kind kind);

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

// A DURATION's whole days (its weeks included) and the rest in seconds,
// with its sign; no value for one that runs past the years a time is read
// in, which no meeting does (nor does libical's arithmetic on it).
struct Nominal {
    qint64 days = 0;
    qint64 seconds = 0;
};
std::optional<Nominal> nominalOf(const icaldurationtype &duration);

// How long the occurrence of a series that starts at `startAt`, `local` in
// the series' own zone, lasts.
qint64 lengthAt(const Span &span, const icaltimetype &local, const QDateTime &startAt);

// `endBeforeStartIsZero`: an end before the start makes an event of no
// length (for overrides, which would otherwise take their occurrence away).
std::optional<Span> spanOf(icalcomponent *event, QString *whyNot, bool endBeforeStartIsZero = false);

// One occurrence of a series: where it starts and how long it lasts.
struct Occurrence {
    QDateTime start;
    qint64 seconds = 0;
};

} // namespace ICalendarSpan
