/*
 * Checks how the application delegate answers a quit in each recording state and that the exit
 * step runs no more than once. Each test sets the state by hand and gives the delegate a save that
 * only stores its completion callback and an exit that only counts. The test then plays the end of
 * the save by calling that callback, or lets the time bound run out first. Settings and state are
 * built anew for each test, over one temporary home.
 */
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppDelegate.h"
#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "state/AppState.h"
#include "DrivenState.h"
#include "support/TestMain.h"

// The quit decision and its bound, over a scripted save; quitting during a
// real recording is covered in TestBrevicantoApp.
class TestAppDelegate : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<DrivenState> m_state;

    static bool sendQuit()
    {
        // Sent directly, not posted, so the return value tells whether the event was handled.
        QEvent quit(QEvent::Quit);
        return QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    }

private Q_SLOTS:
    void init()
    {
        // Comes first so that whatever looks up the XDG data folder while the objects below are
        // built finds the temporary home.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        m_defaults = std::make_unique<DefaultsStore>(m_home.filePath(QStringLiteral("defaults.json")));
        m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
        m_state = std::make_unique<DrivenState>(*m_settings, *m_defaults);
    }

    void cleanup()
    {
        // The reverse of the order in init(): the state is built from the settings and the
        // defaults, so it has to go first.
        m_state.reset();
        m_settings.reset();
        m_defaults.reset();
    }

    void quitsAtOnceUnlessRecordingOrStopping_data()
    {
        QTest::addColumn<RecordingState>("state");
        // Whether the delegate must answer Later and start a save; this holds already while the
        // microphone permission is being asked for.
        QTest::addColumn<bool>("waits");
        QTest::newRow("idle") << RecordingState::idle() << false;
        QTest::newRow("error") << RecordingState::error(QStringLiteral("Microphone permission denied")) << false;
        QTest::newRow("asking for the microphone") << RecordingState::requestingPermission() << true;
        QTest::newRow("recording") << RecordingState::recording(QDateTime::currentDateTimeUtc()) << true;
        QTest::newRow("processing") << RecordingState::processing() << true;
    }

    void quitsAtOnceUnlessRecordingOrStopping()
    {
        QFETCH(RecordingState, state);
        QFETCH(bool, waits);
        m_state->setRecordingState(state);
        int prepared = 0;
        int exited = 0;
        std::function<void()> saved;
        AppDelegate delegate(*m_state, [&](std::function<void()> done) {
            ++prepared;
            // Kept instead of called, so the save stays open until the test ends it.
            saved = std::move(done);
        });
        // Counting instead of ending the application lets the test run on and notice a second
        // exit.
        delegate.setExit([&] { ++exited; });

        QCOMPARE(delegate.applicationShouldTerminate(),
                 waits ? AppDelegate::TerminateReply::Later : AppDelegate::TerminateReply::Now);
        if (!waits) {
            // Gives a save queued on the event loop the chance to start, so that a count of 0
            // means there was none.
            QCoreApplication::processEvents();
            QCOMPARE(prepared, 0);
            return;
        }
        // A second quit while saving changes nothing; the save starts once.
        QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
        // Waits because the save may start from the event loop after the reply; the two quits
        // together must still give 1.
        QTRY_COMPARE(prepared, 1);
        QCOMPARE(exited, 0);
        QVERIFY(delegate.terminationPending());
        // Has to be announced before saved() is called, since the message is logged during that
        // call.
        QTest::ignoreMessage(QtInfoMsg, "Recording saved; quitting");
        saved();
        // No event loop turn lies between, so the exit must run within the completion callback
        // itself.
        QCOMPARE(exited, 1);
        QVERIFY(!delegate.terminationPending());
    }

    void quitEventIsHeldWhileSaving()
    {
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTimeUtc()));
        std::function<void()> saved;
        int exited = 0;
        AppDelegate delegate(*m_state, [&](std::function<void()> done) { saved = std::move(done); });
        delegate.setExit([&] { ++exited; });
        // The application's Quit event is taken and answered later.
        QVERIFY(sendQuit());
        // An empty std::function is false, so this waits until the delegate has handed over its
        // completion.
        QTRY_VERIFY(saved);
        QCOMPARE(exited, 0);
        saved();
        QCOMPARE(exited, 1);
    }

    void aSaveThatNeverEndsIsGivenUp()
    {
        m_state->setRecordingState(RecordingState::processing());
        std::function<void()> late;
        int exited = 0;
        AppDelegate delegate(*m_state, [&](std::function<void()> done) { late = std::move(done); });
        // A short bound keeps the test quick, while the 5000 ms wait below leaves room for a slow
        // machine. The warning expected below names this same number, so the two must change
        // together.
        delegate.setSaveBoundMs(200);
        delegate.setExit([&] { ++exited; });
        QSignalSpy finished(&delegate, &AppDelegate::terminationFinished);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Quitting without waiting longer .* 200 ms")));
        QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::Later);
        QVERIFY(finished.wait(5000));
        // The signal carries false when the bound ran out before the save ended.
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(exited, 1);
        // The save finishing afterwards does not end the application twice.
        late();
        QCOMPARE(exited, 1);
    }
};

BREVICANTO_TEST_MAIN(TestAppDelegate)
#include "TestAppDelegate.moc"
