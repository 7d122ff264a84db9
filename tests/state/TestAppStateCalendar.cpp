#include <QFile>
#include <QtTest>

#include "integrations/CalendarService.h"
#include "state/AppState.h"
#include "state/CalendarPrompter.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"
#include "support/UpcomingCallCalendar.h"
#include "support/TestServices.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kTimeout = 15000;

// Lets the test put the state where recording control would.
class SteeredAppState : public AppState {
public:
    using AppState::AppState;
    using AppState::setRecordingState;
};

QString pendingId(const AppState &state)
{
    return state.pendingPrompt() ? state.pendingPrompt()->id : QString();
}

} // namespace

// The application state's side of the calendar: a real watcher over an .ics
// file, the decision, and notifications to a notification server on the test
// session bus.
class TestAppStateCalendar : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    AppSettings *m_settings = nullptr;
    QString m_calendarFile;

    void writeCalendar(const QByteArray &ics)
    {
        QFile file(m_calendarFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ics);
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_settings = &m_home->settings;
        m_calendarFile = m_home->filePath(u"work.ics"_s);
    }

    void offersNotifiesOnceAndForgetsDismissed()
    {
        FakeNotificationServer notifications;
        QVERIFY(notifications.isRegistered());
        writeCalendar(upcomingCallCalendar(30));
        SteeredAppState state(m_home->settings, m_home->defaults);
        QVERIFY(state.calendar().addSource(m_calendarFile));

        QTRY_COMPARE_WITH_TIMEOUT(pendingId(state), u"standup"_s, kTimeout);
        QCOMPARE(state.pendingPrompt()->title, u"Standup"_s);
        QTRY_COMPARE_WITH_TIMEOUT(notifications.notifications().size(), 1, kTimeout);
        const FakeNotificationServer::Notification posted = notifications.notifications().first();
        QCOMPARE(posted.summary, u"Standup"_s);
        QCOMPARE(posted.body, u"Starts in 1 min — record this meeting?"_s);
        QCOMPARE(posted.hints.value(u"x-brevicanto-identifier"_s).toString(), u"pl.calendar.standup"_s);

        // Busy recording: withdrawn. A failed start leaves nothing
        // recording, so it offers the meeting again, without a second notification.
        state.setRecordingState(RecordingState::recording(QDateTime::currentDateTimeUtc()));
        QTRY_COMPARE_WITH_TIMEOUT(state.pendingPrompt(), std::nullopt, kTimeout);
        state.setRecordingState(RecordingState::processing());
        state.setRecordingState(RecordingState::error(u"Microphone permission denied"_s));
        QTRY_COMPARE_WITH_TIMEOUT(pendingId(state), u"standup"_s, kTimeout);

        state.dismissCalendarPrompt(u"standup"_s);
        QCOMPARE(state.pendingPrompt(), std::nullopt);
        state.calendar().refresh();
        QTest::qWait(100);
        QCOMPARE(state.pendingPrompt(), std::nullopt);
        QCOMPARE(notifications.notifications().size(), 1);
    }

    void integrationSwitchAndLeadTime()
    {
        writeCalendar(upcomingCallCalendar(150)); // three minutes, rounded up
        SteeredAppState state(m_home->settings, m_home->defaults);
        QVERIFY(state.calendar().addSource(m_calendarFile));
        // The watcher lists the call, but it is beyond the default lead time.
        QTRY_COMPARE_WITH_TIMEOUT(state.calendar().upcoming().size(), 1, kTimeout);
        QTest::qWait(100);
        QCOMPARE(state.pendingPrompt(), std::nullopt);

        m_settings->setCalendarLeadMinutes(3);
        QTRY_COMPARE_WITH_TIMEOUT(pendingId(state), u"standup"_s, kTimeout);
        m_settings->setCalendarIntegrationEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(state.pendingPrompt(), std::nullopt, kTimeout);
        QVERIFY(state.calendar().upcoming().isEmpty());
        m_settings->setCalendarIntegrationEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(pendingId(state), u"standup"_s, kTimeout);
    }

    // With automatic start the offered meeting is recorded at once, for real,
    // and once stopped it is not offered again.
    void autoStartRecordsTheMeeting()
    {
        REQUIRE_PULSE();
        m_settings->setCalendarAutoStartOnPrompt(true);
        writeCalendar(upcomingCallCalendar(10));
        SteeredAppState state(m_home->settings, m_home->defaults);
        QVERIFY(state.calendar().addSource(m_calendarFile));

        QTRY_COMPARE_WITH_TIMEOUT(state.recordingState().kind, RecordingState::Kind::recording, kTimeout);
        QCOMPARE(state.meetings().size(), 1);
        QCOMPARE(state.meetings().front().calendarEventID, std::optional<QString>(u"standup"_s));
        QCOMPARE(state.meetings().front().title, u"Standup"_s);
        QCOMPARE(state.pendingPrompt(), std::nullopt);

        state.stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.recordingState(), RecordingState::idle(), kTimeout);
        state.calendar().refresh();
        QTest::qWait(200);
        QCOMPARE(state.pendingPrompt(), std::nullopt);
        QCOMPARE(state.meetings().size(), 1);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestAppStateCalendar)
#include "TestAppStateCalendar.moc"
