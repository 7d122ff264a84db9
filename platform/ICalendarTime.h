#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// libical times read as moments: zoned and floating local times read as
// RFC 5545 reads them where the clocks skip or repeat them, and moments
// written back in a time's own terms.
namespace ICalendarTime {

constexpr int kFirstYear = 1800; // outside these years no time is converted:
constexpr int kLastYear = 2500;  // libical's zone tables grow with the year asked for
constexpr qint64 kDaySeconds = 86400;

bool yearInRange(const icaltimetype &t);

QDate fieldsDate(const icaltimetype &t);

// A time's own fields read as UTC, whatever its zone.
QDateTime fieldsMoment(const icaltimetype &t);

// A local time of the machine's zone, read like a zoned one: a QDateTime
// made of its fields would not promise either reading where the clocks skip
// or repeat it.
QDateTime machineLocalTime(const QDate &date, const QTime &time, bool *skipped = nullptr);

// An absolute time for a libical time: UTC and zoned times converted, floating
// times and dates read in the local zone. Invalid for anything unusable.
// `skipped`, when given, tells whether the clocks skip its local time.
QDateTime toDateTime(icaltimetype t, bool *skipped = nullptr);

// The fields of `fields` (a QDateTime's date and time, whatever its zone,
// as fieldsMoment gives them) as a time written like `like`: in its zone, a
// date when it is one.
icaltimetype fieldsTime(const QDateTime &fields, const icaltimetype &like);

// `moment` expressed the way `like` is written (date, UTC, zoned or floating),
// for comparisons and iterator starts in the rule's own terms.
icaltimetype expressedLike(const QDateTime &moment, const icaltimetype &like);

bool fieldsAfter(const icaltimetype &a, const icaltimetype &b);

} // namespace ICalendarTime
