/*
 * Checks when the prompter offers to record a meeting, when it withdraws the offer and how often
 * it notifies. Most offer checks pass hand-made meetings straight to handleUpcomingMeetings; two
 * tests instead write an .ics file, add it to the calendar service and call observeCalendar, so
 * the offer has to arrive through the watcher. Each test that needs a prompter object builds its
 * own Fixture, so no pending offer or notified id carries over. Tests that count notifications set
 * up the fake server before the fixture, which creates the notifier.
 */
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "integrations/CalendarService.h"
#include "model/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopNotifier.h"
#include "state/CalendarPrompter.h"
#include "support/FakeNotificationServer.h"
#include "support/TestMain.h"

namespace {

// Noon falls on a whole minute, so the next minute is exactly 60 s later; the expected times below
// and the DTSTART of 12:00:30 in an .ics file depend on that.
const QDateTime kNow = QDateTime(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC);

// A negative offset gives a meeting that has already begun. With the fixed length of 1800 s, one
// that began 240 s ago still has 26 minutes to run.
UpcomingMeeting meeting(const QString &id, qint64 startsInSeconds)
{
    UpcomingMeeting m;
    m.id = id;
    m.title = QStringLiteral("Meeting ") + id;
    m.startDate = kNow.addSecs(startsInSeconds);
    m.endDate = m.startDate.addSecs(1800);
    return m;
}

// Turns "no offer" into a null string, so a test can compare one value in both cases; test ids
// must therefore not be empty.
QString prompterPendingId(const CalendarPrompter &p)
{
    return p.pendingPrompt() ? p.pendingPrompt()->id : QString();
}

// Settings, a watcher and the prompter over private files, the clock fixed at kNow.
struct Fixture {
    // Members are built in this order and destroyed in reverse, so each must stay below those its
    // initializer uses: defaults takes its path from dir, and prompter is given calendar, settings
    // and notifier.
    QTemporaryDir dir;
    DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    AppSettings settings{defaults, KeychainStore(), QProcessEnvironment()};
    CalendarService calendar{CalendarSettings(defaults)};
    DesktopNotifier notifier;
    CalendarPrompter prompter{calendar, settings, notifier};
    // Ids handed to the start-recording callback, in call order. The callback records nothing and
    // reports nothing back, so a test has to call meetingRecordingStarted itself.
    QList<QString> started;

    Fixture()
    {
        // The service and the prompter hold separate clocks. A test that moves time and also reads
        // from the calendar has to replace both, or the two would disagree about what is upcoming.
        calendar.setClock([] { return kNow; });
        prompter.setClock([] { return kNow; });
        // The callback captures this, so the fixture must stay at one address for as long as the
        // prompter may call it.
        prompter.setStartRecording([this](const UpcomingMeeting &m) { started.append(m.id); });
    }
};

} // namespace

class TestCalendarPrompter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offerFollowsLeadTimeAndState_data()
    {
        // startsIn is in seconds from kNow but lead is in minutes; free says whether the recorder
        // is idle.
        QTest::addColumn<qint64>("startsIn");
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("free");
        QTest::addColumn<bool>("offered");
        // The bound is inclusive: with a lead of 1 minute, 61 s is too early and 60 s is offered.
        // The qint64 casts are needed because QtTest checks each streamed value against its
        // column's type.
        QTest::newRow("61 s with 1 minute lead") << qint64(61) << qint64(1) << true << true << false;
        QTest::newRow("60 s with 1 minute lead") << qint64(60) << qint64(1) << true << true << true;
        QTest::newRow("began 4 minutes ago") << qint64(-240) << qint64(1) << true << true << true;
        QTest::newRow("10 minutes with 10 minute lead") << qint64(600) << qint64(10) << true << true << true;
        // This row and the next start in 30 s, well within the lead time, and each turns off one
        // flag, so only that flag can hold the offer back.
        QTest::newRow("recorder busy") << qint64(30) << qint64(1) << true << false << false;
        QTest::newRow("integration off") << qint64(30) << qint64(1) << false << true << false;
    }

    void offerFollowsLeadTimeAndState()
    {
        QFETCH(qint64, startsIn);
        QFETCH(qint64, lead);
        QFETCH(bool, enabled);
        QFETCH(bool, free);
        QFETCH(bool, offered);
        Fixture f;
        f.prompter.handleUpcomingMeetings({meeting(QStringLiteral("a"), startsIn)}, lead, enabled, free);
        QCOMPARE(prompterPendingId(f.prompter), offered ? QStringLiteral("a") : QString());
        // A meeting that was held back must not count as notified either, or its notification
        // could be missing once it is really offered.
        QCOMPARE(f.prompter.notifiedEventIDs().contains(QStringLiteral("a")), offered);
    }

    // The decision runs again when the next meeting comes within the lead
    // time, or at the next start of a minute when that is sooner.
    void nextDecisionByTheClock_data()
    {
        QTest::addColumn<qint64>("now");      // seconds after kNow (12:00:00)
        QTest::addColumn<qint64>("startsAt"); // seconds after kNow; 0 for no meeting
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<qint64>("next"); // seconds after kNow
        QTest::newRow("no meeting: the next minute") << qint64(0) << qint64(0) << qint64(1) << qint64(60);
        // The start at 90 s less the lead of 60 s gives 30 s, which comes before the minute at 60
        // s. In the next row 150 - 60 = 90 comes after it, so the minute wins.
        QTest::newRow("due before the next minute") << qint64(0) << qint64(90) << qint64(1) << qint64(30);
        QTest::newRow("due after the next minute") << qint64(0) << qint64(150) << qint64(1) << qint64(60);
        QTest::newRow("due at the next minute") << qint64(20) << qint64(120) << qint64(1) << qint64(60);
        // 30 - 60 = -30 is already past, so it cannot be the next time to decide and the coming
        // minute is used.
        QTest::newRow("already due") << qint64(10) << qint64(30) << qint64(1) << qint64(60);
        // The lead is 5 * 60 = 300 s, so the meeting is due at 340 - 300 = 40 s.
        QTest::newRow("five minutes' lead") << qint64(1) << qint64(340) << qint64(5) << qint64(40);
    }

    void nextDecisionByTheClock()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, startsAt);
        QFETCH(qint64, lead);
        QFETCH(qint64, next);
        Fixture f;
        // Replaced before the decision runs, since the next minute is counted from this clock: at
        // 20 s past noon it is at 60 s, not at 80 s.
        f.prompter.setClock([now] { return kNow.addSecs(now); });
        QList<UpcomingMeeting> upcoming;
        if (startsAt != 0)
            upcoming.append(meeting(QStringLiteral("a"), startsAt));
        f.prompter.handleUpcomingMeetings(upcoming, lead, true, true);
        QCOMPARE(f.prompter.nextDecisionAt(), kNow.addSecs(next));
    }

    // With a clock running in real time, the offer appears when the meeting
    // comes within the lead time, between two calendar refreshes, never before.
    void offerAppearsAtTheLeadTime()
    {
        Fixture f;
        const QDateTime start = kNow.addSecs(120);
        const QDateTime due = start.addSecs(-60);
        // Shifts real time so that the clock reads 700 ms before due, here 12:00:59.3 against
        // 12:01:00. That leaves a moment to write the file and start observing while the offer is
        // still early.
        const qint64 shift = QDateTime::currentDateTimeUtc().msecsTo(due.addMSecs(-700));
        const auto clock = [shift] { return QDateTime::currentDateTimeUtc().addMSecs(shift); };
        f.calendar.setClock(clock);
        f.prompter.setClock(clock);
        const QString path = f.dir.filePath(QStringLiteral("soon.ics"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:soon\r\n"
                   "DTSTART:" + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1()
                   + "\r\nDURATION:PT30M\r\nSUMMARY:Soon\r\nLOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\n"
                     "END:VCALENDAR\r\n");
        // Closing flushes the buffered text, so the file is complete when addSource is given its
        // path.
        file.close();
        QDateTime offeredAt;
        // Connected before observing starts, so the first offer cannot be missed. The time is
        // taken inside the signal, as the polling below would notice the offer later than it was
        // made; the isValid test keeps the first time only.
        connect(&f.prompter, &CalendarPrompter::pendingPromptChanged, this, [&] {
            if (f.prompter.pendingPrompt() && !offeredAt.isValid())
                offeredAt = clock();
        });
        QVERIFY(f.calendar.addSource(path));
        f.prompter.observeCalendar();
        // The long timeout only bounds a failure, as polling stops at the first match. The check
        // that the offer was not early is the comparison after it.
        QTRY_COMPARE_WITH_TIMEOUT(prompterPendingId(f.prompter), QStringLiteral("soon"), 30000);
        QVERIFY2(offeredAt >= due, qPrintable(offeredAt.toString(Qt::ISODateWithMs)));
    }

    void notificationTexts()
    {
        // Minutes are rounded up: 30 s gives 1, 61 s gives 2, -30 s gives 0 and -90 s gives -1.
        // Zero and negative counts share the "Starting now" text.
        QCOMPARE(CalendarPrompter::minutesUntilStart(kNow.addSecs(30), kNow), 1);
        QCOMPARE(CalendarPrompter::minutesUntilStart(kNow.addSecs(61), kNow), 2);
        QCOMPARE(CalendarPrompter::minutesUntilStart(kNow.addSecs(-30), kNow), 0);
        QCOMPARE(CalendarPrompter::minutesUntilStart(kNow.addSecs(-90), kNow), -1);
        QCOMPARE(CalendarPrompter::notificationBody(0), QStringLiteral("Starting now — record this meeting?"));
        QCOMPARE(CalendarPrompter::notificationBody(-3), QStringLiteral("Starting now — record this meeting?"));
        QCOMPARE(CalendarPrompter::notificationBody(1), QStringLiteral("Starts in 1 min — record this meeting?"));
        QCOMPARE(CalendarPrompter::notificationBody(12), QStringLiteral("Starts in 12 min — record this meeting?"));
    }

    void eachMeetingIsNotifiedOnceAndDismissalMovesOn()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        Fixture f;
        // Both meetings are within the lead time at once, so the prompter has to pick one, and "b"
        // can only show after "a" is out of the way.
        const QList<UpcomingMeeting> list{meeting(QStringLiteral("a"), 30), meeting(QStringLiteral("b"), 45)};

        f.prompter.handleUpcomingMeetings(list, 1, true, true);
        QCOMPARE(prompterPendingId(f.prompter), QStringLiteral("a"));
        // The notification reaches the server asynchronously, so it is polled for, while the
        // pending offer can be read right after the call.
        QTRY_COMPARE(server.notifications().size(), 1);
        QCOMPARE(server.notifications()[0].summary, QStringLiteral("Meeting a"));
        QCOMPARE(server.notifications()[0].body, QStringLiteral("Starts in 1 min — record this meeting?"));
        QCOMPARE(server.notifications()[0].hints.value(QStringLiteral("x-brevicanto-identifier")).toString(),
                 QStringLiteral("pl.calendar.a"));

        // Offered again with other details: nothing changes, nothing is sent.
        UpcomingMeeting renamed = list[0];
        renamed.title = QStringLiteral("Renamed");
        f.prompter.handleUpcomingMeetings({renamed, list[1]}, 1, true, true);
        QCOMPARE(f.prompter.pendingPrompt()->title, QStringLiteral("Meeting a"));

        // Dismissal clears at once; the next meeting waits for the next decision.
        f.prompter.dismissCalendarPrompt(QStringLiteral("a"));
        QCOMPARE(f.prompter.pendingPrompt(), std::nullopt);
        f.prompter.handleUpcomingMeetings(list, 1, true, true);
        QCOMPARE(prompterPendingId(f.prompter), QStringLiteral("b"));
        QTRY_COMPARE(server.notifications().size(), 2);

        // Withdrawn while something else records, offered again afterwards without a
        // second notification; with automatic start on it is then recorded.
        f.prompter.handleUpcomingMeetings(list, 1, true, false);
        QCOMPARE(f.prompter.pendingPrompt(), std::nullopt);
        f.settings.setCalendarAutoStartOnPrompt(true);
        f.prompter.handleUpcomingMeetings(list, 1, true, true);
        QCOMPARE(prompterPendingId(f.prompter), QStringLiteral("b"));
        QCOMPARE(f.started, QList<QString>{QStringLiteral("b")});
        // Polling cannot prove that nothing arrives, so a fixed wait gives a stray third
        // notification time to show up before the count is compared.
        QTest::qWait(200);
        QCOMPARE(server.notifications().size(), 2);

        // Once recorded, a meeting is never offered again.
        f.prompter.meetingRecordingStarted(QStringLiteral("b"));
        QCOMPARE(f.prompter.pendingPrompt(), std::nullopt);
        f.prompter.handleUpcomingMeetings(list, 1, true, true);
        QCOMPARE(f.prompter.pendingPrompt(), std::nullopt);
        // Automatic start is still on here, so a count of one also shows that the recorded meeting
        // was not started a second time.
        QCOMPARE(f.started.size(), 1);
    }

    void watcherAndSettingsDriveTheDecision()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        Fixture f;
        const QString path = f.dir.filePath(QStringLiteral("work.ics"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
                   "DTSTART:20260610T120030Z\r\nDTEND:20260610T121500Z\r\nSUMMARY:Standup\r\n"
                   "LOCATION:https://acme.zoom.us/j/1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();
        QVERIFY(f.calendar.addSource(path));
        // Set before observing begins, and compared right after observeCalendar without waiting:
        // that call itself has to pass the stored settings on to the service.
        f.settings.setCalendarAttendeeThreshold(5);

        f.prompter.observeCalendar();
        QCOMPARE(f.calendar.attendeeThreshold(), 5);
        QTRY_COMPARE(prompterPendingId(f.prompter), QStringLiteral("standup"));
        QTRY_COMPARE(server.notifications().size(), 1);
        QCOMPARE(server.notifications()[0].summary, QStringLiteral("Standup"));
        QVERIFY(f.started.isEmpty());

        // The recorder busy, then free again: withdrawn, then offered again.
        f.prompter.setRecorderFree(false);
        QTRY_COMPARE(f.prompter.pendingPrompt(), std::nullopt);
        f.prompter.setRecorderFree(true);
        QTRY_COMPARE(prompterPendingId(f.prompter), QStringLiteral("standup"));

        // Turning integration off empties the watcher and withdraws the offer.
        f.settings.setCalendarIntegrationEnabled(false);
        // The switch has to reach the service within the setter call, so these two checks do not
        // wait; the prompter's withdrawal may follow later and is polled for.
        QVERIFY(!f.calendar.isEnabled());
        QVERIFY(f.calendar.upcoming().isEmpty());
        QTRY_COMPARE(f.prompter.pendingPrompt(), std::nullopt);
        f.settings.setCalendarIntegrationEnabled(true);
        QTRY_COMPARE(f.calendar.upcoming().size(), 1);
        QTRY_COMPARE(prompterPendingId(f.prompter), QStringLiteral("standup"));

        // A shorter lead time withdraws it (the start is 30 s away: 1 minute).
        f.settings.setCalendarLeadMinutes(0);
        QTRY_COMPARE(f.prompter.pendingPrompt(), std::nullopt);
        // "standup" was offered three times in this test, yet only the first offer sent a
        // notification.
        QCOMPARE(server.notifications().size(), 1);
    }
};

// The test class is defined in this .cpp, so its moc output has to be included after the class for
// the meta-object code to compile.
BREVICANTO_TEST_GUILESS_MAIN(TestCalendarPrompter)
#include "TestCalendarPrompter.moc"
