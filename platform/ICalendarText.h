#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// The text of an iCalendar component as libical gets it: unfolded, its zone
// ids trimmed, long RDATE and EXDATE lines split; crowded VTIMEZONEs dropped.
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

// Without a byte-order mark and any whitespace before the first line:
// libical takes a leading space for the continuation of a line that is not there.
QByteArrayView withoutLeadingSpace(QByteArrayView data);

// Which VTIMEZONEs libical is handed (and keeps): not one with more than
// kMaxObservancesPerZone observances, nor one past kMaxZonesPerDocument
// different ones; times in such a zone read like those of a zone no
// VTIMEZONE defines. Copies of one zone, as merged feeds carry them, are
// kept once (shareIdenticalZones) and count once.
class ZoneFilter {
public:
    // `zone`: one VTIMEZONE's text as libical gets it, in the order of the document.
    bool admits(const QByteArray &zone);

private:
    QSet<size_t> m_admitted; // by their text
    int m_zones = 0;
};

} // namespace ICalendarText
