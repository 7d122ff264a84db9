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
#include <mutex>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define BREVICANTO_LEAK_CHECK 1
#endif

#include <pulse/pulseaudio.h>

#include "platform/PulseCapture.h"
#include "platform/PulseStreamTaps.h"
#include "support/LogLines.h"
#include "support/MonitorRecorder.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/TestServices.h"
#include "support/ToneAnalysis.h"

using TestPulse::pactl;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
const char *kStreamsChildFlag = "--play-streams";
// What the program's own playback plays: no player's tone is within 400 Hz of it.
constexpr double kOwnFrequency = 3100.0;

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

// The program's own playback: a tone played from the test process itself,
// which the taps must never record. An output where it plays is recorded
// stream by stream. Plays from construction until destruction.
class OwnPlayback {
public:
    OwnPlayback(const char *sink, double frequency)
        : m_frequency(frequency)
    {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "own playback");
        pa_threaded_mainloop_start(m_loop);
        pa_threaded_mainloop_lock(m_loop);
        pa_context_set_state_callback(m_context, &OwnPlayback::signal, m_loop);
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            pa_threaded_mainloop_wait(m_loop);
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(kRate), 1};
            m_stream = pa_stream_new(m_context, "own playback", &spec, nullptr);
            pa_stream_set_state_callback(m_stream, [](pa_stream *, void *self) { signal(nullptr, static_cast<OwnPlayback *>(self)->m_loop); }, this);
            pa_stream_set_write_callback(m_stream, &OwnPlayback::write, this);
            pa_stream_connect_playback(m_stream, sink, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
            while (pa_stream_get_state(m_stream) != PA_STREAM_READY && PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
                pa_threaded_mainloop_wait(m_loop);
        }
        pa_threaded_mainloop_unlock(m_loop);
    }
    ~OwnPlayback()
    {
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
    OwnPlayback(const OwnPlayback &) = delete;
    OwnPlayback &operator=(const OwnPlayback &) = delete;

    bool playing() const { return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY; }

private:
    static void signal(pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); }
    static void write(pa_stream *s, size_t bytes, void *userdata)
    {
        auto *self = static_cast<OwnPlayback *>(userdata);
        void *buffer = nullptr;
        if (pa_stream_begin_write(s, &buffer, &bytes) < 0 || !buffer)
            return;
        auto *samples = static_cast<float *>(buffer);
        for (size_t i = 0; i < bytes / sizeof(float); ++i, ++self->m_played)
            samples[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * self->m_frequency * double(self->m_played) / kRate));
        pa_stream_write(s, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    const double m_frequency;
    int64_t m_played = 0;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
};

// How a stream arrives: how much, how loud, and how far its delivery fell
// behind the pace it plays at (the longest wait for audio that had played);
// and, when kept, what it holds (its first channel). Written on the capture
// thread, read by the test.
struct Arrival {
    std::atomic<int64_t> frames{0};
    std::atomic<float> peak{0.0f};
    std::atomic<int64_t> firstNs{-1};
    std::atomic<int64_t> worstLagNs{0};
    bool keep = false;
    mutable std::mutex mutex;
    std::vector<float> heard;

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
        if (keep) {
            const std::lock_guard lock(mutex);
            for (int i = 0; i < frames; ++i)
                heard.push_back(samples ? samples[i * channels] : 0.0f);
        }
    }
    double worstLagSeconds() const { return double(worstLagNs.load()) / 1e9; }
    int64_t toneFrames(double frequency) const { return toneFramesIn(kept(), frequency); }
    // How many frames of `copy` hold a tone of `frequency` (played at 0.3),
    // told to a millisecond: its amplitude over each 2 ms around a frame, at
    // half the tone's or more.
    static int64_t toneFramesIn(const std::vector<float> &copy, double frequency)
    {
        constexpr size_t kWindow = kRate / 500;
        const double step = 2.0 * std::numbers::pi * frequency / kRate;
        std::vector<double> re(copy.size() + 1, 0.0);
        std::vector<double> im(copy.size() + 1, 0.0);
        for (size_t i = 0; i < copy.size(); ++i) {
            re[i + 1] = re[i] + copy[i] * std::cos(step * double(i));
            im[i + 1] = im[i] + copy[i] * std::sin(step * double(i));
        }
        int64_t frames = 0;
        for (size_t end = kWindow; end <= copy.size(); ++end) {
            const double amplitude = 2.0 * std::hypot(re[end] - re[end - kWindow], im[end] - im[end - kWindow]) / double(kWindow);
            frames += amplitude >= 0.15 ? 1 : 0;
        }
        return frames;
    }
    // Where a tone of `frequency` (played at 0.3) sounds in what was kept.
    ToneAnalysis::Presence presence(double frequency) const { return ToneAnalysis::presence(kept(), kRate, frequency, 0.3f); }
    // A copy, looked at while the capture goes on adding to it.
    std::vector<float> kept() const
    {
        const std::lock_guard lock(mutex);
        return heard;
    }
};

struct Collector {
    std::array<Arrival, PulseStreamTaps::kMaxStreams> slots;
    std::atomic<int> opened{0};
    std::atomic<int> lastOpened{-1};
    std::atomic<int> gone{0};

    // Keeping what each slot delivers, to look for tones in it.
    explicit Collector(bool keep = false)
    {
        for (Arrival &slot : slots)
            slot.keep = keep;
    }

    PulseStreamTaps::Handlers handlers()
    {
        PulseStreamTaps::Handlers h;
        h.data = [this](int slot, const float *samples, int frames, bool) { slots[size_t(slot)].add(samples, frames, 2); };
        h.opened = [this](int slot) {
            lastOpened.store(slot);
            opened.fetch_add(1);
        };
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
    // How long a tone sounds, over every slot.
    double toneSeconds(double frequency) const
    {
        double seconds = 0.0;
        for (const Arrival &slot : slots)
            seconds += slot.presence(frequency).seconds;
        return seconds;
    }
};

} // namespace


// The taps (each output whole, or its streams apart) against the test sound
// servers: every stream arrives as it plays, each sound once, an output
// changing how it is recorded hears each moment once, streams left out are
// looked at again, and a stop leaves nothing of the capture behind.
class TestPulseStreamTaps : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_players;
    QStringList m_modules;

    // A player as media programs play: paplay with a 100 ms buffer.
    QProcess *play(const QString &sink, double frequency, double seconds = 60.0, float amplitude = 0.3f)
    {
        const QString wav = m_dir.filePath(QStringLiteral("tone%1-%2.wav").arg(frequency).arg(seconds));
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
    // (the capture places each block by when it arrives), whether each output
    // is recorded whole or, where the program's own playback plays too,
    // stream by stream (which leaves that playback out).
    void everyStreamOnAnOutputArrivesAsItPlays_data()
    {
        QTest::addColumn<bool>("ownPlaybackThere");
        QTest::addColumn<int>("slots");
        QTest::newRow("each output recorded whole") << false << 2;
        QTest::newRow("each stream recorded apart, beside the program's own playback") << true << 4;
    }
    void everyStreamOnAnOutputArrivesAsItPlays()
    {
        QFETCH(bool, ownPlaybackThere);
        QFETCH(int, slots);
        const char *outputs[] = {TestServices::kDefaultSink, TestServices::kSecondSink};
        const std::array<double, 4> tones = {500.0, 1100.0, 1700.0, 2300.0};
        std::vector<std::unique_ptr<OwnPlayback>> own;
        for (const char *output : outputs)
            if (ownPlaybackThere) {
                own.push_back(std::make_unique<OwnPlayback>(output, kOwnFrequency));
                QVERIFY(own.back()->playing());
            }
        for (size_t i = 0; i < tones.size(); ++i)
            play(QLatin1String(outputs[i / 2]), tones[i]);
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputCount(), int(tones.size() + own.size()), 20000);
        std::array<Arrival, 2> monitors;
        std::array<std::unique_ptr<PulseCapture>, 2> references;
        for (size_t i = 0; i < 2; ++i) {
            references[i] = std::make_unique<PulseCapture>();
            QCOMPARE(references[i]->connect(), 0);
            const QString monitor = references[i]->monitorOfSink(QLatin1String(outputs[i]));
            QCOMPARE(references[i]->startRecording(monitor, kRate, 2, 512, [&monitors, i](const float *samples, int frames, bool) {
                monitors[i].add(samples, frames, 2);
            }), 0);
        }
        Collector taps(true);
        PulseStreamTaps capture;
        QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
        const auto loud = [](const Arrival &a) { return a.peak.load() > 0.1f; };
        // Eight seconds of every slot that plays, and of both monitors.
        QTRY_VERIFY_WITH_TIMEOUT(taps.loudSlots() == slots && std::all_of(taps.slots.begin(), taps.slots.end(), [&](const Arrival &a) {
                                     return !loud(a) || a.frames.load() >= 8 * kRate;
                                 }), 60000);
        capture.stop();
        for (auto &reference : references)
            reference->stopRecording();
        const double monitorLag = std::max(monitors[0].worstLagSeconds(), monitors[1].worstLagSeconds());
        for (int slot = 0; slot < PulseStreamTaps::kMaxStreams; ++slot) {
            const Arrival &arrival = taps.slots[size_t(slot)];
            if (!loud(arrival))
                continue;
            const double lag = arrival.worstLagSeconds();
            // The mix waits a second for a late stream: half of that on top of
            // what the monitors' recorder waited (a loaded machine delays both).
            QVERIFY2(lag <= monitorLag + 0.5,
                     qPrintable(QStringLiteral("slot %1 fell %2 s behind its pace, the monitors %3 s").arg(slot).arg(lag).arg(monitorLag)));
            // Each slot holds its output's players, or one player, all along.
            const auto held = std::count_if(tones.begin(), tones.end(), [&](double tone) {
                return arrival.presence(tone).seconds >= 7.5;
            });
            QVERIFY2(held == 4 / slots, qPrintable(QStringLiteral("slot %1 holds %2 tones").arg(slot).arg(held)));
        }
        // Each tone in one slot, and the program's own playback in none.
        for (double tone : tones) {
            const auto holding = std::count_if(taps.slots.begin(), taps.slots.end(), [tone](const Arrival &a) {
                return a.presence(tone).seconds > 0.0;
            });
            QVERIFY2(holding == 1, qPrintable(QStringLiteral("%1 Hz in %2 slots").arg(tone).arg(holding)));
        }
        QCOMPARE(taps.toneSeconds(kOwnFrequency), 0.0);
    }

    // A stream that plays what other streams play (out of a virtual output
    // into a real one) is left out, and the stream it carries is recorded
    // where it plays: each sound once. Every other output is recorded whole,
    // idle or not; one where only a carrier plays records nothing.
    void eachSoundOnce_data()
    {
        QTest::addColumn<QStringList>("module");
        QTest::addColumn<QString>("playInto");
        QTest::addColumn<int>("recorded");
        QTest::newRow("a remapped output") << QStringList{QStringLiteral("module-remap-sink"), QStringLiteral("sink_name=remapped"),
                                                          QStringLiteral("master=test_out")}
                                           << "remapped" << 2; // and test_out2
        QTest::newRow("a loopback from one output's monitor into another")
            << QStringList{QStringLiteral("module-loopback"), QStringLiteral("source=test_out.monitor"), QStringLiteral("sink=test_out2")}
            << "test_out" << 1;
        QTest::newRow("a combined output over two outputs")
            << QStringList{QStringLiteral("module-combine-sink"), QStringLiteral("sink_name=combined"),
                           QStringLiteral("slaves=test_out,test_out2")}
            << "combined" << 1;
    }
    void eachSoundOnce()
    {
        QFETCH(QStringList, module);
        QFETCH(QString, playInto);
        QFETCH(int, recorded);
        QVERIFY(loadModule(module));
        QTRY_VERIFY_WITH_TIMEOUT(sinkInputCount() >= 1, 20000);
        const int carriers = sinkInputCount();
        play(playInto, 700.0);
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputCount(), carriers + 1, 20000);
        Collector taps;
        PulseStreamTaps capture;
        QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
        // Everything playing at the start is recorded at once: by the time one
        // slot has delivered a second, a recorded carrier would have opened and delivered too.
        const auto deliveredASecond = [&] {
            return std::any_of(taps.slots.begin(), taps.slots.end(), [](const Arrival &a) { return a.frames.load() >= kRate; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(deliveredASecond() && taps.loudSlots() >= 1, 20000);
        capture.stop();
        QCOMPARE(taps.opened.load(), recorded);
        QCOMPARE(taps.loudSlots(), 1);
    }

    // The program's own playback starts on an output where a player plays,
    // then ends: the output is recorded stream by stream, then whole again,
    // and the player is heard all along, each moment once (its tone, over
    // every slot, as long as a recorder of the output beside it heard it: a
    // starved player's holes are in both).
    void anOutputChangingHowItIsRecordedHearsEachMomentOnce()
    {
        constexpr double kTone = 900.0;
        constexpr double kSeconds = 10.0;
        MonitorRecorder reference({QLatin1String(TestServices::kDefaultSink)});
        QString why;
        QVERIFY2(reference.waitUntilRecording(20000, &why), qPrintable(why));
        const auto recordedFrom = Clock::now();
        Collector taps(true);
        PulseStreamTaps capture;
        QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
        // Both outputs recorded whole, and delivering, before the player starts.
        QTRY_VERIFY_WITH_TIMEOUT(taps.opened.load() == 2 && std::count_if(taps.slots.begin(), taps.slots.end(), [](const Arrival &a) {
                                     return a.frames.load() >= kRate / 10;
                                 }) == 2, 20000);
        QProcess *player = play(QLatin1String(TestServices::kDefaultSink), kTone, kSeconds);
        QTRY_VERIFY_WITH_TIMEOUT(taps.toneSeconds(kTone) >= 1.0, 20000);
        int opened = taps.opened.load();
        auto own = std::make_unique<OwnPlayback>(TestServices::kDefaultSink, kOwnFrequency);
        QVERIFY(own->playing());
        // The player's stream heard on a slot of its own: the change is done.
        QTRY_VERIFY_WITH_TIMEOUT(taps.opened.load() > opened && taps.toneSeconds(kTone) >= 3.0, 20000);
        opened = taps.opened.load();
        own.reset();
        QTRY_VERIFY_WITH_TIMEOUT(taps.opened.load() > opened, 20000);
        QVERIFY2(player->state() != QProcess::NotRunning, "the tone ended before its output was recorded whole again");
        QVERIFY(TestPulse::TonePlayer::played(player, 30000));
        // Half a second past the tone's end delivered, where the output is recorded now.
        const Arrival &last = taps.slots[size_t(taps.lastOpened.load())];
        QTRY_VERIFY_WITH_TIMEOUT(last.presence(kTone).last >= 0.0 && double(last.frames.load()) / kRate >= last.presence(kTone).last + 0.5, 20000);
        capture.stop();
        QVERIFY(reference.waitUntilPast(Clock::now(), 20000));
        reference.stop();
        // Each change may cost or repeat a block at its seam (10 ms), no more.
        int64_t frames = 0;
        for (const Arrival &slot : taps.slots)
            frames += slot.toneFrames(kTone);
        const double heard = double(frames) / kRate;
        const double played = double(Arrival::toneFramesIn(reference.since(QLatin1String(TestServices::kDefaultSink), recordedFrom), kTone)) / kRate;
        QVERIFY2(played > kSeconds - 1.0 && std::abs(heard - played) <= 0.03,
                 qPrintable(QStringLiteral("%1 s of a %2 s tone heard; the output played %3 s of it").arg(heard).arg(kSeconds).arg(played)));
        // The output's monitor, which holds the own playback too, is heard
        // until the player's own record stream delivers: tens of milliseconds
        // of it, never more than a change may last (half a second).
        const double ownHeard = taps.toneSeconds(kOwnFrequency);
        QVERIFY2(ownHeard <= 0.5, qPrintable(QStringLiteral("%1 s of the program's own playback heard").arg(ownHeard)));
    }

    // A stream refused for want of a slot is said once, and recorded once a
    // slot frees. The program's own playback on both outputs has each of
    // their streams recorded apart, a slot each (and no output whole).
    void aStreamRefusedIsRecordedOnceASlotFrees()
    {
        const OwnPlayback ownOnFirst(TestServices::kDefaultSink, kOwnFrequency);
        const OwnPlayback ownOnSecond(TestServices::kSecondSink, kOwnFrequency);
        QVERIFY(ownOnFirst.playing() && ownOnSecond.playing());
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
        QTRY_COMPARE_WITH_TIMEOUT(sinkInputCount(), streams + 2, 30000);
        // Only the child's streams: a test beside this one may play on the same server.
        const LogLines refusals = LogLines::containing(QStringLiteral("Cannot record streams ;"));
        Collector taps;
        PulseStreamTaps capture;
        QCOMPARE(capture.start(kRate, 2, 512, taps.handlers()), 0);
        // At least: a record stream that ends at once on a busy server is opened again.
        QTRY_VERIFY_WITH_TIMEOUT(taps.opened.load() >= PulseStreamTaps::kMaxStreams, 30000);
        QTRY_COMPARE(refusals.lines().size(), 1);
        QVERIFY2(refusals.lines().constFirst().contains(QStringLiteral("leaving it out: as many streams")), qPrintable(refusals.lines().constFirst()));
        // Every stream changes (its volume): the refusal is not said again.
        QString listing;
        QVERIFY(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &listing));
        for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY(pactl({QStringLiteral("set-sink-input-volume"), line.section(QLatin1Char('\t'), 0, 0), QStringLiteral("90%")}));
        // The child's first stream, recorded (the last one listed is refused),
        // ends. (The outputs' own record streams, opened at the start before
        // it was known that each output is recorded stream by stream, went already.)
        const int goneBefore = taps.gone.load();
        const int openedBefore = taps.opened.load();
        child.write("\n");
        QVERIFY(child.waitForBytesWritten());
        QTRY_VERIFY2_WITH_TIMEOUT(taps.gone.load() > goneBefore && taps.opened.load() > openedBefore,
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
