#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include "platform/ICalendarSpan.h"
#include "platform/ICalendarWorkBudget.h"

// Where a COUNT series ends, in DTSTART's own terms (its fields, its zone).
struct ICalendarSeriesEnd {
    icaltimetype last;
    bool addsAny = true; // false: DTSTART is its only occurrence
};

// Walking a recurrence rule on DTSTART's own fields, bounded by the work
// budget, and the ends of COUNT series remembered for the life of a document.
namespace ICalendarRuleWalk {

// Whether the last occurrence of a COUNT series can be told from DTSTART
// alone: rules without BY parts, whose steps libical makes by adding to the
// fields of DTSTART.
bool countIsArithmetic(const icalrecurrencetype &rule);

struct RuleWalk {
    QList<ICalendarSpan::Occurrence> starts;
    QString whyNot;
};

// The last occurrence of a COUNT series whose end does not follow from
// DTSTART alone (one with BY parts): its rule walked with libical from
// DTSTART to its count, once, so that later windows walk it as a series
// with that UNTIL, from near the window. A series that repeats every so
// many days is walked through two repeats only, and its end told from
// them (the walk's times are DTSTART's fields, which no clock change
// moves). The walk is bounded like a window's (an UNTIL no farther than
// `allowance` steps reach) and charged to `charged`, with the days looked
// at to judge the rule; no value when the count is not reached within
// them, or the rule cannot be walked.
std::optional<ICalendarSeriesEnd> countEnd(icalrecurrencetype rule, const ICalendarSpan::Span &span, qint64 allowance,
                                           qint64 &charged);

// The starts `rule` makes between `scanFrom` and `scanEnd`, walked with
// libical and counted: the walk is given an UNTIL no farther than the steps
// left (for the series, and for the document in `budget`) reach, so that it
// cannot run past them, and what it walked is charged once it ended, by where
// it ended: a COUNT series at its last occurrence. A COUNT series whose end
// (`seriesEnd`) is known is walked as one with that UNTIL, and one that
// ended before the scan is not walked at all. A series whose walk needs more
// than is left is skipped. `budget` is charged with libical's steps (also
// added to `libicalSteps`) and with the days looked at to judge the rule.
RuleWalk ruleStarts(icalrecurrencetype rule, const ICalendarSpan::Span &span, const QDateTime &scanFrom,
                    const QDateTime &scanEnd, const std::optional<ICalendarSeriesEnd> &seriesEnd, qint64 &budget,
                    qint64 &libicalSteps);

} // namespace ICalendarRuleWalk

// What walking COUNT series to their ends taught, for the life of a
// document: each rule's end, or that it lies too far to be walked to (such
// a series is walked from DTSTART in every window, as its count requires).
// The walks together are bounded by their own budget, spent once.
struct ICalendarSeriesEnds {
    QHash<const icalproperty *, std::optional<ICalendarSeriesEnd>> ends;
    qint64 budget = ICalendarWorkBudget::kMaxCountStepsPerDocument;

    // The end of the series `rule` (of `property`) describes, when it has a
    // COUNT whose end does not follow from DTSTART alone; walked to on the
    // first window that needs it, charged to `libicalSteps`.
    std::optional<ICalendarSeriesEnd> of(const icalproperty *property, const icalrecurrencetype &rule,
                                         const ICalendarSpan::Span &span, qint64 &libicalSteps);
    // What was learned of the rules of `event`, which is let go.
    void forget(icalcomponent *event);
};
