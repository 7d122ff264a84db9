#pragma once

#include <libical/ical.h>

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

struct ICalendarSeriesEnds;

// Reads the text of an iCalendar stream into libical's components one
// component at a time, so that the memory reading takes follows what can
// still be shown, not the text: with `keepFrom` valid, only what a window
// from `keepFrom` on can show is kept. That is each calendar's own
// properties and its zones; the events that have not ended and the series
// that can still recur; and what those depend on: every version of such a
// series, its overrides that take away or move an occurrence that runs
// then, every version of such an override, and all of a series with a
// THISANDFUTURE override, which moves its later occurrences. Whether an
// event has ended is told from its fields, with a margin for its zone
// (ICalendarHistory); a time that cannot be read keeps it. The rest is
// handed to libical and freed again, the text is never copied whole.
namespace ICalendarReading {

// The root: the one VCALENDAR, or an XROOT holding them when there are
// several. Null, with the reason in `whyNot`, when no calendar can be read.
// The ends of the COUNT series walked to tell whether they still recur are
// kept in `seriesEnds` for the windows, out of its budget.
icalcomponent *read(QByteArrayView text, const QDateTime &keepFrom, ICalendarSeriesEnds &seriesEnds, QString *whyNot);

} // namespace ICalendarReading
