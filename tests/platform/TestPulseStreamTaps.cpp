#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define BREVICANTO_LEAK_CHECK 1
#endif

#include <pulse/pulseaudio.h>

#include "platform/PulseCapture.h"
#include "platform/PulseStreamTaps.h"
#include "support/LogLines.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/TestServices.h"

using TestPulse::pactl;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
const char *kStreamsChildFlag = "--play-streams";

// Child side of the slot test: a program that plays `count` streams (of
// silence) on one connection, leaving the server's connections to the taps;
// a line on its input ends its first stream. It runs until it is killed.
int playStreams(int count)
{
    pa_threaded_mainloop *loop = pa_threaded_mainloop_new();
    pa_context *context = pa_context_new(pa_threaded_mainloop_get_api(loop), "streams");
    pa_threaded_mainloop_start(loop);
    pa_threaded_mainloop_lock(loop);
    pa_context_set_state_callback(context, [](pa_context *, void *l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(l), 0); }, loop);
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return 1;
        pa_threaded_mainloop_wait(loop);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(kRate), 1};
    pa_stream *first = nullptr;
    for (int i = 0; i < count; ++i) {
        pa_stream *stream = pa_stream_new(context, "silence", &spec, nullptr);
        if (!first)
            first = stream;
        pa_stream_set_write_callback(stream, [](pa_stream *s, size_t bytes, void *) {
            void *buffer = nullptr;
            if (pa_stream_begin_write(s, &buffer, &bytes) == 0 && buffer) {
                std::memset(buffer, 0, bytes);
                pa_stream_write(s, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE);
            }
        }, nullptr);
        pa_stream_connect_playback(stream, i % 2 ? TestServices::kSecondSink : TestServices::kDefaultSink, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    }
    pa_threaded_mainloop_unlock(loop);
    QFile input;
    if (input.open(stdin, QIODevice::ReadOnly) && !input.readLine().isEmpty()) {
        pa_threaded_mainloop_lock(loop);
        pa_stream_disconnect(first);
        pa_threaded_mainloop_unlock(loop);
    }
    for (;;)
        QThread::sleep(60);
}

// How a stream arrives: how much, how loud, and how far its delivery fell
// behind the pace it plays at (the longest wait for audio that had played).
// Written on the capture thread, read by the test.
struct Arrival {
    std::atomic<int64_t> frames{0};
    std::atomic<float> peak{0.0f};
    std::atomic<int64_t> firstNs{-1};
    std::atomic<int64_t> worstLagNs{0};

    void add(const float *samples, int frames, int channels)
    {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        int64_t first = firstNs.load();
        if (first < 0) {
            firstNs.store(now);
            first = now;
        }
        // Behind the pace: now, against when the audio delivered before this block had played out.
        const int64_t lag = now - first - this->frames.load() * 1000000000LL / kRate;
        if (lag > worstLagNs.load())
            worstLagNs.store(lag);
        this->frames.fetch_add(frames);
        float loudest = peak.load();
        for (int i = 0; samples && i < frames * channels; ++i)
            loudest = std::max(loudest, std::abs(samples[i]));
        peak.store(loudest);
    }
    double worstLagSeconds() const { return double(worstLagNs.load()) / 1e9; }
};

struct Collector {
    std::array<Arrival, PulseStreamTaps::kMaxStreams> slots;
    std::atomic<int> opened{0};
    std::atomic<int> gone{0};

    PulseStreamTaps::Handlers handlers()
    {
        PulseStreamTaps::Handlers h;
        h.data = [this](int slot, const float *samples, int frames, bool) { slots[size_t(slot)].add(samples, frames, 2); };
        h.opened = [this](int) { opened.fetch_add(1); };
        h.gone = [this](int) { gone.fetch_add(1); };
        h.tick = [] {};
        return h;
    }
    // Slots that delivered a tone (a stream that plays, not silence).
    int loudSlots() const
    {
        int loud = 0;
        for (const Arrival &slot : slots)
            loud += slot.peak.load() > 0.1f ? 1 : 0;
        return loud;
    }
};

} // namespace


// The per-stream taps against the test sound servers: every stream arrives
// as it plays, each sound once, streams left out are looked at again, and a
// stop leaves nothing of the capture behind.
class TestPulseStreamTaps : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_players;
    QStringList m_modules;

    // A player as media programs play: paplay with a 100 ms buffer.
    QProcess *play(const QString &sink, double frequency, double seconds = 60.0, float amplitude = 0.3f)
    {
        const QString wav = m_dir.filePath(QStringLiteral("tone%1.wav").arg(frequency));
        if (!QFileInfo::exists(wav))
            TestAudioFiles::writeWav(wav, TestAudioFiles::sine(frequency, seconds, kRate, amplitude), kRate, 1);
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, QStringLiteral("--latency-msec=100"), wav});
        player->waitForStarted();
        m_players.push_back(std::move(player));
        return m_players.back().get();
    }

    bool loadModule(const QStringList &arguments)
    {
        QString index;
        if (!pactl(QStringList{QStringLiteral("load-module")} + arguments, &index))
            return false;
        m_modules.prepend(index);
        return true;
    }

    static int sinkInputCount()
    {
        QString listing;
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &listing);
        return int(listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_PULSE();
        QVERIFY(m_dir.isValid());
    }

    void cleanup()
    {
        for (auto &player : m_players) {
            player->kill();
            player->waitForFinished();
        }
        m_players.clear();
        for (const QString &module : std::exchange(m_modules, {}))
            pactl({QStringLiteral("unload-module"), module});
    }

    // Two players on each of two outputs: every stream's audio arrives at
    // the pace it plays, as a plain recorder of the output's monitor gets it
    // (the capture places each block by when it arrives).
    void everyStreamOnAnOutputArrivesAsItPlays()
    {
        const QString outputs[] = {QLatin1String(TestServices::kDefaultSink), QLatin1String(TestServices::kSecondSink)};
        play(outputs[0], 500.0);
        play(outputs[0], 1100.0);
        play(outputs[1], 1700.0);
        play(outputs[1], 2300.0);
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputCount(), 4, 20000);
        std::array<Arrival, 2> monitors;
        std::array<std::unique_ptr<PulseCapture>, 2> references;
        for (size_t i = 0; i < 2; ++i) {
            references[i] = std::make_unique<PulseCapture>();
            QCOMPARE(references[i]->connect(), 0);
            const QString monitor = references[i]->monitorOfSink(outputs[i]);
            QCOMPARE(references[i]->startRecording(monitor, kRate, 2, 512, [&monitors, i](const float *samples, int frames, bool) {
                monitors[i].add(samples, frames, 2);
            }), 0);
        }
        Collector taps;
        PulseStreamTaps capture;
        QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
        // Eight seconds of every stream, and of both monitors.
        QTRY_VERIFY_WITH_TIMEOUT(taps.loudSlots() == 4 && std::all_of(taps.slots.begin(), taps.slots.begin() + 4, [](const Arrival &a) {
                                     return a.frames.load() >= 8 * kRate;
                                 }), 60000);
        capture.stop();
        for (auto &reference : references)
            reference->stopRecording();
        const double monitorLag = std::max(monitors[0].worstLagSeconds(), monitors[1].worstLagSeconds());
        for (int slot = 0; slot < 4; ++slot) {
            const double lag = taps.slots[size_t(slot)].worstLagSeconds();
            // The mix waits a second for a late stream: half of that on top of
            // what the monitors' recorder waited (a loaded machine delays both).
            QVERIFY2(lag <= monitorLag + 0.5,
                     qPrintable(QStringLiteral("stream %1 fell %2 s behind its pace, the monitors %3 s").arg(slot).arg(lag).arg(monitorLag)));
        }
    }

    // A stream that plays what other streams play (out of a virtual output
    // into a real one) is left out, and the stream it carries is recorded
    // where it plays: each sound once.
    void eachSoundOnce_data()
    {
        QTest::addColumn<QStringList>("module");
        QTest::addColumn<QString>("playInto");
        QTest::newRow("a remapped output") << QStringList{QStringLiteral("module-remap-sink"), QStringLiteral("sink_name=remapped"),
                                                          QStringLiteral("master=test_out")}
                                           << "remapped";
        QTest::newRow("a loopback from one output's monitor into another")
            << QStringList{QStringLiteral("module-loopback"), QStringLiteral("source=test_out.monitor"), QStringLiteral("sink=test_out2")}
            << "test_out";
        QTest::newRow("a combined output over two outputs")
            << QStringList{QStringLiteral("module-combine-sink"), QStringLiteral("sink_name=combined"),
                           QStringLiteral("slaves=test_out,test_out2")}
            << "combined";
    }
    void eachSoundOnce()
    {
        QFETCH(QStringList, module);
        QFETCH(QString, playInto);
        QVERIFY(loadModule(module));
        QTRY_VERIFY_WITH_TIMEOUT(sinkInputCount() >= 1, 20000);
        const int carriers = sinkInputCount();
        play(playInto, 700.0);
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputCount(), carriers + 1, 20000);
        Collector taps;
        PulseStreamTaps capture;
        QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
        // Every stream playing at the start is tapped at once: by the time one
        // has delivered a second, a tapped carrier would have opened and delivered too.
        const auto deliveredASecond = [&] {
            return std::any_of(taps.slots.begin(), taps.slots.end(), [](const Arrival &a) { return a.frames.load() >= kRate; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(deliveredASecond() && taps.loudSlots() >= 1, 20000);
        capture.stop();
        QCOMPARE(taps.opened.load(), 1);
        QCOMPARE(taps.loudSlots(), 1);
    }

    // A stream refused for want of a slot is said once, and recorded once a
    // slot frees.
    void aStreamRefusedIsRecordedOnceASlotFrees()
    {
        const int streams = PulseStreamTaps::kMaxStreams + 1;
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(TestMain::childArguments({QString::fromLatin1(kStreamsChildFlag), QString::number(streams)}));
        child.start();
        QVERIFY(child.waitForStarted());
        const auto end = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputCount(), streams, 30000);
        // Only the child's streams: a test beside this one may play on the same server.
        const LogLines refusals = LogLines::containing(QStringLiteral("Cannot record streams ;"));
        Collector taps;
        PulseStreamTaps capture;
        QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(taps.opened.load(), PulseStreamTaps::kMaxStreams, 30000);
        QTRY_COMPARE(refusals.lines().size(), 1);
        QVERIFY2(refusals.lines().constFirst().contains(QStringLiteral("leaving it out: as many streams")), qPrintable(refusals.lines().constFirst()));
        // Every stream changes (its volume): the refusal is not said again.
        QString listing;
        QVERIFY(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &listing));
        for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY(pactl({QStringLiteral("set-sink-input-volume"), line.section(QLatin1Char('\t'), 0, 0), QStringLiteral("90%")}));
        // The child's first stream, recorded (the last one listed is refused), ends.
        child.write("\n");
        QVERIFY(child.waitForBytesWritten());
        QTRY_VERIFY2_WITH_TIMEOUT(taps.gone.load() >= 1 && taps.opened.load() == PulseStreamTaps::kMaxStreams + 1,
                                  qPrintable(QStringLiteral("%1 gone, %2 opened").arg(taps.gone.load()).arg(taps.opened.load())), 30000);
        capture.stop();
        QCOMPARE(refusals.lines().size(), 1);
    }

    // Whether the taps still run is asked from another thread (the window's
    // health check) while stops free what the taps ran on.
    void isRunningMeanwhileAStopTouchesNothingFreed()
    {
        PulseStreamTaps capture;
        std::atomic<bool> done{false};
        std::atomic<int> answers{0};
        std::thread asker([&] {
            while (!done.load()) {
                capture.isRunning();
                answers.fetch_add(1);
            }
        });
        for (int round = 0; round < 10; ++round) {
            Collector taps;
            QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
            QVERIFY(capture.isRunning());
            capture.stop();
            QVERIFY(!capture.isRunning());
        }
        done.store(true);
        asker.join();
        QVERIFY(answers.load() > 0);
    }

    // Stops that end the connection while the taps' questions to the server
    // are still unanswered (outputs coming and going all the while) leave
    // nothing of them behind. Run under LeakSanitizer (the test's environment
    // turns it on), which finds what no one holds any more.
    void stopsWhileQueriesArePendingLeaveNothingBehind()
    {
        QProcess churn;
        churn.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("for i in $(seq 60); do "
                                                                                 "m=$(pactl load-module module-null-sink sink_name=churn$i) && "
                                                                                 "pactl unload-module $m; done")});
        QVERIFY(churn.waitForStarted());
        int stops = 0;
        while (churn.state() != QProcess::NotRunning || stops < 20) {
            Collector taps;
            PulseStreamTaps capture;
            QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
            capture.stop();
            QVERIFY(!capture.isRunning());
            ++stops;
            QCoreApplication::processEvents();
        }
        QVERIFY(churn.state() == QProcess::NotRunning || churn.waitForFinished(60000));
        QCOMPARE(churn.exitCode(), 0);
#ifdef BREVICANTO_LEAK_CHECK
        QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#else
        QSKIP("leaks are seen only under LeakSanitizer");
#endif
    }
};

static int runTestPulseStreamTaps(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kStreamsChildFlag) == 0)
        return playStreams(QByteArray(argv[2]).toInt());
    TestPulseStreamTaps test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

BREVICANTO_TEST_CUSTOM_MAIN(TestPulseStreamTaps, runTestPulseStreamTaps)
#include "TestPulseStreamTaps.moc"
