#pragma once

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The bounds on the work one document may cost, and what walking a
// recurrence rule costs libical, in its own steps.
namespace ICalendarWorkBudget {

// Bounds for untrusted input. A real calendar stays far below each of them:
// components nested in each other, and components a document holds (those
// that can still be shown; a file may have many more).
constexpr int kMaxNesting = 16;
constexpr int kMaxComponents = 200000;

// libical's own iterations for one series in one window, every candidate the
// BY parts throw away included, judged before the walk; a series over it is
// skipped. A step costs libical one to three microseconds.
constexpr qint64 kMaxStepsPerSeries = 50000;

// All series of one document in one window together, each charged before its
// walk: a series that does not fit in what is left is skipped. So one
// document costs a refresh a few tenths of a second at most, however its
// rules are written.
constexpr qint64 kMaxStepsPerWindow = 100000;

// Walking COUNT series with BY parts to their ends, once per document, on
// the first window that meets them (each at most kMaxStepsPerSeries): a
// finished series then costs a window nothing, and a running one only the
// stretch around the window. Years of history in a feed of 2 MB take some
// 150,000 steps, most of them in monthly and yearly series (daily and weekly
// ones are walked through two repeats only); the most a document can spend
// on it, once, is a second or so, about what parsing the largest file takes.
constexpr qint64 kMaxCountStepsPerDocument = 500000;

// A series that recurs more often than this within one window is no meeting series.
constexpr int kMaxOccurrencesPerSeries = 300;
constexpr int kMaxEventsPerWindow = 5000;

// Time zones: libical expands every observance of a zone, from its own
// start, the first time a time in the zone is converted. A zone with more
// observances than this is dropped before parsing; the others are judged by
// the steps their expansion costs (kept, with the document, for later windows).
constexpr int kMaxObservancesPerZone = 1000;
constexpr int kMaxZonesPerDocument = 1000;
constexpr qint64 kMaxZoneStepsPerZone = 20000;
constexpr qint64 kMaxZoneStepsPerDocument = 200000;

// How libical (3.0) walks a rule: its search loop turns once for every
// candidate time, those its BY parts then reject included, and checks UNTIL
// at every turn; each turn costs it two comparisons of times, each time it
// returns one more. The candidates come from the parts that expand a step
// (BYHOUR in a DAILY rule); a part of a rule's own unit lists its values
// and ignores INTERVAL (BYHOUR in an HOURLY rule walks the hours listed, day
// by day). MONTHLY and YEARLY rules walk by periods: each month or year is
// expanded into the days its parts name (BYSETPOS keeps only its positions),
// and libical goes on from period to period, without looking at UNTIL, until
// one holds a day, both when the walk starts and past its end.
bool hasByData(const short *values);

int byCount(const short *values, int size);

bool walksByPeriods(const icalrecurrencetype &rule);

// The parts libical uses to filter the candidates of a rule of this frequency.
bool filtersSteps(const icalrecurrencetype &rule);

// Times of day a rule makes per day it recurs on: its BYHOUR, BYMINUTE and
// BYSECOND values together.
qint64 timesPerDay(const icalrecurrencetype &rule);

// Days of one year the day parts of a YEARLY rule can name, at most (before BYSETPOS).
qint64 yearDaysNamed(const icalrecurrencetype &rule);

// The rate at which libical meets candidates walking a rule: `perUnit` of
// them in every unit of time, a unit being `unitSeconds` long, or for MONTHLY
// and YEARLY rules a period of `unitMonths` months, whose expansion costs
// `perPeriodSearched` besides the days it keeps (also when it keeps none).
struct StepRate {
    qint64 unitSeconds = 0;
    int unitMonths = 0;
    qint64 perUnit = 1;
    qint64 perPeriodSearched = 1; // a period expanded in search of a day
};

StepRate stepRate(const icalrecurrencetype &rule);

// Candidates libical meets walking from `from` to `to`, at most: the units
// begun in between and one more at each end, or the periods from the one
// holding `from` to the one holding `to`.
qint64 stepsBetween(const StepRate &rate, const QDateTime &from, const QDateTime &to);

// The farthest a walk from `from` reaches within `steps` (stepsBetween of
// the two is at most `steps`); `from` itself when not even its first units fit.
QDateTime reachOf(const StepRate &rate, const QDateTime &from, qint64 steps);

} // namespace ICalendarWorkBudget
