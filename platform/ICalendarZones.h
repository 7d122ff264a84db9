#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The VTIMEZONEs of a document: shared when identical, cut to the years its
// times are read in and bounded in the work their expansion costs, and zone
// names other than IANA's resolved.
namespace ICalendarZones {

// Rewrites each TZID parameter of the events that names no zone of its
// calendar to the zone it stands for, once per name.
void resolveZoneNames(icalcomponent *root);

// Feeds merged from several calendars carry a copy of each zone in every
// one of them, and libical expands each VTIMEZONE on its own: identical
// copies are kept once, in the root, where the events of every calendar
// look their zones up after their own calendar. Of different zones under
// one TZID, the one with the most copies is shared; a calendar with
// another one, or with two under that TZID, keeps its own.
void shareIdenticalZones(icalcomponent *root);

// Bounds the calendars' VTIMEZONEs: rules no zone has are dropped, and a
// zone whose expansion would cost more than its share, or more than the
// document has left, is dropped as a whole; its TZID then reads like one no
// VTIMEZONE defines. Only zones the events use are charged with their
// expansion, from the year before the first one its events read (history
// before it is not expanded) to the last, the used ones first; judging a
// zone's rules is charged for every zone. Identical copies of a zone in
// merged calendars are charged once, before the calendars' own zones; each
// copy that differs is charged, as libical expands every one.
void boundZones(icalcomponent *root);

} // namespace ICalendarZones
