#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The text of an iCalendar stream as libical gets it: unfolded, its zone
// ids trimmed, long RDATE and EXDATE lines split, and refused when nested too
// deep or made of too many components; crowded VTIMEZONEs dropped.
namespace ICalendarText {

// Undoes RFC 5545 line folding, so that the nesting check sees what libical will see.
QByteArray unfolded(const QByteArray &data);

// Some exporters write zone ids with spaces around them ("TZID= 1" on a
// property, "TZID: 1" in the VTIMEZONE) and libical strips one but not the
// other, so both are trimmed before parsing.
QByteArray withTrimmedZoneIds(const QByteArray &text);

// RDATE and EXDATE lines of more than kMostDatesPerLine values written as
// several lines, so that libical reads every date.
QByteArray withShortDateLists(const QByteArray &text);

// Drops a byte-order mark and any whitespace before the first line: libical
// takes a leading space for the continuation of a line that is not there.
QByteArray withoutLeadingSpace(const QByteArray &data);

// libical frees a component tree recursively, so deep nesting is refused up front.
bool structureIsBounded(const QByteArray &text, QString *whyNot);

// Drops the VTIMEZONEs with more than kMaxObservancesPerZone observances, and
// every one past kMaxZonesPerDocument different ones, before libical parses
// (and keeps) them; times in such a zone read like those of a zone no
// VTIMEZONE defines.
QByteArray withoutCrowdedZones(const QByteArray &text);

} // namespace ICalendarText
