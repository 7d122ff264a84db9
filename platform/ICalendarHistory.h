#pragma once

#include <libical/ical.h>

#include <QDateTime>

#include <optional>

struct ICalendarSeriesEnds;

// How late a component of a calendar's history can still run, told from its
// own fields before any zone is read: a calendar exported whole holds years
// of meetings that ended, which no window from now on shows.
namespace ICalendarHistory {

// A time's fields read as UTC lie less than a day from the moment they
// name in any zone; a clock change and a length read from fields move it
// by hours. This much before a moment, fields are surely before it.
constexpr qint64 kFieldsSlackSeconds = 2 * 86400;

// The latest its last occurrence can end, as fields read as UTC: of the
// component alone (`single`: an override, whose rule is not expanded), or
// of its series (RRULE to its UNTIL or COUNT, RDATEs). No value when it
// recurs without end or a time or length cannot be read: it may run at any
// time. COUNT series whose end does not follow from DTSTART are walked to
// it with libical once, as the first window would walk them, out of the
// document's budget for such walks, and remembered in `seriesEnds`.
std::optional<QDateTime> lastEndFields(icalcomponent *event, bool single, ICalendarSeriesEnds &seriesEnds);

// The fields of an override's RECURRENCE-ID read as UTC; invalid when it has none that can be read.
QDateTime recurrenceIdFields(icalcomponent *event);

// How long a series' occurrences last at most, by its fields; no value when unknown.
std::optional<qint64> lengthSeconds(icalcomponent *event);

} // namespace ICalendarHistory
