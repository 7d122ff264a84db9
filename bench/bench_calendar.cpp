// Reading calendars. BM_LongSeriesWindow expands the next four hours of a
// file of 60 long recurring series (begun years ago, most with a COUNT, in a
// named zone), as each refresh does after the first (first_window_ms, which
// walks the COUNT series to their ends once); BM_LongSeriesRefresh is the
// same through CalendarService, from refresh() to the list published. Goal:
// a refresh under 0.5 s. BM_LargeCalendar adds a 10 MB calendar (single events,
// series and moved occurrences) and runs the event loop until it is parsed,
// expanded and its meetings published, then reads it again changed, with a
// 1 ms timer measuring the GUI thread's longest pause: goal under 16 ms.
// gui_loop_stall_ms_max leaves out the time the thread waited for a free
// core; control_stall_ms_max is the same for an idle thread beside it.
// BM_CostlyCalendar reads files whose rules, zones or dates would keep libical
// busy for minutes (0: 200 series every other second of July; 1: 30 series
// of the first half of every minute; 2: a zone of 30,000 observances; 3: 46
// series on the Monday of week 53 in January, which never comes; 4: a series
// of 100,000 RDATE lines; 10: one event with 5,000 rules with lists of days
// and months; 11: 2,000 series on the last weekday of the month, BYSETPOS)
// or that are large and honest (5: a department of 60 people with 720 series
// in an Outlook zone; 6: 1000 Outlook zones, each read in 1800 and 2500; 7:
// 1000 Outlook zones, each with a meeting in the next hours; 8: a feed
// merged from 40 people, 1.8 MB; 9: an Outlook export of 1,200 series, years
// of them finished, and 800 single meetings, 2 MB; both written by the
// calendar tests' generator, tests/platform/calendar_reference.py) and
// refreshes: goal each refresh under 0.5 s and under 100 MB of added memory
// (peak resident memory during the refresh over that before it).
// BM_WorkCalendar reads work calendars exported whole with years of
// history, of 9.5 and 40 MB (see there).
// first_read_ms is the read and its first refresh, which walks the series
// that end after a count to their ends, once, and pays what a process pays
// once (zones and libraries loaded). A subscribed calendar is read again
// whenever its content changes, so the file is then written changed three
// times: reread_ms is reading and parsing it, first_refresh_ms the refresh
// on that new document, from its parse to the list published, which walks
// those series again; refresh_ms the refreshes after it. Times are wall
// time (mean and max) and the process's CPU time (cpu_ms).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <ctime>

#include "bench/BenchCoreMain.h"
#include "bench/BenchStall.h"
#include "integrations/CalendarService.h"
#include "platform/DefaultsStore.h"
#include "platform/ICalendarDocument.h"

namespace {

const QDateTime kNow(QDate(2026, 6, 10), QTime(8, 0), Qt::UTC);

QByteArray calendar(const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brevicanto bench//EN\r\n" + events + "END:VCALENDAR\r\n";
}

QByteArray stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

// Series as calendars keep them for years: daily and weekly ones with a COUNT
// that reaches past today, weekday series, monthly and yearly ones without an
// end, each with an attendee list and a conference link.
QByteArray longSeries()
{
    static const char *const rules[] = {
        "FREQ=DAILY;COUNT=20000",
        "FREQ=WEEKLY;COUNT=3000",
        "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;COUNT=15000",
        "FREQ=DAILY;INTERVAL=2;COUNT=9000",
        "FREQ=MONTHLY;BYDAY=2WE",
        "FREQ=YEARLY;BYMONTH=6;BYMONTHDAY=10",
    };
    QByteArray out;
    for (int i = 0; i < 60; ++i) {
        const QDateTime start(QDate(1995 + i % 25, 1 + i % 12, 1 + i % 28), QTime(7 + i % 6, (i % 4) * 15), Qt::UTC);
        out += "BEGIN:VEVENT\r\nUID:series-" + QByteArray::number(i) + "\r\nSUMMARY:Series " + QByteArray::number(i)
            + "\r\nDTSTART;TZID=Europe/Berlin:" + stamp(start) + "\r\nDURATION:PT45M\r\nRRULE:" + rules[i % 6]
            + "\r\nLOCATION:https://acme.zoom.us/j/" + QByteArray::number(1000 + i)
            + "\r\nATTENDEE;CN=Ada:mailto:ada@example.com\r\nATTENDEE;CN=Bob:mailto:bob@example.com\r\nEND:VEVENT\r\n";
    }
    return calendar(out);
}

// About 10 MB: a year of single meetings with long descriptions around kNow,
// some weekly series and moved occurrences of them.
QByteArray largeCalendar(int variant)
{
    constexpr qsizetype kBytes = 10 * 1024 * 1024 - 200000;
    const QByteArray notes = "DESCRIPTION:" + QByteArray("Agenda: review the plan\\, the numbers and the risks. ").repeated(4)
        + "\r\n";
    QByteArray out;
    out.reserve(kBytes + 200000);
    for (int i = 0; out.size() < kBytes; ++i) {
        const QDateTime start = kNow.addSecs(qint64(i % 20000 - 10000) * 1800);
        const QByteArray uid = "UID:event-" + QByteArray::number(i) + "@example.com\r\n";
        out += "BEGIN:VEVENT\r\n" + uid + "DTSTAMP:20260101T000000Z\r\nSUMMARY:Meeting " + QByteArray::number(i + variant)
            + "\r\nDTSTART:" + stamp(start) + "Z\r\nDURATION:PT30M\r\n" + notes
            + "ATTENDEE;CN=Ada:mailto:ada@example.com\r\nATTENDEE;CN=Bob:mailto:bob@example.com\r\n";
        if (i % 50 == 0)
            out += "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n";
        out += "END:VEVENT\r\n";
        if (i % 50 == 0)
            out += "BEGIN:VEVENT\r\n" + uid + "RECURRENCE-ID:" + stamp(start.addDays(7)) + "Z\r\nSEQUENCE:1\r\nDTSTART:"
                + stamp(start.addDays(7).addSecs(3600)) + "Z\r\nDURATION:PT30M\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n";
    }
    return calendar(out);
}

// Written the way editors save: a new file renamed over the old one.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    QFile::remove(path);
    return QFile::rename(file.fileName(), path);
}

void BM_LongSeriesWindow(benchmark::State &state)
{
    const std::optional<ICalendarDocument> doc = ICalendarDocument::parse(longSeries());
    if (!doc) {
        state.SkipWithError("parse failed");
        return;
    }
    // The first window walks the series that end after a count to their
    // ends, once for the document; refreshes after it read what that learned.
    QElapsedTimer clock;
    clock.start();
    qsizetype events = doc->eventsBetween(kNow, kNow.addSecs(CalendarService::kLookAheadSeconds)).size();
    state.counters["first_window_ms"] = double(clock.nsecsElapsed()) / 1e6;
    for (auto _ : state)
        events = doc->eventsBetween(kNow, kNow.addSecs(CalendarService::kLookAheadSeconds)).size();
    state.counters["events"] = double(events);
}

// The service with one calendar read, its clock at kNow.
struct ServiceRig {
    QTemporaryDir dir;
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    CalendarService service{CalendarSettings(store)};

    int published = 0;

    ServiceRig()
    {
        service.setClock([] { return kNow; });
        QObject::connect(&service, &CalendarService::upcomingChanged, [this] { ++published; });
    }

    bool add(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        return writeFile(path, data) && addWritten(path);
    }

    // Adds the calendar written at `path` and runs the event loop until it
    // is read and a list is published from it (a list published before it
    // was read does not count).
    bool addWritten(const QString &path)
    {
        if (!service.addSource(path))
            return false;
        runLoopUntil([this] { return !service.isLoading(); });
        const int before = published;
        service.refresh();
        publishedAfter(before);
        return service.isEnabled();
    }

    // Runs the event loop until the calendars are read and a list published
    // after `before`, with no refresh left to run.
    LoopPauses publishedAfter(int before)
    {
        return runLoopUntil([this, before] {
            return published > before && !service.isLoading() && !service.isRefreshing();
        });
    }
};

void BM_LongSeriesRefresh(benchmark::State &state)
{
    ServiceRig rig;
    if (!rig.add(QStringLiteral("series.ics"), longSeries())) {
        state.SkipWithError("the calendar was not read");
        return;
    }
    for (auto _ : state) {
        const int before = rig.published;
        rig.service.refresh();
        rig.publishedAfter(before);
    }
    state.counters["meetings"] = double(rig.service.upcoming().size());
}

void BM_LargeCalendar(benchmark::State &state)
{
    ServiceRig rig;
    const QString path = rig.dir.filePath(QStringLiteral("large.ics"));
    const QByteArray first = largeCalendar(0);
    const QByteArray second = largeCalendar(1);
    if (!writeFile(path, first)) {
        state.SkipWithError("could not write the calendar");
        return;
    }
    double pause = 0, stall = 0, stallRunning = 0, total = 0;
    const ControlThread control;
    bool added = false;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int before = rig.published;
        // First the calendar added, then its file replaced by other content.
        if (!added)
            added = rig.service.addSource(path);
        else
            writeFile(path, ++round % 2 ? second : first);
        const LoopPauses pauses = rig.publishedAfter(before);
        total += clock.nsecsElapsed() / 1e6;
        pause = std::max(pause, pauses.pauseMs);
        if (pauses.stallMs > stall) {
            stall = pauses.stallMs;
            stallRunning = pauses.stallRunningMs;
        }
    }
    state.counters["file_mb"] = double(first.size()) / 1e6;
    state.counters["meetings"] = double(rig.service.upcoming().size());
    state.counters["read_and_publish_ms_mean"] = total / double(state.iterations());
    state.counters["gui_loop_pause_ms_max"] = pause;
    state.counters["gui_loop_stall_ms_max"] = stall;
    state.counters["gui_loop_stall_cpu_ms"] = stallRunning;
    state.counters["control_stall_ms_max"] = control.longestStall();
}

// Small files that cost libical minutes without a bound on its work.
// 60 people with 12 series each, weekly, daily, monthly (BYSETPOS, a
// COUNT), yearly, some finished, in a zone as Outlook writes it.
QByteArray departmentCalendar()
{
    static const char *const rules[] = {
        "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", "FREQ=WEEKLY;BYDAY=WE", "FREQ=WEEKLY;INTERVAL=2;BYDAY=WE",
        "FREQ=MONTHLY;BYDAY=2WE", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=8", "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=200",
        "FREQ=DAILY;COUNT=10", "FREQ=WEEKLY;BYDAY=TH;UNTIL=20240101T000000Z", "FREQ=MONTHLY;BYMONTHDAY=10;COUNT=120",
        "FREQ=YEARLY;BYMONTH=6;BYDAY=2WE", "FREQ=WEEKLY;BYDAY=TU,TH", "FREQ=WEEKLY;BYDAY=WE;COUNT=52",
    };
    static const QDate firsts[] = {
        QDate(2019, 3, 4), QDate(2021, 1, 6), QDate(2024, 1, 10), QDate(2020, 1, 8), QDate(2022, 2, 10), QDate(2025, 6, 2),
        QDate(2019, 5, 6), QDate(2021, 1, 7), QDate(2018, 1, 10), QDate(2015, 6, 10), QDate(2023, 3, 7), QDate(2025, 9, 3),
    };
    QByteArray out = "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\n"
                     "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
                     "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                     "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    for (int person = 0; person < 60; ++person) {
        for (int k = 0; k < 12; ++k) {
            const QDateTime start(firsts[k], QTime(10, 0).addSecs(k * 900 + (person % 4) * 300), Qt::UTC);
            out += "BEGIN:VEVENT\r\nUID:p" + QByteArray::number(person) + "-" + QByteArray::number(k)
                + "\r\nSUMMARY:Series\r\nDTSTART;TZID=W. Europe Standard Time:" + stamp(start) + "\r\nDURATION:PT30M\r\nRRULE:"
                + rules[k] + "\r\nLOCATION:https://acme.zoom.us/j/1\r\nATTENDEE;CN=Ada:mailto:ada@example.com\r\nEND:VEVENT\r\n";
        }
    }
    return calendar(out);
}

// 1000 zones as Outlook writes them, from 1601, each used by one event:
// read in 1800 and in 2500 (`farYears`), or a meeting in the next hours.
QByteArray manyZonesCalendar(bool farYears)
{
    QByteArray out;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray tzid = "Office " + QByteArray::number(i);
        out += "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\n"
            "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
            "DTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
            "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
        const QByteArray when = farYears ? QByteArray("18000101T100000\r\nRDATE;TZID=" + tzid + ":25000101T100000")
                                         : stamp(kNow.addSecs(3600 + 2 * 3600 + i * 10));
        out += "BEGIN:VEVENT\r\nUID:office-" + QByteArray::number(i) + "\r\nSUMMARY:Office\r\nDTSTART;TZID=" + tzid + ":"
            + when + "\r\nDURATION:PT30M\r\nLOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n";
    }
    return calendar(out);
}

// A calendar the calendar tests' generator writes, as of kNow's day, and
// the lines of what it expects of it.
QByteArray generatedCalendar(const QString &shape, const QStringList &arguments, QList<QByteArray> *expected = nullptr)
{
    QTemporaryDir dir;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(BREVICANTO_BENCH_CALENDAR_SCRIPT), QStringLiteral("--shape"), shape,
                             QStringLiteral("--today"), kNow.date().toString(Qt::ISODate), QStringLiteral("--out"), dir.path()}
                     + arguments);
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return {};
    QFile lines(dir.filePath(shape + QStringLiteral("-1.expected")));
    if (expected && lines.open(QIODevice::ReadOnly))
        *expected = lines.readAll().split('\n');
    QFile file(dir.filePath(shape + QStringLiteral("-1.ics")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray costlyCalendar(int which)
{
    QByteArray out;
    if (which == 8)
        return generatedCalendar(QStringLiteral("feed"), {QStringLiteral("--people"), QStringLiteral("40")});
    if (which == 9)
        return generatedCalendar(QStringLiteral("export"), {QStringLiteral("--series"), QStringLiteral("1200"),
                                                            QStringLiteral("--oneoffs"), QStringLiteral("800")});
    if (which == 10) {
        out = "BEGIN:VEVENT\r\nUID:rules\r\nSUMMARY:Rules\r\nDTSTART:20200101T100000Z\r\nDURATION:PT30M\r\n";
        for (int i = 0; i < 5000; ++i)
            out += "RRULE:FREQ=MONTHLY;BYDAY=MO,WE,FR;BYMONTHDAY=" + QByteArray::number(1 + i % 9)
                + ",3,5,7,9,11,13,15,17,19;BYMONTH=" + QByteArray::number(1 + i % 12) + ",3,5,7,9,11\r\n";
        return calendar(out + "LOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n");
    }
    if (which == 11) {
        for (int i = 0; i < 2000; ++i)
            out += "BEGIN:VEVENT\r\nUID:last-" + QByteArray::number(i) + "\r\nSUMMARY:Report\r\nDTSTART:2019"
                + QByteArray::number(1 + i % 12).rightJustified(2, '0') + "28T" + QByteArray::number(8 + i % 9).rightJustified(2, '0')
                + "0000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\r\n"
                  "LOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n";
        return calendar(out);
    }
    if (which == 6 || which == 7)
        return manyZonesCalendar(which == 6);
    if (which == 5)
        return departmentCalendar();
    if (which == 4) {
        out = "BEGIN:VEVENT\r\nUID:dates\r\nSUMMARY:Dates\r\nDTSTART:20200101T090000Z\r\nDURATION:PT30M\r\n";
        for (int i = 0; i < 100000; ++i)
            out += "RDATE:" + stamp(QDateTime(QDate(2020, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 3600)) + "Z\r\n";
        out += "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:meeting\r\nSUMMARY:Meeting\r\nDTSTART:" + stamp(kNow.addSecs(3600))
            + "Z\r\nDURATION:PT30M\r\nLOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n";
        return calendar(out);
    }
    if (which == 3) {
        for (int i = 0; i < 46; ++i)
            out += "BEGIN:VEVENT\r\nUID:week53-" + QByteArray::number(i) + "\r\nSUMMARY:Week 53\r\nDTSTART:20200106T090000Z\r\n"
                + "DURATION:PT30M\r\nRRULE:FREQ=YEARLY;BYWEEKNO=53;BYMONTH=1;BYDAY=MO\r\nEND:VEVENT\r\n";
        return calendar(out);
    }
    if (which == 2) {
        out = "BEGIN:VTIMEZONE\r\nTZID:Crowded\r\n";
        for (int i = 0; i < 30000; ++i) {
            const QByteArray kind = i % 2 ? "DAYLIGHT" : "STANDARD";
            out += "BEGIN:" + kind + "\r\nDTSTART:" + QByteArray::number(1601 + i % 400) + "0101T020000\r\n"
                + "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYMONTH=" + QByteArray::number(1 + i % 12)
                + ";BYDAY=-1SU\r\nTZNAME:Z" + QByteArray::number(i) + "\r\nEND:" + kind + "\r\n";
        }
        out += "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:zoned\r\nSUMMARY:Zoned\r\nDTSTART;TZID=Crowded:"
            + stamp(kNow.addSecs(3600)) + "\r\nDURATION:PT30M\r\nLOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n";
        return calendar(out);
    }
    const QByteArray rule = which == 0 ? QByteArray("FREQ=SECONDLY;INTERVAL=2;BYMONTH=7")
                                       : QByteArray("FREQ=MINUTELY;BYSECOND=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,"
                                                    "19,20,21,22,23,24,25,26,27,28,29");
    for (int i = 0; i < (which == 0 ? 200 : 30); ++i)
        out += "BEGIN:VEVENT\r\nUID:costly-" + QByteArray::number(i) + "\r\nSUMMARY:Costly\r\nDTSTART:20250101T000000Z\r\n"
            + "DURATION:PT1S\r\nRRULE:" + rule + "\r\nLOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n";
    return calendar(out);
}

// Resident memory in MB from /proc/self/status: "VmRSS" now, "VmHWM" the
// peak since the last resetPeak().
double residentMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall and CPU time of one phase of several runs.
struct PhaseTimes {
    double wallMs = 0;
    double wallMsMax = 0;
    double cpuMs = 0;

    void add(double wall, double cpu)
    {
        wallMs += wall;
        wallMsMax = std::max(wallMsMax, wall);
        cpuMs += cpu;
    }
};

struct ReReads {
    PhaseTimes read;    // the changed file read and parsed
    PhaseTimes refresh; // then the refresh on the new document
    int count = 0;
};

// Writes the calendar changed three times, as a feed changes (its name,
// X-WR-CALNAME, given first), and times what the service does then: reading
// and parsing it on the worker (until the new name shows), and the refresh
// that follows, the first on the new document (until its list is published).
ReReads readAgainChanged(ServiceRig &rig, const QByteArray &data, const QString &name = QStringLiteral("costly.ics"))
{
    ReReads out;
    const QString path = rig.dir.filePath(name);
    const qsizetype begin = data.indexOf("BEGIN:VCALENDAR");
    const qsizetype head = begin < 0 ? -1 : data.indexOf('\n', begin);
    if (head < 0)
        return out;
    for (int round = 1; round <= 3; ++round) {
        const QString name = QStringLiteral("Bench read %1").arg(round);
        QSaveFile file(path); // replaced at once: no read meets it half written or missing
        if (!file.open(QIODevice::WriteOnly))
            return out;
        file.write(data.left(head + 1) + "X-WR-CALNAME:" + name.toLatin1() + "\r\n" + data.mid(head + 1));
        QElapsedTimer clock;
        clock.start();
        double cpu = processCpuMs();
        if (!file.commit())
            return out;
        runLoopUntil([&] { return rig.service.sourceTitle(path) == name; });
        out.read.add(double(clock.nsecsElapsed()) / 1e6, processCpuMs() - cpu);
        clock.restart();
        cpu = processCpuMs();
        rig.publishedAfter(rig.published);
        out.refresh.add(double(clock.nsecsElapsed()) / 1e6, processCpuMs() - cpu);
        ++out.count;
    }
    return out;
}

void BM_CostlyCalendar(benchmark::State &state)
{
    ServiceRig rig;
    const QByteArray data = costlyCalendar(int(state.range(0)));
    if (data.isEmpty()) {
        state.SkipWithError("the calendar was not written");
        return;
    }
    resetPeak();
    double before = residentMb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    if (!rig.add(QStringLiteral("costly.ics"), data)) {
        state.SkipWithError("the calendar was not read");
        return;
    }
    state.counters["first_read_ms"] = double(clock.nsecsElapsed()) / 1e6;
    state.counters["first_read_added_mb"] = residentMb("VmHWM") - before;
    double wall = 0, wallMax = 0, cpu = 0, added = 0;
    for (auto _ : state) {
        before = residentMb("VmRSS");
        resetPeak();
        const double cpuBefore = processCpuMs();
        clock.restart();
        const int published = rig.published;
        rig.service.refresh();
        rig.publishedAfter(published);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        wall += ms;
        wallMax = std::max(wallMax, ms);
        cpu += processCpuMs() - cpuBefore;
        added = std::max(added, residentMb("VmHWM") - before);
    }
    state.counters["file_kb"] = double(data.size()) / 1e3;
    state.counters["meetings"] = double(rig.service.upcoming().size());
    const ReReads reReads = readAgainChanged(rig, data);
    if (reReads.count == 0) {
        state.SkipWithError("the changed calendar was not read");
        return;
    }
    state.counters["reread_ms_mean"] = reReads.read.wallMs / reReads.count;
    state.counters["reread_ms_max"] = reReads.read.wallMsMax;
    state.counters["reread_cpu_ms_mean"] = reReads.read.cpuMs / reReads.count;
    state.counters["first_refresh_ms_mean"] = reReads.refresh.wallMs / reReads.count;
    state.counters["first_refresh_ms_max"] = reReads.refresh.wallMsMax;
    state.counters["first_refresh_cpu_ms_mean"] = reReads.refresh.cpuMs / reReads.count;
    state.counters["refresh_ms_mean"] = wall / double(state.iterations());
    state.counters["refresh_ms_max"] = wallMax;
    state.counters["refresh_cpu_ms_mean"] = cpu / double(state.iterations());
    state.counters["refresh_added_mb_max"] = added;
}

// A work calendar exported whole, with years of history, of range(0) / 10
// MB, by Google (range(1) 0) or Outlook (1), as the calendar tests'
// generator writes it, added as a file: first_read_cpu_ms_per_mb is the
// process's CPU time from the file's read to its first list published, per
// MB of the file; first_read_added_mb the peak resident memory during it
// over that before. Goal: per MB, a 40 MB calendar within 1.3x of a 9.5 MB
// one, and at most 150 MB added for 40 MB. Then each of the week's known
// meetings is asked for a minute before it starts (known_offered of known,
// at the time and length dateutil gives; offered_wrong otherwise; the run
// ends in an error unless every one is), and the file is read again
// changed (reread_ms, reread_cpu_ms). Memory a run before let go is taken
// again unseen: run one alone (--benchmark_filter) for its added memory.
void BM_WorkCalendar(benchmark::State &state)
{
    ServiceRig rig;
    QList<QByteArray> expected;
    const QByteArray data = generatedCalendar(
        QStringLiteral("work"),
        {QStringLiteral("--style"), state.range(1) ? QStringLiteral("outlook") : QStringLiteral("google"),
         QStringLiteral("--megabytes"), QString::number(double(state.range(0)) / 10), QStringLiteral("--years"),
         QStringLiteral("15"), QStringLiteral("--zones"), QStringLiteral("UTC")},
        &expected);
    if (data.isEmpty()) {
        state.SkipWithError("the calendar was not written");
        return;
    }
    const double megabytes = double(data.size()) / 1e6;
    auto now = std::make_shared<QDateTime>(QDateTime(kNow.date(), QTime(0, 0), Qt::UTC));
    rig.service.setClock([now] { return *now; });
    const QString path = rig.dir.filePath(QStringLiteral("work.ics"));
    if (!writeFile(path, data)) {
        state.SkipWithError("the calendar was not written");
        return;
    }
    resetPeak();
    const double before = residentMb("VmRSS");
    const double cpu = processCpuMs();
    QElapsedTimer clock;
    clock.start();
    if (!rig.addWritten(path) || !rig.service.sourceError(path).isEmpty()) {
        state.SkipWithError("the calendar was not read");
        return;
    }
    state.counters["file_mb"] = megabytes;
    state.counters["first_read_ms"] = double(clock.nsecsElapsed()) / 1e6;
    state.counters["first_read_cpu_ms_per_mb"] = (processCpuMs() - cpu) / megabytes;
    state.counters["first_read_added_mb"] = residentMb("VmHWM") - before;

    QHash<QByteArray, std::pair<QDateTime, QDateTime>> times;
    QList<QByteArray> known;
    for (const QByteArray &line : std::as_const(expected)) {
        const QList<QByteArray> f = line.split('\t');
        if (f.value(0) == "occurrence" && f.size() == 7)
            times.insert(f[3], {QDateTime::fromString(QString::fromLatin1(f[4]), Qt::ISODate),
                                QDateTime::fromString(QString::fromLatin1(f[5]), Qt::ISODate)});
        else if (f.value(0) == "known" && f.size() == 2)
            known.append(f[1]);
    }
    int offered = 0;
    int wrong = 0;
    for (auto _ : state) {
        offered = wrong = 0;
        for (const QByteArray &id : std::as_const(known)) {
            const auto [start, end] = times.value(id);
            *now = start.addSecs(-60);
            const int published = rig.published;
            rig.service.refresh();
            rig.publishedAfter(published);
            for (const UpcomingMeeting &meeting : rig.service.upcoming()) {
                if (meeting.id != QString::fromUtf8(id))
                    continue;
                (meeting.startDate == start && meeting.endDate == end ? offered : wrong) += 1;
            }
        }
    }
    state.counters["known"] = double(known.size());
    state.counters["known_offered"] = offered;
    state.counters["offered_wrong"] = wrong;
    if (known.isEmpty() || offered != known.size() || wrong > 0) {
        state.SkipWithError("a known meeting was not offered at the time dateutil gives");
        return;
    }
    const ReReads reReads = readAgainChanged(rig, data, QStringLiteral("work.ics"));
    if (reReads.count > 0) {
        state.counters["reread_ms"] = reReads.read.wallMs / reReads.count;
        state.counters["reread_cpu_ms"] = reReads.read.cpuMs / reReads.count;
    }
}

} // namespace

BENCHMARK(BM_LongSeriesWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongSeriesRefresh)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LargeCalendar)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_CostlyCalendar)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WorkCalendar)->ArgsProduct({{95, 400}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
