#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <libical/ical.h>

#include <atomic>
#include <dlfcn.h>

#include "integrations/CalendarService.h"
#include "platform/DefaultsStore.h"
#include "platform/ICalendarDocument.h"
#include "support/CalendarReference.h"
#include "support/LogLines.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC);

QString fixturePath(const char *name)
{
    return qEnvironmentVariable("BREVICANTO_TEST_DATA") + QStringLiteral("/calendar/") + QLatin1String(name);
}

QByteArray fixture(const char *name)
{
    QFile file(fixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList ids(const QList<UpcomingMeeting> &meetings)
{
    QStringList out;
    for (const UpcomingMeeting &m : meetings)
        out.append(m.id);
    return out;
}

// A service on its own defaults file, its clock fixed at kNow.
struct Fixture {
    QTemporaryDir dir;
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    CalendarService service{CalendarSettings(store)};

    Fixture()
    {
        service.setClock([] { return kNow; });
        service.setUserEmail(QStringLiteral("Me@example.com"));
    }

    // Adds a calendar and waits until it has been read (parsing runs on a worker).
    bool add(const QString &location)
    {
        return service.addSource(location) && QTest::qWaitFor([this] { return !service.isLoading(); }, 20000);
    }

    // Refreshes and waits until the calendars have been read on the worker
    // and the last refresh asked for is published.
    bool refresh()
    {
        QSignalSpy published(&service, &CalendarService::upcomingChanged);
        service.refresh();
        return QTest::qWaitFor([&] { return !published.isEmpty() && !service.isRefreshing(); }, 20000);
    }

    QString copyOf(const char *name)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile::copy(fixturePath(name), path);
        return path;
    }
};

// libical's steps, counted where each of them passes: at every step of a
// rule walk libical compares the time reached with the walk's start and end
// through its exported icaltime_compare, which the definition here stands in for.
std::atomic<qint64> libicalCompares{0};

QByteArray calendarWith(const QByteArray &content)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n" + content + "END:VCALENDAR\r\n";
}

// `count` series with the rule, all begun at the start of 2025.
QByteArray series(int count, const QByteArray &rule)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "BEGIN:VEVENT\r\nUID:costly-" + QByteArray::number(i) + "\r\nSUMMARY:Costly\r\nDTSTART:20250101T000000Z\r\n"
            "DURATION:PT1S\r\nRRULE:" + rule + "\r\nLOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n";
    return out;
}

// A zone with `count` yearly observances, each from 1601.
QByteArray crowdedZone(int count)
{
    QByteArray out = "BEGIN:VTIMEZONE\r\nTZID:Crowded\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray kind = i % 2 ? "DAYLIGHT"_ba : "STANDARD"_ba;
        out += "BEGIN:" + kind + "\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\n"
            "RRULE:FREQ=YEARLY;BYMONTH=" + QByteArray::number(1 + i % 12) + ";BYDAY=-1SU\r\nEND:" + kind + "\r\n";
    }
    return out + "END:VTIMEZONE\r\n";
}

// `count` zones as Outlook writes them (history from 1601, daylight saving
// in summer), each used by an event read both in 1800 and in 2500.
QByteArray zonesReadForCenturies(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const QByteArray tzid = "Z" + QByteArray::number(i);
        out += "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\n"
            "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
            "DTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
            "END:DAYLIGHT\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:far-" + tzid + "\r\nDTSTART;TZID=" + tzid
            + ":18000101T100000\r\nDURATION:PT30M\r\nRDATE;TZID=" + tzid + ":25000101T100000\r\nEND:VEVENT\r\n";
    }
    return out;
}

// A feed merged from `count` calendars, each carrying its own copy of one zone
// and an event that reads it across centuries. Identical copies are one zone;
// copies that differ (here in a name) are expanded each.
QByteArray copiesReadForCenturies(int count, bool identical)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray calendar = zonesReadForCenturies(1).replace("UID:far-Z0", QByteArray("UID:far-" + QByteArray::number(i)));
        if (!identical)
            calendar.replace("BEGIN:STANDARD\r\n", QByteArray("BEGIN:STANDARD\r\nTZNAME:Z" + QByteArray::number(i) + "\r\n"));
        out += calendarWith(calendar);
    }
    return out;
}

// One event with `count` rules, each with lists of days and months.
QByteArray manyRules(int count)
{
    QByteArray out = "BEGIN:VEVENT\r\nUID:many-rules\r\nSUMMARY:Rules\r\nDTSTART:20200101T100000Z\r\nDURATION:PT30M\r\n";
    for (int i = 0; i < count; ++i)
        out += "RRULE:FREQ=MONTHLY;BYDAY=MO,WE,FR;BYMONTHDAY=" + QByteArray::number(1 + i % 9) + ",3,5,7,9,11,13,15,17,19;BYMONTH="
            + QByteArray::number(1 + i % 12) + ",3,5,7,9,11\r\n";
    return out + "END:VEVENT\r\n";
}

// A meeting worth recording an hour after kNow, in the zone named (or UTC).
QByteArray meeting(const QByteArray &zone = {})
{
    const QByteArray start = zone.isEmpty() ? "DTSTART:20260610T130000Z"_ba : QByteArray("DTSTART;TZID=" + zone + ":20260610T130000");
    return "BEGIN:VEVENT\r\nUID:meeting\r\nSUMMARY:Review\r\n" + start + "\r\nDURATION:PT30M\r\n"
           "LOCATION:https://acme.zoom.us/j/2\r\nEND:VEVENT\r\n";
}

// A work calendar the calendar tests' generator writes into `dir`, exported
// whole by `style` (Google or Outlook) on `today` with years of history,
// and its meetings known to be that week: identifier, start, end, by start.
struct WorkCalendar {
    ReferenceCalendar written;
    QList<std::tuple<QString, QDateTime, QDateTime>> known;
};

WorkCalendar workCalendar(const QString &dir, const QString &style, const QDate &today, int megabytes)
{
    WorkCalendar out;
    out.written = ReferenceCalendar::generate(dir, u"work"_s, 1, today,
                                              {u"--style"_s, style, u"--megabytes"_s, QString::number(megabytes),
                                               u"--years"_s, u"12"_s, u"--zones"_s, u"UTC"_s});
    QHash<QString, std::pair<QDateTime, QDateTime>> times;
    for (const QStringList &f : std::as_const(out.written.entries)) {
        const auto utc = [](const QString &text) { return QDateTime::fromString(text, Qt::ISODate).toUTC(); };
        if (f.value(0) == u"occurrence"_s && f.size() == 7)
            times.insert(f[3], {utc(f[4]), utc(f[5])});
        else if (f.value(0) == u"known"_s && f.size() == 2)
            out.known.append({f[1], {}, {}});
    }
    for (auto &[id, start, end] : out.known)
        std::tie(start, end) = times.value(id);
    std::sort(out.known.begin(), out.known.end(),
              [](const auto &a, const auto &b) { return std::get<1>(a) < std::get<1>(b); });
    if (out.written.failure.isEmpty() && out.known.isEmpty())
        out.written.failure = u"the generator listed no known meeting"_s;
    return out;
}

} // namespace

extern "C" int icaltime_compare(const icaltimetype a, const icaltimetype b)
{
    using Compare = int (*)(icaltimetype, icaltimetype);
    static const auto real = reinterpret_cast<Compare>(dlsym(RTLD_NEXT, "icaltime_compare"));
    libicalCompares.fetch_add(1, std::memory_order_relaxed);
    return real(a, b);
}

class TestCalendarService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordableMeetingsOfTheNextFourHours()
    {
        Fixture f;
        QVERIFY(f.add(f.copyOf("watcher.ics")));
        QCOMPARE(f.service.authStatus(), CalendarService::AuthStatus::FullAccess);
        QVERIFY(f.refresh());
        QSignalSpy published(&f.service, &CalendarService::upcomingChanged);

        // Earliest first; equal starts keep the file's order.
        const QList<UpcomingMeeting> upcoming = f.service.upcoming();
        QCOMPARE(ids(upcoming), (QStringList{"started-300s-ago", "exact-8h", "link-only", "me-and-one-other",
                                             "declined-by-other", "untitled", "attendee-names"}));

        const UpcomingMeeting &linked = upcoming[2];
        QCOMPARE(linked.title, QStringLiteral("link-only"));
        QCOMPARE(linked.startDate, kNow.addSecs(3600));
        QCOMPARE(linked.endDate, kNow.addSecs(5400));
        QCOMPARE(linked.conferenceURL, std::optional(QUrl(QStringLiteral("https://acme.zoom.us/j/555"))));
        QCOMPARE(linked.conferenceProvider, std::optional(QStringLiteral("Zoom")));
        QCOMPARE(linked.calendarTitle, QStringLiteral("Work"));
        QVERIFY(linked.attendees.isEmpty());

        QCOMPARE(upcoming[5].title, QStringLiteral("Untitled meeting"));
        QCOMPARE(upcoming[1].conferenceURL, std::nullopt);

        // A nameless address becomes the lower-cased e-mail; a nameless
        // non-address is dropped from the list but still counted.
        const QList<Attendee> attendees{
            {QStringLiteral("grace@example.com"), QStringLiteral("grace@example.com")},
            {QStringLiteral("Bob"), QStringLiteral("bob@example.com")},
        };
        QCOMPARE(upcoming[6].attendees, attendees);

        // Every refresh publishes, also when nothing changed.
        QVERIFY(f.refresh());
        QCOMPARE(published.size(), 1);
        QCOMPARE(published.last().first().value<QList<UpcomingMeeting>>(), upcoming);

        // Refreshes asked for while one runs are folded into one that follows it.
        f.service.refresh();
        QVERIFY(f.service.isRefreshing());
        f.service.refresh();
        f.service.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(published.size() >= 2 && !f.service.isRefreshing(), 20000);
        QCOMPARE(published.size(), 3);
    }

    void thresholdAndSwitchApplyOnRefresh()
    {
        Fixture f;
        QVERIFY(f.add(f.copyOf("watcher.ics")));
        f.service.setAttendeeThreshold(3);
        QVERIFY(f.refresh());
        QCOMPARE(ids(f.service.upcoming()),
                 (QStringList{"started-300s-ago", "link-only", "untitled", "attendee-names"}));

        f.service.setEnabled(false);
        QVERIFY(f.refresh());
        QVERIFY(f.service.upcoming().isEmpty());
        f.service.setEnabled(true);
        QVERIFY(f.refresh());
        QCOMPARE(f.service.upcoming().size(), 4);
    }

    void accessFollowsTheAddedCalendars()
    {
        Fixture f;
        QCOMPARE(f.service.authStatus(), CalendarService::AuthStatus::NotDetermined);
        QVERIFY(f.refresh());
        QVERIFY(f.service.upcoming().isEmpty());

        // The screens' flow is closed without adding anything.
        int asked = 0;
        f.service.setAccessRequestHandler([&](std::function<void()> done) {
            ++asked;
            QTimer::singleShot(0, std::move(done));
        });
        std::optional<bool> granted;
        f.service.requestAccess([&](bool g) { granted = g; });
        QTRY_VERIFY(granted.has_value());
        QCOMPARE(*granted, false);
        QCOMPARE(f.service.authStatus(), CalendarService::AuthStatus::Denied);

        // Asked before: only re-read, no new dialog.
        bool finished = false;
        f.service.requestAccessIfNeeded([&] { finished = true; });
        QVERIFY(finished);
        QCOMPARE(asked, 1);

        // This time the user adds a calendar in the flow.
        const QString path = f.copyOf("watcher.ics");
        f.service.setAccessRequestHandler([&](std::function<void()> done) {
            QVERIFY(f.service.addSource(path));
            done();
        });
        granted.reset();
        f.service.requestAccess([&](bool g) { granted = g; });
        QTRY_VERIFY(granted.has_value());
        QVERIFY(*granted);
        QCOMPARE(f.service.authStatus(), CalendarService::AuthStatus::FullAccess);
        // Granted, the list is made on the calendar worker: on a busy machine
        // it is published after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(f.service.upcoming().size(), 7, 20000);

        // Access stays asked for across runs.
        CalendarService again{CalendarSettings(f.store)};
        QTRY_COMPARE(again.authStatus(), CalendarService::AuthStatus::FullAccess);
        again.removeSource(path);
        QCOMPARE(again.authStatus(), CalendarService::AuthStatus::Denied);
    }

    void addSourceRefusesWhatItCannotRead()
    {
        Fixture f;
        const QString path = f.copyOf("watcher.ics");
        QVERIFY(!f.service.addSource(QString()));
        QVERIFY(!f.service.addSource(f.dir.filePath(QStringLiteral("missing.ics"))));
        QVERIFY(!f.service.addSource(QStringLiteral("ftp://example.com/cal.ics")));
        QVERIFY(f.service.addSource(path));
        QVERIFY(!f.service.addSource(path));
        QCOMPARE(f.service.sources(), QStringList{path});
        QTRY_COMPARE(f.service.sourceTitle(path), QStringLiteral("Work"));
    }

    void fileChangesReachTheList()
    {
        Fixture f;
        const QString path = f.copyOf("watcher.ics");
        QVERIFY(f.add(path));
        QVERIFY(f.refresh());
        QCOMPARE(f.service.upcoming().size(), 7);

        // Replaced the way editors save: a new file renamed over the old one.
        QByteArray edited = fixture("watcher.ics");
        edited.replace("SUMMARY:link-only", "SUMMARY:Renamed");
        QFile next(path + QStringLiteral(".new"));
        QVERIFY(next.open(QIODevice::WriteOnly));
        next.write(edited);
        next.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(next.fileName(), path));
        QTRY_COMPARE(f.service.upcoming().value(2).title, QStringLiteral("Renamed"));

        // A file caught half written, or turned into garbage, is a read that
        // failed: its meetings of the last good read stay offered, and why it
        // could not be read is told.
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n\xff\xfe");
        broken.close();
        QTRY_COMPARE(f.service.sourceError(path), u"not iCalendar data"_s);
        QVERIFY(f.refresh());
        QCOMPARE(f.service.upcoming().size(), 7);
        QCOMPARE(f.service.upcoming().value(2).title, QStringLiteral("Renamed"));
        QCOMPARE(f.service.authStatus(), CalendarService::AuthStatus::FullAccess);
        QVERIFY(f.service.sourceIsReadable(path));
        QCOMPARE(f.service.sourceFailure(path)->since, kNow);
    }

    void subscriptionOverHttp()
    {
        TestHttpServer server;
        server.respond("GET", "/calendar.ics", TestHttpServer::Response{200, fixture("watcher.ics"), "text/calendar"});
        Fixture f;
        QVERIFY(f.service.addSource(server.url(QStringLiteral("/gone.ics")).toString()));
        QTRY_VERIFY(!f.service.sourceError(server.url(QStringLiteral("/gone.ics")).toString()).isEmpty());
        QCOMPARE(f.service.authStatus(), CalendarService::AuthStatus::Denied);

        QVERIFY(f.service.addSource(server.url(QStringLiteral("/calendar.ics")).toString()));
        QTRY_COMPARE(f.service.authStatus(), CalendarService::AuthStatus::FullAccess);
        QTRY_COMPARE(f.service.upcoming().size(), 7);
        QCOMPARE(f.service.upcoming().first().calendarTitle, QStringLiteral("Work"));
    }

    // Small files whose rules or zones would keep libical busy for minutes:
    // every refresh of the window ends after a bounded number of libical
    // steps (a document's budget of 100,000 steps compares some 300,000
    // times at most; the first window after a read may also walk COUNT
    // series to their ends, once, out of a budget of their own), the meeting
    // beside them is published, and what is left out is logged once.
    void costlyCalendarsCostBoundedWork_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("logged"); // empty: nothing has to be left out
        QTest::addColumn<bool>("once"); // logged once in all, else once for each copy left out
        QTest::addColumn<int>("firstRefresh"); // comparisons the read and its first refreshes may take

        QTest::newRow("every other second of July")
            << calendarWith(series(20, "FREQ=SECONDLY;INTERVAL=2;BYMONTH=7") + meeting())
            << u"skipped event.*costly-0\\b.*its rule needs more than"_s << true << 500000;
        QTest::newRow("every fourth second of July: two series fit the budget")
            << calendarWith(series(40, "FREQ=SECONDLY;INTERVAL=4;BYMONTH=7") + meeting())
            << u"skipped event.*costly-2\\b.*the calendar's rules need more than"_s << true << 500000;
        QTest::newRow("the first half of every minute")
            << calendarWith(series(10, "FREQ=MINUTELY;BYSECOND=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,"
                                       "23,24,25,26,27,28,29") + meeting())
            << u"skipped event.*costly-9\\b.*its rule needs more than"_s << true << 500000;
        QTest::newRow("a zone of 3000 observances")
            << calendarWith(crowdedZone(3000) + meeting("Crowded")) << u"time zone Crowded has more than"_s << true << 500000;
        QTest::newRow("a zone of 900 observances since 1601")
            << calendarWith(crowdedZone(900) + meeting("Crowded")) << u"time zone Crowded needs more than"_s << true << 500000;
        QTest::newRow("1000 zones each read from 1800 to 2500")
            << calendarWith(zonesReadForCenturies(1000) + meeting()) << u"time zone Z500 and the calendar's other zones need more"_s << true << 500000;
        QTest::newRow("1000 copies of one zone, each a little different, each read from 1800 to 2500")
            << copiesReadForCenturies(1000, false) + calendarWith(meeting())
            << u"time zone Z0 and the calendar's other zones need more"_s << false << 500000;
        QTest::newRow("1000 identical copies of one zone, each read from 1800 to 2500")
            << copiesReadForCenturies(1000, true) + calendarWith(meeting()) << QString() << false << 500000;
        QTest::newRow("one event with 5000 rules with lists")
            << calendarWith(manyRules(5000) + meeting()) << u"skipped event.*many-rules.*the calendar's rules need more than"_s
            << true << 500000;
        QTest::newRow("2000 BYSETPOS series")
            << calendarWith(series(2000, "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1") + meeting()) << QString() << false << 500000;
        // The first window walks each COUNT series to its end, once: here
        // every walk runs out of steps, until the document's share for such
        // walks is spent; later windows walk them as before, and skip them.
        QTest::newRow("series counting 40000 seconds of July from January")
            << calendarWith(series(40, "FREQ=SECONDLY;BYMONTH=7;COUNT=40000") + meeting())
            << u"skipped event.*costly-0\\b.*its rule needs more than"_s << true << 1500000;
    }

    void costlyCalendarsCostBoundedWork()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, logged);
        QFETCH(bool, once);
        QFETCH(int, firstRefresh);
        const LogLines log = LogLines::all();
        Fixture f;
        const QString path = f.dir.filePath(QStringLiteral("costly.ics"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();
        libicalCompares = 0;
        QVERIFY(f.add(path));
        qsizetype loggedAtFirst = 0;
        for (int refresh = 0; refresh < 2; ++refresh) {
            if (refresh > 0)
                libicalCompares = 0;
            QVERIFY(f.refresh());
            QCOMPARE_LT(libicalCompares.load(), refresh == 0 ? firstRefresh : 500000);
            QCOMPARE(ids(f.service.upcoming()), QStringList{u"meeting"_s});
            QCOMPARE(f.service.upcoming().first().startDate, kNow.addSecs(3600)); // the zone ignored reads as UTC
            if (refresh == 0)
                loggedAtFirst = log.count(QRegularExpression(logged));
        }
        if (logged.isEmpty())
            return;
        QCOMPARE_GE(loggedAtFirst, 1);
        if (once)
            QCOMPARE(loggedAtFirst, 1);
        QCOMPARE(log.count(QRegularExpression(logged)), loggedAtFirst); // not again at a refresh
    }

    // What a window is charged for its series against what libical really
    // does for them: a turn of its search loop compares two times, and each
    // time it returns costs one more comparison. The charge is never below
    // that work, so that the bound holds, and at most four times it, so that
    // honest calendars are not cut short. MONTHLY and YEARLY rules are
    // charged besides by the time libical takes to expand their months and
    // years, which compares no times (bench_calendar's costly files show
    // that time); for them only the first holds.
    void chargedStepsFollowLibicalsWork_data()
    {
        QTest::addColumn<QByteArray>("start"); // DTSTART, UTC
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<bool>("periods");

        QTest::newRow("finished weekday series") << "20180102T090000"_ba << "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=10"_ba << false;
        QTest::newRow("second weekday of the month")
            << "20190304T090000"_ba << "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=2"_ba << true;
        QTest::newRow("second Monday") << "20190311T090000"_ba << "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=2"_ba << true;
        QTest::newRow("the 15th, 300 times") << "20120115T100000"_ba << "FREQ=MONTHLY;BYMONTHDAY=15;COUNT=300"_ba << true;
        QTest::newRow("the 31st, 40 times") << "20230131T100000"_ba << "FREQ=MONTHLY;BYMONTHDAY=31;COUNT=40"_ba << true;
        QTest::newRow("office hours, 500 of them")
            << "20260401T090000"_ba << "FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,10,11,12,13,14,15,16,17;COUNT=500"_ba
            << false;
        QTest::newRow("three days a week, 200 times")
            << "20250602T090000"_ba << "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=200"_ba << false;
        QTest::newRow("every other Wednesday") << "20240110T090000"_ba << "FREQ=WEEKLY;INTERVAL=2;BYDAY=WE"_ba << false;
        QTest::newRow("daily since 2001") << "20010101T090000"_ba << "FREQ=DAILY"_ba << false;
        QTest::newRow("weekdays") << "20190304T091500"_ba << "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR"_ba << false;
        QTest::newRow("29 February") << "19960229T100000"_ba << "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29"_ba << true;
        QTest::newRow("second Wednesday of June") << "20150610T100000"_ba << "FREQ=YEARLY;BYMONTH=6;BYDAY=2WE"_ba << true;
        QTest::newRow("every fourth second of July") << "20250101T000000"_ba << "FREQ=SECONDLY;INTERVAL=4;BYMONTH=7"_ba << false;
        QTest::newRow("every hour of the last day of leap years")
            << "19000101T090000"_ba << "FREQ=HOURLY;BYYEARDAY=-366"_ba << false;
        QTest::newRow("every minute of 3 o'clock, far COUNT from 1900")
            << "19000101T090000"_ba << "FREQ=MINUTELY;COUNT=2000000000;BYHOUR=3"_ba << false;
    }

    void chargedStepsFollowLibicalsWork()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, rule);
        QFETCH(bool, periods);
        QByteArray events;
        for (int i = 0; i < 2; ++i)
            events += "BEGIN:VEVENT\r\nUID:s" + QByteArray::number(i) + "\r\nDTSTART:" + start + "Z\r\nDURATION:PT30M\r\nRRULE:"
                + rule + "\r\nEND:VEVENT\r\n";
        const std::optional<ICalendarDocument> doc = ICalendarDocument::parse(calendarWith(events));
        QVERIFY(doc);
        libicalCompares = 0;
        qint64 charged = 0;
        doc->eventsBetween(kNow, kNow.addSecs(CalendarService::kLookAheadSeconds), nullptr, &charged);
        const double worked = double(libicalCompares.load()) / 2;
        QVERIFY2(worked > 0, "libical did nothing");
        QVERIFY2(charged >= worked && (periods || charged <= 4 * worked),
                 qPrintable(u"charged %1 steps for %2"_s.arg(charged).arg(worked)));
    }

    // Series that have run for years, as calendar programs export "ends
    // after N times": the first window that meets one walks it to its end
    // once; later windows pay for what it still does, a finished series
    // nothing, a running one the stretch around the window.
    void aSeriesCostsWhatItStillDoes_data()
    {
        QTest::addColumn<QByteArray>("start"); // DTSTART, UTC
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<bool>("meetsToday");

        QTest::newRow("every Tuesday, 250 times, ended in 2014")
            << "20090602T070000"_ba << "FREQ=WEEKLY;COUNT=250;BYDAY=TU"_ba << false;
        QTest::newRow("every Wednesday, 600 times, from 2016")
            << "20160106T070000"_ba << "FREQ=WEEKLY;COUNT=600;BYDAY=WE"_ba << true;
        QTest::newRow("every weekday, 2,900 times, ended in 2026")
            << "20150105T070000"_ba << "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=2900"_ba << false;
        QTest::newRow("week 24, on Wednesday, 30 times")
            << "20100616T070000"_ba << "FREQ=YEARLY;BYWEEKNO=24;BYDAY=WE;COUNT=30"_ba << true;
        QTest::newRow("the last weekday of the month, 200 times, to August 2026")
            << "20100129T070000"_ba << "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=200"_ba << false;
    }

    void aSeriesCostsWhatItStillDoes()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, rule);
        QFETCH(bool, meetsToday);
        const QByteArray meeting = "BEGIN:VEVENT\r\nUID:s\r\nDTSTART:" + start + "Z\r\nDURATION:PT30M\r\nRRULE:" + rule
            + "\r\nEND:VEVENT\r\n";
        const std::optional<ICalendarDocument> doc = ICalendarDocument::parse(calendarWith(meeting));
        QVERIFY(doc);
        const QDateTime morning = kNow.addSecs(-6 * 3600); // the meetings are at 07:00

        libicalCompares = 0;
        qint64 charged = 0;
        const qsizetype first = doc->eventsBetween(morning, morning.addSecs(CalendarService::kLookAheadSeconds), nullptr, &charged).size();
        QCOMPARE(first, meetsToday ? 1 : 0);
        QCOMPARE_GE(double(charged), double(libicalCompares.load()) / 2); // its history, once
        for (int day = 0; day < 3; ++day) {
            const QDateTime from = kNow.addDays(day);
            libicalCompares = 0;
            qint64 later = 0;
            doc->eventsBetween(from, from.addSecs(CalendarService::kLookAheadSeconds), nullptr, &later);
            QCOMPARE_LE(libicalCompares.load(), 200);
            QCOMPARE_LE(later, 150);
        }
    }

    // A work calendar exported whole, years of history (13 MB), as a file
    // and as a subscription: each meeting known to be this week is offered
    // shortly before it starts, at the time and for the length dateutil
    // gives (tests/platform/calendar_reference.py).
    void everyMeetingOfALargeWorkCalendarIsOffered_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("remote");
        QTest::newRow("exported by Google, subscribed to") << u"google"_s << true;
        QTest::newRow("exported by Outlook, as a file") << u"outlook"_s << false;
    }

    void everyMeetingOfALargeWorkCalendarIsOffered()
    {
        QFETCH(QString, style);
        QFETCH(bool, remote);
        Fixture f;
        const QDateTime weekStart(kNow.date(), QTime(0, 0), Qt::UTC);
        const WorkCalendar calendar = workCalendar(f.dir.path(), style, weekStart.date(), 13);
        QVERIFY2(calendar.written.failure.isEmpty(), qPrintable(calendar.written.failure));
        QCOMPARE_GT(calendar.written.calendar.size(), 12'000'000);
        auto now = std::make_shared<QDateTime>(weekStart);
        f.service.setClock([now] { return *now; });
        TestHttpServer server;
        server.respond("GET", "/work.ics", TestHttpServer::Response{200, calendar.written.calendar, "text/calendar"});
        const QString location = remote ? server.url(u"/work.ics"_s).toString() : calendar.written.path;
        QVERIFY(f.add(location));
        QCOMPARE(f.service.sourceError(location), QString());

        QStringList missed;
        for (const auto &[id, start, end] : calendar.known) {
            *now = start.addSecs(-60);
            QVERIFY(f.refresh());
            const QList<UpcomingMeeting> upcoming = f.service.upcoming();
            const auto offered = std::find_if(upcoming.cbegin(), upcoming.cend(), [&](const UpcomingMeeting &m) { return m.id == id; });
            if (offered == upcoming.cend() || offered->startDate != start || offered->endDate != end)
                missed.append(u"%1 %2-%3"_s.arg(id, start.toString(Qt::ISODate), end.toString(Qt::ISODate)));
        }
        QVERIFY2(missed.isEmpty(), qPrintable(u"%1 of %2 known meetings not offered as dateutil gives them:\n  %3"_s
                                                  .arg(missed.size())
                                                  .arg(calendar.known.size())
                                                  .arg(missed.join(u"\n  "_s))));
        QCOMPARE_GE(calendar.known.size(), 20);
        QCOMPARE(f.service.sourceError(location), QString());
    }

    void oneCalendarAddedTwiceListsEachMeetingOnce()
    {
        Fixture f;
        QVERIFY(f.add(f.copyOf("watcher.ics")));
        const QString second = f.dir.filePath(QStringLiteral("copy.ics"));
        QVERIFY(QFile::copy(fixturePath("watcher.ics"), second));
        QVERIFY(f.add(second));
        QVERIFY(f.refresh());
        QCOMPARE(f.service.upcoming().size(), 7);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestCalendarService)
#include "TestCalendarService.moc"
