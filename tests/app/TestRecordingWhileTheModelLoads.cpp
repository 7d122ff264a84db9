#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/DetailHost.h"
#include "platform/WaitingWork.h"
#include "speech/LiveRecognizer.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/ParakeetTranscriptionService.h"
#include "state/AppState.h"
#include "state/ServiceLiveTranscriber.h"
#include "support/LogLines.h"
#include "support/ParakeetOnnxModels.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

using namespace Qt::StringLiterals;

namespace {

// Recorder starts and stops are slow under the sanitizers on a loaded
// two-core machine: bounds are generous, waits end on the event itself.
constexpr int kStepTimeout = 60000;
// Only a run that has gone wrong gets here: the held load is let go, so that
// a window stuck in its paint can end the test instead of hanging it.
constexpr int kHoldBound = 240000;

// The Parakeet engine on the tiny test model, whose load waits until
// `release`: loading the full-size model takes half a minute, and nothing
// cuts it short; every other start that wants the model waits behind it.
class HeldLoadEngine : public ParakeetEngine {
public:
    explicit HeldLoadEngine(const QString &folder) : m_engine(folder) {}

    EngineReply<std::shared_ptr<ParakeetRecognizer>> loadRecognizer(const CancelCheck &cancelled) override
    {
        m_reached = true;
        m_go.acquire();
        m_go.release();
        return m_engine.loadRecognizer(cancelled);
    }

    bool reached() const { return m_reached.load(); }
    bool released() const { return m_released.load(); }
    void release()
    {
        if (!m_released.exchange(true))
            m_go.release();
    }

private:
    ParakeetSherpaEngine m_engine;
    QSemaphore m_go;
    std::atomic_bool m_reached{false};
    std::atomic_bool m_released{false};
};

// Lets the held load go once the test is done, or after kHoldBound.
class Watchdog {
public:
    explicit Watchdog(HeldLoadEngine &engine)
        : m_thread([this, &engine] {
            std::unique_lock lock(m_mutex);
            m_fired = !m_wake.wait_for(lock, std::chrono::milliseconds(kHoldBound), [this] { return m_done; });
            engine.release();
        })
    {
    }
    ~Watchdog() { stand(); }
    // Whether it had to let the load go.
    bool stand()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

// Paints of the widgets in one window.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            ++m_paints;
        return false;
    }

private:
    QWidget *m_window;
    int m_paints = 0;
};

} // namespace

// A first recording right after launch, while the speech model still loads:
// the person starts and stops recordings, more of them than the machine has
// cores, each live transcript waiting for the model meanwhile, while the
// meeting page shows each recording in a large window. Qt paints large
// translucent fills on its global thread pool and waits for them on the GUI
// thread, so a wait for the model must hold none of that pool's threads.
class TestRecordingWhileTheModelLoads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_PULSE();
    }

    void everyStartAndStopIsTakenInOrder_data()
    {
        QTest::addColumn<bool>("startAtOnce");
        QTest::newRow("the next start once the stop is done") << false;
        QTest::newRow("the next start right after the stop") << true;
    }

    void everyStartAndStopIsTakenInOrder()
    {
        QFETCH(bool, startAtOnce);
        PrivateAppHome home;
        const QString folder = home.filePath(u"parakeet"_s);
        const QString models = ParakeetOnnxModels::generate(folder);
        QVERIFY2(models.isEmpty(), qPrintable(models));
        auto engine = std::make_shared<HeldLoadEngine>(folder);
        auto parakeet = std::make_shared<ParakeetTranscriptionService>(engine);
        Watchdog watchdog(*engine);
        const LogLines startsIgnored = LogLines::containing(u"Start ignored"_s);

        AppState state(home.settings, home.defaults);
        state.setLiveTranscriberFactory([parakeet] {
            return std::make_unique<ServiceLiveTranscriber>(LiveRecognizer::fromBatchService(parakeet));
        });
        DetailHost window(state, [](QWidget *) { return std::optional<QUrl>(); });
        window.resize(1600, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintCount painted(&window);
        // The window paints again: the GUI thread got through a paint.
        const auto paintsAgain = [&] {
            const int before = painted.paints();
            window.update();
            return QTest::qWaitFor([&] { return painted.paints() > before; }, kStepTimeout);
        };

        const int recordings = QThread::idealThreadCount() + 2;
        QList<QUuid> recorded;
        for (int i = 0; i < recordings; ++i) {
            if (!startAtOnce)
                QVERIFY(QTest::qWaitFor([&] { return state.recordingState() == RecordingState::idle(); }, kStepTimeout));
            state.startRecording();
            const bool started = QTest::qWaitFor(
                [&] {
                    return state.recordingState().kind == RecordingState::Kind::recording && state.activeMeetingId()
                        && !recorded.contains(*state.activeMeetingId());
                },
                kStepTimeout);
            QVERIFY2(started, qPrintable(u"start %1 of %2 was not taken"_s.arg(i + 1).arg(recordings)));
            recorded << *state.activeMeetingId();
            if (i == 0)
                QVERIFY(QTest::qWaitFor([&] { return engine->reached(); }, kStepTimeout));
            QVERIFY2(paintsAgain(), "the window does not paint while recording");
            state.stopRecording();
            QCOMPARE(state.recordingState(), RecordingState::processing());
            QVERIFY2(paintsAgain(), "the window does not paint while stopping");
        }
        QVERIFY(QTest::qWaitFor([&] { return state.recordingState() == RecordingState::idle(); }, kStepTimeout));

        // All of it while the model still loaded.
        QVERIFY2(!engine->released(), "the model load had to be let go before the starts and stops were taken");
        QCOMPARE(startsIgnored.lines(), QStringList());
        QCOMPARE(recorded.size(), recordings);
        QDateTime previousStart;
        for (const QUuid &id : std::as_const(recorded)) {
            const std::optional<Meeting> meeting = state.meeting(id);
            QVERIFY(meeting && meeting->endedAt && meeting->micAudioURL);
            QVERIFY(!previousStart.isValid() || meeting->startedAt >= previousStart);
            previousStart = meeting->startedAt;
        }
        QVERIFY(!state.liveTranscriptionListening());
        QVERIFY(!watchdog.stand());
        // The waits for the model end with it (the recordings they were for are over).
        WaitingWork::pool().waitForDone();
    }
};

BREVICANTO_TEST_MAIN(TestRecordingWhileTheModelLoads)
#include "TestRecordingWhileTheModelLoads.moc"
