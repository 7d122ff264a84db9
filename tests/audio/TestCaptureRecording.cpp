#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <numbers>
#include <numeric>
#include <sys/resource.h>

#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "platform/AudioDecoder.h"
#include "platform/PulseCapture.h"
#include "platform/PulsePlayback.h"
#include "support/LogLines.h"
#include "support/MonitorRecorder.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/TestServices.h"
#include "support/ToneAnalysis.h"

using TestPulse::pactl;

namespace {

// Three tones together stay clear of full scale.
constexpr float kAmplitude = 0.3f;

// The part of a decoded recording where the tone plays, without its edges.
std::vector<float> toneSection(const std::vector<float> &mono, int rate)
{
    auto loud = [](float s) { return std::abs(s) > 0.1f; };
    const auto first = std::find_if(mono.begin(), mono.end(), loud);
    const auto last = std::find_if(mono.rbegin(), mono.rend(), loud).base();
    const ptrdiff_t trim = rate / 10;
    if (last - first <= 2 * trim)
        return {};
    return std::vector<float>(first + trim, last - trim);
}

using Clock = std::chrono::steady_clock;

// When a tone began against the recording's start, which tells how it is judged.
enum class Began { beforeTheStart, afterTheStart, neverInTheTrack };
struct ExpectedTone {
    double frequency;
    Began began;
    // Begins on an output recorded stream by stream: its start is judged
    // against a record stream of its own that a plain client opened as the
    // stream began, which is all of it any client can hear there.
    bool apart = false;
    // How long its player plays it (a stream that plays throughout: the whole track).
    double seconds = 0.0;
};

bool loud(double level)
{
    return level >= 0.5 * kAmplitude;
}

// The AAC encoder's priming: silence its files begin with, before the
// recording's first frame (a fragmented file keeps it).
constexpr double kEncoderPriming = 1024.0 / 48000.0;
// How soon a stream that plays from before the start is heard in the track:
// its record stream is open before the recording's first moment, so at once
// (three of the tone finder's windows, for where a window falls).
constexpr double kHeardFromWithin = 0.03;

// A tone as found in one track, window by window (10 ms).
struct FoundTone {
    static constexpr double kWindow = 0.01;
    std::vector<double> levels;
    double first = -1.0; // where first heard, in seconds; -1 when never

    FoundTone(const std::vector<float> &mono, double frequency) : levels(ToneAnalysis::amplitudes(mono, 48000, frequency))
    {
        const auto heard = std::find_if(levels.begin(), levels.end(), loud);
        if (heard != levels.end())
            first = double(heard - levels.begin()) * kWindow;
    }
    // How long it sounds between `from` and `to` seconds.
    double seconds(double from = 0.0, double to = 1e9) const
    {
        const auto window = [&](double at) { return levels.begin() + ptrdiff_t(std::min(levels.size(), size_t(std::lround(at / kWindow)))); };
        return double(std::count_if(window(from), window(std::max(from, to)), loud)) * kWindow;
    }
    // Its typical amplitude where it sounds.
    double level() const
    {
        std::vector<double> heard;
        std::copy_if(levels.begin(), levels.end(), std::back_inserter(heard), loud);
        if (heard.empty())
            return 0.0;
        std::nth_element(heard.begin(), heard.begin() + ptrdiff_t(heard.size() / 2), heard.end());
        return heard[heard.size() / 2];
    }
};

double energy(const std::vector<float> &samples)
{
    return std::accumulate(samples.begin(), samples.end(), 0.0, [](double sum, float s) { return sum + double(s) * s; });
}

// The share of `track`'s energy that lies where `played` (noise switched on
// and off), laid over it at its best delay, is silent: a second copy at
// another delay sounds there. Windows of 10 ms; those next to sound are left
// out, where the encoder smears. Each second is laid at its own best delay
// near the whole's, so a stream placed again a little later strays nowhere.
double strayShare(const std::vector<float> &track, const std::vector<float> &played)
{
    const auto windows = [](const std::vector<float> &samples) {
        std::vector<double> out(samples.size() / 480, 0.0);
        for (size_t i = 0; i < out.size() * 480; ++i)
            out[i / 480] += double(samples[i]) * samples[i];
        return out;
    };
    const std::vector<double> heard = windows(track);
    const std::vector<double> source = windows(played);
    if (source.empty())
        return 1.0;
    const auto at = [](const std::vector<double> &levels, ptrdiff_t i) { return i >= 0 && size_t(i) < levels.size() ? levels[size_t(i)] : 0.0; };
    const auto bestDelay = [&](size_t begin, size_t end, ptrdiff_t lowest, ptrdiff_t highest) {
        ptrdiff_t delay = lowest;
        double best = -1.0;
        for (ptrdiff_t lag = lowest; lag <= highest; ++lag) {
            double sum = 0.0;
            for (size_t i = begin; i < end; ++i)
                sum += heard[i] * at(source, ptrdiff_t(i) - lag);
            if (sum > best) {
                best = sum;
                delay = lag;
            }
        }
        return delay;
    };
    // The kept copy may be the forwarded one, a second or so late.
    const ptrdiff_t overall = bestDelay(0, heard.size(), -20, 150);
    const double loudest = *std::max_element(source.begin(), source.end());
    double stray = 0.0;
    for (size_t begin = 0; begin < heard.size(); begin += 100) {
        const size_t end = std::min(heard.size(), begin + 100);
        const ptrdiff_t delay = bestDelay(begin, end, overall - 10, overall + 10);
        for (size_t i = begin; i < end; ++i) {
            bool silent = true;
            for (ptrdiff_t near = -2; near <= 2; ++near)
                silent = silent && at(source, ptrdiff_t(i) - delay + near) < 1e-3 * loudest;
            if (silent)
                stray += heard[i];
        }
    }
    const double total = std::accumulate(heard.begin(), heard.end(), 0.0);
    return total > 0.0 ? stray / total : 0.0;
}

// Plays a sine tone through the program's own playback path, as the player of
// a finished meeting does.
class OwnTone {
public:
    OwnTone(double frequency, float amplitude) : m_step(2.0 * std::numbers::pi * frequency / 48000.0), m_amplitude(amplitude) {}
    int open()
    {
        const int rc = m_playback.open(48000, 1, 4800, [this](float *out, int frames, int64_t) {
            for (int f = 0; f < frames; ++f) {
                out[f] = m_amplitude * float(std::sin(m_phase));
                m_phase += m_step;
            }
            return frames;
        });
        if (rc == 0)
            m_playback.setPaused(false);
        return rc;
    }

private:
    PulsePlayback m_playback;
    double m_phase = 0.0;
    double m_step;
    float m_amplitude;
};

} // namespace

// The recorders against the test PulseAudio server: tones played into null
// sinks come back from their monitors and the remapped virtual microphone.
class TestCaptureRecording : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestPulse::TonePlayer> m_tones;
    std::vector<std::unique_ptr<QProcess>> m_clients;

    // Plays a tone into `sink` through paplay; returns the running player.
    QProcess *play(const char *sink, double frequency, double seconds, const QString &clientName = {})
    {
        if (!m_tones)
            m_tones = std::make_unique<TestPulse::TonePlayer>(m_dir.path());
        return m_tones->play(sink, frequency, seconds, kAmplitude, clientName);
    }

    static bool moveStream(const QString &sinkInput, const char *sink)
    {
        return pactl({QStringLiteral("move-sink-input"), sinkInput, QLatin1String(sink)});
    }

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_PULSE();
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    }

    void cleanup()
    {
        m_tones.reset();
        for (auto &client : m_clients) {
            client->kill();
            client->waitForFinished();
        }
        m_clients.clear();
        pactl({QStringLiteral("set-default-sink"), QLatin1String(TestServices::kDefaultSink)});
        pactl({QStringLiteral("set-default-source"), QLatin1String(TestServices::kMicSource)});
    }

    void systemAudioToneIsRecordedFromTheMonitor()
    {
        SystemAudioRecorder recorder;
        AudioLevelMeter meter(24);
        std::atomic<int> levelCalls{0};
        std::atomic<float> loudestLevel{0.0f};
        recorder.onAudioLevels.set([&](const float *samples, int frames, int channels) {
            meter.process(samples, frames, channels);
            const std::vector<float> levels = meter.levels();
            loudestLevel.store(std::max(loudestLevel.load(), *std::max_element(levels.begin(), levels.end())));
            levelCalls.fetch_add(1);
        });
        int deviceChanges = 0;
        recorder.onDeviceChange = [&] { ++deviceChanges; };
        const QString path = m_dir.filePath(QStringLiteral("tone.system.m4a"));
        const auto error = recorder.startCapture(path);
        QVERIFY2(!error, qPrintable(error ? error->errorDescription() : QString()));

        QProcess *player = play(TestServices::kDefaultSink, 1000.0, 2.0);
        QVERIFY(player->waitForFinished(10000));
        QVERIFY2(loudestLevel.load() > 0.5f, qPrintable(QString::number(loudestLevel.load())));
        // Turning the volume is not a device change.
        QVERIFY(pactl({QStringLiteral("set-sink-volume"), QLatin1String(TestServices::kDefaultSink), QStringLiteral("90%")}));
        QTest::qWait(300);
        QCOMPARE(deviceChanges, 0);
        QVERIFY(pactl({QStringLiteral("set-sink-volume"), QLatin1String(TestServices::kDefaultSink), QStringLiteral("100%")}));

        QCOMPARE(recorder.stopCapture(), std::optional<QString>(path));
        QVERIFY(levelCalls.load() > 0);
        QVERIFY(!recorder.onAudioLevels.isSet());
        const auto info = AudioDecoder::probe(path);
        QVERIFY(info);
        QCOMPARE(info->sampleRate, 48000);
        QCOMPARE(info->channels, 2);
        QVERIFY(ToneAnalysis::boxCount(path, "moof") >= 1);
        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        const std::vector<float> tone = toneSection(decoded.samples, 48000);
        QVERIFY2(tone.size() > 48000, qPrintable(QString::number(tone.size())));
        const double frequency = ToneAnalysis::frequency(tone, 48000);
        QVERIFY2(std::abs(frequency - 1000.0) < 2.0, qPrintable(QString::number(frequency)));
        const double rms = ToneAnalysis::typicalRms(tone);
        QVERIFY2(std::abs(rms - kAmplitude / std::sqrt(2.0)) < 0.05, qPrintable(QString::number(rms)));

        // A second stop finds nothing to stop.
        QCOMPARE(recorder.stopCapture(), std::nullopt);
    }

    void stopWithNothingPlayedMeansNoFile()
    {
        SystemAudioRecorder recorder;
        const QString path = m_dir.filePath(QStringLiteral("quiet.system.m4a"));
        QVERIFY(!recorder.startCapture(path));
        QTest::qWait(500);
        QTest::ignoreMessage(QtWarningMsg, "System audio recording stopped without any frames; nothing was playing through the speakers.");
        QCOMPARE(recorder.stopCapture(), std::nullopt);
        QVERIFY(!QFile::exists(path));
        // The recorder starts cleanly again afterwards.
        QVERIFY(!recorder.startCapture(path));
        QCOMPARE(recorder.stopCapture(), std::nullopt);
    }

    // A recording stopped right after its start, before the sound server's
    // first delivery (which a loaded machine holds back for a second and
    // more), keeps what played then, and still makes no file of silence.
    void aStopRightAfterTheStartKeepsWhatPlays_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("a tone plays") << true;
        QTest::newRow("nothing plays") << false;
    }

    void aStopRightAfterTheStartKeepsWhatPlays()
    {
        QFETCH(bool, playing);
        // A second stream on the same monitor hears when the tone has begun.
        PulseCapture listener;
        QCOMPARE(listener.connect(), 0);
        std::atomic<bool> heard{false};
        if (playing) {
            play(TestServices::kDefaultSink, 1000.0, 60.0);
            const QString monitor = listener.monitorOfSink(QLatin1String(TestServices::kDefaultSink));
            QCOMPARE(listener.startRecording(monitor, 48000, 2, 512, [&](const float *samples, int frames, bool) {
                for (int i = 0; samples && i < frames * 2; ++i)
                    if (std::abs(samples[i]) > 0.1f)
                        heard.store(true);
            }), 0);
            QTRY_VERIFY_WITH_TIMEOUT(heard.load(), 20000);
        }

        // Started as the application starts it: the record streams open while
        // the microphone's permission is asked for.
        SystemAudioRecorder recorder;
        recorder.prepareCapture();
        const QString path = m_dir.filePath(playing ? QStringLiteral("short.system.m4a") : QStringLiteral("short-quiet.system.m4a"));
        QVERIFY(!recorder.startCapture(path));
        if (!playing)
            QTest::ignoreMessage(QtWarningMsg, "System audio recording stopped without any frames; nothing was playing through the speakers.");
        const std::optional<QString> kept = recorder.stopCapture();
        listener.stopRecording();
        if (!playing) {
            QCOMPARE(kept, std::nullopt);
            QVERIFY(!QFile::exists(path));
            return;
        }
        QCOMPARE(kept, std::optional<QString>(path));
        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        const auto loud = std::count_if(decoded.samples.begin(), decoded.samples.end(), [](float s) { return std::abs(s) > 0.6f * kAmplitude; });
        QVERIFY2(loud > 50, qPrintable(QString::number(loud)));
    }

    // Letting a recorder go never waits for the sound server's first delivery
    // (a stop does, to keep what played): with the output suspended a player's
    // sound is not delivered while the recorder lives, and its end does not
    // wait for it.
    void aRecorderLetGoWaitsForNoFirstDelivery()
    {
        const QString sink = QLatin1String(TestServices::kDefaultSink);
        QVERIFY(pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("1")}));
        const auto resume = qScopeGuard([&] { pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("0")}); });
        QProcess *player = play(TestServices::kDefaultSink, 1000.0, 60.0);
        QVERIFY(!TestPulse::sinkInputOf(player->processId()).isEmpty());
        std::atomic<int> sounding{0};
        const LogLines waited = LogLines::containing(QStringLiteral("delivered nothing up to the stop"));
        {
            SystemAudioRecorder recorder;
            recorder.onPCMBuffer.set([&](const PcmBuffer &buffer) {
                for (int i = 0; i < buffer.frames * buffer.channels; ++i)
                    if (buffer.samples[i] != 0.0f) {
                        sounding.fetch_add(1);
                        return;
                    }
            });
            const auto error = recorder.startCapture(m_dir.filePath(QStringLiteral("let-go.system.m4a")));
            QVERIFY2(!error, qPrintable(error ? error->errorDescription() : QString()));
            QTest::ignoreMessage(QtWarningMsg, "System audio recording stopped without any frames; nothing was playing through the speakers.");
        }
        // PipeWire's server resumes a suspended output once a stream plays on it.
        if (!TestServices::onPipeWire())
            QCOMPARE(sounding.load(), 0);
        QCOMPARE(waited.lines(), QStringList());
    }

    // The default output changes mid-recording: the change is reported and
    // the track holds each tone whole and in its place, found by its frequency. Also when the
    // server never sends its change event (PipeWire's server sometimes
    // leaves it out, sending only the sink's change).
    void systemTrackFollowsTheDefaultOutput_data()
    {
        QTest::addColumn<bool>("withoutServerEvents");
        QTest::newRow("the server reports the change") << false;
        QTest::newRow("no server change event comes") << true;
    }
    void systemTrackFollowsTheDefaultOutput()
    {
        QFETCH(bool, withoutServerEvents);
        SystemAudioRecorder recorder;
        if (withoutServerEvents)
            recorder.ignoreServerChangeEventsForTesting();
        int deviceChanges = 0;
        recorder.onDeviceChange = [&] { ++deviceChanges; };
        const QString path = m_dir.filePath(QStringLiteral("switch%1.system.m4a").arg(int(withoutServerEvents)));
        MonitorRecorder reference({QLatin1String(TestServices::kDefaultSink), QLatin1String(TestServices::kSecondSink)});
        QString why;
        QVERIFY2(reference.waitUntilRecording(20000, &why), qPrintable(why));
        QElapsedTimer wallClock;
        wallClock.start();
        const Clock::time_point startedAt = Clock::now();
        QVERIFY(!recorder.startCapture(path, startedAt));
        QCOMPARE(recorder.deviceName(), QStringLiteral("TestOutput"));
        QVERIFY(TestPulse::TonePlayer::played(play(TestServices::kDefaultSink, 1000.0, 4.0), 20000));

        QVERIFY(pactl({QStringLiteral("set-default-sink"), QLatin1String(TestServices::kSecondSink)}));
        QTRY_VERIFY(deviceChanges >= 1);
        QCOMPARE(recorder.deviceName(), QStringLiteral("TestOutput2"));
        QVERIFY(TestPulse::TonePlayer::played(play(TestServices::kSecondSink, 600.0, 4.0), 20000));
        const double seconds = wallClock.elapsed() / 1000.0;
        QCOMPARE(recorder.stopCapture(), std::optional<QString>(path));
        QVERIFY(reference.waitUntilPast(Clock::now() + std::chrono::milliseconds(300), 20000));
        reference.stop();

        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        // No gap was closed up: the file is about as long as the wall-clock time it covered
        // (a heavily loaded test machine delays the null sink, hence the wide margin).
        QVERIFY2(std::abs(decoded.durationSeconds() - seconds) < 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(decoded.durationSeconds()).arg(seconds)));
        judgeAgainstTheOutputs(reference, path, startedAt, {{1000.0, Began::afterTheStart, false, 4.0}, {600.0, Began::afterTheStart, false, 4.0}});
    }

    // Judges each tone of the program's track at `path`, which began at
    // `start`, against what the outputs played, as the recorder beside the
    // program heard it (a stream that begins where the program records
    // stream by stream: as a record stream of that stream alone heard it,
    // which PipeWire links tens of milliseconds after the stream's own): the
    // program may lose at most 50 ms more of a tone
    // than that recorder (a starved player's holes are in both) and holds no
    // more of it than its player played, places a new stream's first moment within 100 ms of the
    // recorder's, hears a stream that plays from before the start to after
    // the stop from the recording's first moments to its end (the decoded
    // track begins with the encoder's priming, which is not the recording's
    // time), and keeps each tone's level within 1 dB.
    static void judgeAgainstTheOutputs(const MonitorRecorder &reference, const QString &path, Clock::time_point start,
                                       const std::vector<ExpectedTone> &tones)
    {
        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        const std::vector<float> played = reference.mixSince(start);
        const std::vector<float> playedApart = reference.streamsSince(start);
        for (const ExpectedTone &tone : tones) {
            const FoundTone track(decoded.samples, tone.frequency);
            const FoundTone outputs(tone.apart ? playedApart : played, tone.frequency);
            // A stream that plays throughout is judged over the track, less
            // the recording's first moments and the encoder's last frames.
            const bool throughout = tone.began == Began::beforeTheStart;
            const double from = throughout ? kEncoderPriming + kHeardFromWithin : 0.0;
            const double to = throughout ? decoded.durationSeconds() - 0.1 : 1e9;
            const double kept = track.seconds(from, to);
            const double heard = outputs.seconds(from, to);
            const double levelDb = 20.0 * std::log10(std::max(track.level(), 1e-9) / std::max(outputs.level(), 1e-9));
            const QString report = QStringLiteral("%1 Hz: the track holds %2 s from %3 s on, the outputs played %4 s from %5 s on; level %6 dB against theirs")
                                       .arg(tone.frequency).arg(kept).arg(track.first).arg(heard).arg(outputs.first).arg(levelDb, 0, 'f', 2);
            qInfo().noquote() << report;
            if (tone.began == Began::neverInTheTrack) {
                QVERIFY2(track.seconds() < 0.05, qPrintable(report));
                continue;
            }
            QVERIFY2(heard > 1.0, qPrintable(QStringLiteral("the outputs hardly played it: ") + report));
            if (throughout)
                QVERIFY2(track.first >= 0.0 && track.first - kEncoderPriming <= kHeardFromWithin, qPrintable(report));
            else
                QVERIFY2(track.first >= 0.0 && std::abs(track.first - kEncoderPriming - outputs.first) <= 0.1, qPrintable(report));
            // Never more than its player played: a second copy of any of it
            // shows. (The recorder beside may miss a moment of it where the
            // server moves it or is busy, never more than the player played.)
            const double length = throughout ? to - from : tone.seconds;
            QVERIFY2(kept >= heard - 0.05 && kept <= std::max(heard, length) + 0.05, qPrintable(report));
            QVERIFY2(std::abs(levelDb) <= 1.0, qPrintable(report));
        }
    }

    // Waits until `frequency` sounds on the monitor of `sink`, as the recorder hears it.
    static bool sounding(const MonitorRecorder &reference, const char *sink, double frequency, int waitMs = 20000)
    {
        QDeadlineTimer deadline(waitMs);
        do {
            const auto recent = reference.since(QLatin1String(sink), Clock::now() - std::chrono::milliseconds(300));
            if (ToneAnalysis::presence(recent, 48000, frequency, kAmplitude).seconds >= 0.05)
                return true;
            QTest::qWait(20);
        } while (!deadline.hasExpired());
        return false;
    }

    // Starts the other program of these tests (tests/audio/PlaybackClient.cpp);
    // cleanup ends it.
    QProcess *startClient(const QStringList &arguments)
    {
        auto client = std::make_unique<QProcess>();
        client->start(QStringLiteral(PLAYBACK_CLIENT), arguments);
        client->waitForStarted();
        m_clients.push_back(std::move(client));
        return m_clients.back().get();
    }
    static bool saysReady(QProcess *client)
    {
        QDeadlineTimer deadline(20000);
        while (!client->canReadLine() && client->state() == QProcess::Running && !deadline.hasExpired())
            client->waitForReadyRead(100);
        return client->canReadLine() && client->readLine().trimmed() == "ready";
    }

    // The system track holds what every other program plays, whatever output
    // it plays on and wherever it moves, from its first moment, and leaves out
    // the program's own playback. Each row plays tones of their own
    // frequencies and judges each against a recorder of every output's
    // monitor running beside the program.
    void systemTrackHoldsEveryOtherProgram_data()
    {
        QTest::addColumn<int>("scene");
        QTest::newRow("a player on the default output") << 0;
        QTest::newRow("a player on another output from before the start to after the stop") << 1;
        QTest::newRow("two players on two outputs at once") << 2;
        QTest::newRow("a player that starts 5 s after the start on another output") << 3;
        // Before the row that moves a player by hand: a server remembers
        // where a player was moved, and such a player follows the default no more.
        QTest::newRow("the default switched while a player plays across the switch") << 4;
        QTest::newRow("a player moved to another output mid-recording and back") << 5;
        QTest::newRow("the program's own playback during a recording") << 6;
        // The sink whose monitor is remapped as the microphone: its sound is the first track's.
        QTest::newRow("a player into the microphone's feed") << 7;
        QTest::newRow("two players on the same output from before the start to after the stop") << 8;
        QTest::newRow("three players on the same output from before the start to after the stop") << 9;
        QTest::newRow("a player that starts 5 s after the start on the default output") << 10;
        QTest::newRow("a player that uncorks 5 s after the start on the default output") << 11;
        QTest::newRow("a player that uncorks 5 s after the start on another output") << 12;
    }
    void systemTrackHoldsEveryOtherProgram()
    {
        QFETCH(int, scene);
        const char *other = TestServices::kSecondSink;
        const char *standard = TestServices::kDefaultSink;
        MonitorRecorder reference({QLatin1String(standard), QLatin1String(other), QLatin1String(TestServices::kMicFeedSink)});
        QString why;
        QVERIFY2(reference.waitUntilRecording(20000, &why), qPrintable(why));
        SystemAudioRecorder recorder;
        const QString path = m_dir.filePath(QStringLiteral("scene%1.system.m4a").arg(scene));
        std::vector<ExpectedTone> expected;
        std::unique_ptr<OwnTone> own;
        Clock::time_point startedAt;
        // As a meeting starts: the record streams of what plays opened, then
        // the microphone's recording, and the track's time begins with it.
        AudioRecorder microphone;
        const auto start = [&] {
            recorder.prepareCapture();
            if (!microphone.startRecording())
                return false;
            startedAt = microphone.timelineStart();
            return !recorder.startCapture(path, startedAt);
        };
        // Players on `sink` from before the start to after the stop, each
        // heard there before the start; 6 s recorded. Players that keep
        // 100 ms queued, as most do.
        const auto playingThroughout = [&](const char *sink, std::initializer_list<double> frequencies) {
            for (const double frequency : frequencies)
                startClient({QStringLiteral("play"), QLatin1String(sink), QStringLiteral("60"), QString::number(frequency)});
            for (const double frequency : frequencies) {
                if (!sounding(reference, sink, frequency))
                    return false;
                expected.push_back({frequency, Began::beforeTheStart});
            }
            if (!start())
                return false;
            QTest::qWait(6000);
            return true;
        };
        const auto uncorkedLater = [&](const char *sink, double frequency) {
            QProcess *player = startClient({QStringLiteral("play"), QLatin1String(sink), QStringLiteral("4"), QString::number(frequency),
                                            QStringLiteral("corked")});
            if (!saysReady(player) || !start())
                return false;
            QTest::qWait(5000);
            player->write("go\n");
            expected = {{frequency, Began::afterTheStart, false, 4.0}};
            return TestPulse::TonePlayer::played(player, 20000);
        };
        switch (scene) {
        case 0:
            QVERIFY(start());
            QVERIFY(TestPulse::TonePlayer::played(play(standard, 500.0, 4.0), 20000));
            expected = {{500.0, Began::afterTheStart, false, 4.0}};
            break;
        case 1:
            QVERIFY(playingThroughout(other, {900.0}));
            break;
        case 2: {
            QVERIFY(start());
            QProcess *first = play(standard, 500.0, 4.0);
            QProcess *second = play(other, 1700.0, 4.0);
            QVERIFY(TestPulse::TonePlayer::played(first, 20000) && TestPulse::TonePlayer::played(second, 20000));
            expected = {{500.0, Began::afterTheStart, false, 4.0}, {1700.0, Began::afterTheStart, false, 4.0}};
            break;
        }
        case 3:
        case 10:
            QVERIFY(start());
            QTest::qWait(5000);
            QVERIFY(TestPulse::TonePlayer::played(play(scene == 3 ? other : standard, 900.0, 4.0), 20000));
            expected = {{900.0, Began::afterTheStart, false, 4.0}};
            break;
        case 4: {
            QVERIFY(start());
            QProcess *player = play(nullptr, 1700.0, 5.0, QStringLiteral("switched-player"));
            QVERIFY(sounding(reference, standard, 1700.0));
            QVERIFY(pactl({QStringLiteral("set-default-sink"), QLatin1String(other)}));
            QVERIFY(TestPulse::TonePlayer::played(player, 20000));
            expected = {{1700.0, Began::afterTheStart, false, 5.0}};
            break;
        }
        case 5: {
            QVERIFY(start());
            QProcess *player = play(standard, 1300.0, 10.0, QStringLiteral("moved-player"));
            const QString stream = TestPulse::sinkInputOf(player->processId());
            QVERIFY(!stream.isEmpty());
            QVERIFY(sounding(reference, standard, 1300.0));
            // WirePlumber carries out a move in its own time, and in a loaded
            // full run it once never did: the tone played out where it was.
            // Ask again until the player is heard there; wherever it plays,
            // the whole tone is still expected in the track.
            bool moved = false;
            for (int ask = 0; ask < 4 && !moved; ++ask)
                moved = moveStream(stream, other) && sounding(reference, other, 1300.0, 2000);
            QVERIFY(moved);
            QTest::qWait(1000);
            QVERIFY(moveStream(stream, standard));
            QVERIFY(TestPulse::TonePlayer::played(player, 20000));
            expected = {{1300.0, Began::afterTheStart, false, 10.0}};
            break;
        }
        case 6: {
            QVERIFY(reference.recordStreamsBeginningOn(QLatin1String(standard)));
            QVERIFY(start());
            own = std::make_unique<OwnTone>(1300.0, kAmplitude);
            QCOMPARE(own->open(), 0);
            QVERIFY(TestPulse::TonePlayer::played(play(standard, 500.0, 4.0), 20000));
            expected = {{500.0, Began::afterTheStart, true, 4.0}, {1300.0, Began::neverInTheTrack}};
            break;
        }
        case 7: {
            QVERIFY(start());
            QProcess *feed = play(TestServices::kMicFeedSink, 1300.0, 4.0);
            QVERIFY(TestPulse::TonePlayer::played(play(standard, 500.0, 4.0), 20000) && TestPulse::TonePlayer::played(feed, 20000));
            expected = {{500.0, Began::afterTheStart, false, 4.0}, {1300.0, Began::neverInTheTrack}};
            break;
        }
        case 8:
            QVERIFY(playingThroughout(standard, {500.0, 1300.0}));
            break;
        case 9:
            QVERIFY(playingThroughout(other, {500.0, 900.0, 1300.0}));
            break;
        case 11:
        case 12:
            QVERIFY(uncorkedLater(scene == 11 ? standard : other, 700.0));
            break;
        }
        QCOMPARE(recorder.stopCapture(), std::optional<QString>(path));
        microphone.stopRecording();
        own.reset();
        // The recorder beside it holds what played up to the stop and a little past.
        QVERIFY(reference.waitUntilPast(Clock::now() + std::chrono::milliseconds(300), 20000));
        reference.stop();
        judgeAgainstTheOutputs(reference, path, startedAt, expected);
    }

    // A virtual output forwards what plays on it into another output (a
    // remap, a loopback, a combined output, an effects program): the player's
    // own stream and the stream that forwards it both carry its sound, and
    // the track holds it once, at the level played. A second copy of noise
    // adds 3 dB or more whatever its delay (a pure tone's copies would cancel
    // or add by their phase), so the level tells.
    void eachSoundOnceThroughVirtualOutputs_data()
    {
        QTest::addColumn<QStringList>("module"); // load-module arguments; empty for none
        QTest::addColumn<bool>("effectsProgram");
        QTest::addColumn<QString>("into");            // where the player plays
        QTest::addColumn<QString>("heardOnce");       // an output whose monitor holds the sound once
        QTest::addColumn<QStringList>("carriedInto"); // the outputs its sound is forwarded into
        const QString standard = QLatin1String(TestServices::kDefaultSink);
        const QString other = QLatin1String(TestServices::kSecondSink);
        QTest::newRow("a remap sink") << QStringList{QStringLiteral("module-remap-sink"), QStringLiteral("sink_name=test_remap"),
                                                     QStringLiteral("master=") + standard}
                                      << false << QStringLiteral("test_remap") << standard << QStringList{standard};
        QTest::newRow("a loopback from one output's monitor into another")
            << QStringList{QStringLiteral("module-loopback"), QStringLiteral("source=%1.monitor").arg(other), QStringLiteral("sink=") + standard}
            << false << other << other << QStringList{standard};
        QTest::newRow("a combined output over two outputs")
            << QStringList{QStringLiteral("module-combine-sink"), QStringLiteral("sink_name=test_both"),
                           QStringLiteral("slaves=%1,%2").arg(standard, other)}
            << false << QStringLiteral("test_both") << standard << QStringList{standard, other};
        QTest::newRow("an effects program from one output's monitor into another")
            << QStringList{} << true << other << other << QStringList{standard};
    }
    void eachSoundOnceThroughVirtualOutputs()
    {
        QFETCH(QStringList, module);
        QFETCH(bool, effectsProgram);
        QFETCH(QString, into);
        QFETCH(QString, heardOnce);
        QFETCH(QStringList, carriedInto);
        QString loaded;
        const auto unload = qScopeGuard([&] {
            if (!loaded.isEmpty())
                pactl({QStringLiteral("unload-module"), loaded});
        });
        if (!module.isEmpty())
            QVERIFY(pactl(QStringList{QStringLiteral("load-module")} + module, &loaded));
        if (effectsProgram)
            QVERIFY(saysReady(startClient({QStringLiteral("forward"), into + QStringLiteral(".monitor"), carriedInto.front()})));
        // PipeWire makes a module's output a moment after loading it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QString sinks;
                return pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks)
                    && sinks.contains(QLatin1Char('\t') + into + QLatin1Char('\t'));
            }(),
            20000);
        const QStringList outputs{QLatin1String(TestServices::kDefaultSink), QLatin1String(TestServices::kSecondSink)};
        MonitorRecorder reference(outputs);
        QString why;
        QVERIFY2(reference.waitUntilRecording(20000, &why), qPrintable(why));

        SystemAudioRecorder recorder;
        const QString path = m_dir.filePath(QStringLiteral("virtual-%1.system.m4a").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        const Clock::time_point startedAt = Clock::now();
        QVERIFY(!recorder.startCapture(path, startedAt));
        QVERIFY(TestPulse::TonePlayer::played(startClient({QStringLiteral("play"), into, QStringLiteral("6"), QStringLiteral("noise")}), 30000));
        // Until what was forwarded has played out too.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(outputs.begin(), outputs.end(),
                        [&](const QString &sink) { return energy(reference.since(sink, Clock::now() - std::chrono::milliseconds(300))) < 1e-6; }),
            20000);
        QCOMPARE(recorder.stopCapture(), std::optional<QString>(path));
        reference.stop();

        const double played = energy(reference.since(heardOnce, startedAt));
        QVERIFY2(played > 0.0, qPrintable(heardOnce + QStringLiteral(" never heard the player")));
        for (const QString &sink : carriedInto)
            QVERIFY2(energy(reference.since(sink, startedAt)) > 0.5 * played, qPrintable(sink + QStringLiteral(" never carried it")));
        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        const double levelDb = 10.0 * std::log10(std::max(energy(decoded.samples), 1e-12) / played);
        const double stray = strayShare(decoded.samples, reference.since(heardOnce, startedAt));
        const QString report = QStringLiteral("the track holds the sound at %1 dB against what was played, %2 % of it where it was silent")
                                   .arg(levelDb, 0, 'f', 2).arg(100.0 * stray, 0, 'f', 1);
        qInfo().noquote() << report;
        QVERIFY2(std::abs(levelDb) <= 1.0, qPrintable(report));
        QVERIFY2(stray < 0.05, qPrintable(report));
    }

    void aNewDeviceIsReported()
    {
        SystemAudioRecorder recorder;
        int deviceChanges = 0;
        recorder.onDeviceChange = [&] { ++deviceChanges; };
        QVERIFY(!recorder.startCapture(m_dir.filePath(QStringLiteral("devices.system.m4a"))));
        QString module;
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=plugged_in")}, &module));
        QTRY_VERIFY(deviceChanges >= 1);
        QVERIFY(pactl({QStringLiteral("unload-module"), module}));
        recorder.stopCapture();
        const int afterStop = deviceChanges;
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=after_stop")}, &module));
        QTest::qWait(300);
        QVERIFY(pactl({QStringLiteral("unload-module"), module}));
        QCOMPARE(deviceChanges, afterStop);
    }

    void microphoneSignalLandsInTheMicFile()
    {
        QVERIFY(AudioRecorder::requestMicrophonePermission().result());
        AudioRecorder recorder;
        std::atomic<int> levelCalls{0};
        std::atomic<int> levelChannels{0};
        recorder.onAudioLevels.set([&](const float *, int, int channels) {
            levelChannels.store(channels);
            levelCalls.fetch_add(1);
        });
        std::atomic<int> pcmFrames{0};
        recorder.onPCMBuffer.set([&](const PcmBuffer &buffer) { pcmFrames.fetch_add(buffer.frames); });
        const auto started = recorder.startRecording();
        QVERIFY2(started, qPrintable(started ? QString() : started.error().errorDescription()));
        const QString path = started.value();
        QVERIFY(path.startsWith(AudioRecorder::recordingsDirectory().value()));
        QVERIFY(QRegularExpression(QStringLiteral("/\\d{8}T\\d{6}(-\\d+)?\\.m4a$")).match(path).hasMatch());
        const AudioRecorder::InputFormat format = recorder.fileFormat();

        QVERIFY(play(TestServices::kMicFeedSink, 440.0, 2.0)->waitForFinished(10000));
        QCOMPARE(recorder.stopRecording(), std::optional<QString>(path));
        QCOMPARE(recorder.stopRecording(), std::nullopt);
        QVERIFY(levelCalls.load() > 0);
        QCOMPARE(levelChannels.load(), 1);
        QVERIFY(pcmFrames.load() > format.sampleRate);

        const auto info = AudioDecoder::probe(path);
        QVERIFY(info);
        QCOMPARE(info->sampleRate, format.sampleRate);
        QCOMPARE(info->channels, format.channels);
        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY(decoded.ok());
        const std::vector<float> tone = toneSection(decoded.samples, 48000);
        QVERIFY(tone.size() > 48000);
        QVERIFY2(std::abs(ToneAnalysis::frequency(tone, 48000) - 440.0) < 2.0, qPrintable(QString::number(ToneAnalysis::frequency(tone, 48000))));
        QVERIFY(std::abs(ToneAnalysis::typicalRms(tone) - kAmplitude / std::sqrt(2.0)) < 0.05);
    }

    void recordingsFolderIsTheOwnersAlone()
    {
        // The recorder may be the first to make the library folder (the first
        // recording, before the library saved anything): neither is left open to others.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const QString fresh = m_dir.filePath(QStringLiteral("fresh-data"));
        qputenv("XDG_DATA_HOME", fresh.toUtf8());
        const auto folder = AudioRecorder::recordingsDirectory();
        qputenv("XDG_DATA_HOME", dataHome);
        QVERIFY(folder);
        QCOMPARE(folder.value(), fresh + QStringLiteral("/Brevicanto/recordings"));
        const QFileDevice::Permissions ownerGroupOther(0x7077);
        for (const QString &path : QStringList{fresh + QStringLiteral("/Brevicanto"), folder.value()})
            QCOMPARE(QFile::permissions(path) & ownerGroupOther,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void recordingsStartedInTheSameSecondGetTheirOwnFiles()
    {
        const QString folder = AudioRecorder::recordingsDirectory().value();
        // Occupy this second and the next few with someone else's system-audio file.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int s = 0; s < 5; ++s) {
            QFile taken(QDir(folder).filePath(AudioRecorder::fileStem(now.addSecs(s)) + QStringLiteral(".system.m4a")));
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }
        AudioRecorder first;
        AudioRecorder second;
        const auto a = first.startRecording();
        const auto b = second.startRecording();
        QVERIFY(a && b);
        QVERIFY(a.value() != b.value());
        QVERIFY2(a.value().endsWith(QStringLiteral("-2.m4a")), qPrintable(a.value()));
        QVERIFY2(b.value().endsWith(QStringLiteral("-2.m4a")) || b.value().endsWith(QStringLiteral("-3.m4a")), qPrintable(b.value()));
        first.stopRecording();
        second.stopRecording();
    }

    void inputChangeResumesOnlyWithTheSameFormat_data()
    {
        QTest::addColumn<QString>("feedArguments");
        QTest::addColumn<bool>("resumes");
        QTest::addColumn<bool>("resumesOnPipeWire");
        QTest::newRow("same format") << QString() << true << true;
        // PipeWire's server reports the remapped 22,050 Hz mono source as
        // 48 kHz float stereo, so there the format is the same.
        QTest::newRow("other rate and channels") << QStringLiteral("rate=22050 channels=1") << false << true;
    }
    void inputChangeResumesOnlyWithTheSameFormat()
    {
        QFETCH(QString, feedArguments);
        QFETCH(bool, resumes);
        QFETCH(bool, resumesOnPipeWire);
        if (TestServices::onPipeWire())
            resumes = resumesOnPipeWire;
        AudioRecorder recorder;
        const auto started = recorder.startRecording();
        QVERIFY(started);
        // A second virtual microphone, like the test one but optionally of another format.
        const QString source = QStringLiteral("second_mic");
        QString feedModule;
        QString remapModule;
        QStringList feed{QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=second_feed")};
        const AudioRecorder::InputFormat format = recorder.fileFormat();
        feed << (feedArguments.isEmpty()
                     ? QStringList{QStringLiteral("rate=%1").arg(format.sampleRate), QStringLiteral("channels=%1").arg(format.channels)}
                     : feedArguments.split(QLatin1Char(' ')));
        QVERIFY(pactl(feed, &feedModule));
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("source_name=") + source,
                       QStringLiteral("master=second_feed.monitor")}, &remapModule));
        std::vector<bool> reports;
        recorder.onConfigurationChange = [&](bool resumed) { reports.push_back(resumed); };
        QVERIFY(pactl({QStringLiteral("set-default-source"), source}));
        QTRY_VERIFY(!reports.empty());
        QCOMPARE(reports.front(), resumes);
        QCOMPARE(recorder.stopRecording(), std::optional<QString>(started.value()));
        QVERIFY(QFileInfo(started.value()).size() > 0);
        pactl({QStringLiteral("set-default-source"), QLatin1String(TestServices::kMicSource)});
        QVERIFY(pactl({QStringLiteral("unload-module"), remapModule}));
        QVERIFY(pactl({QStringLiteral("unload-module"), feedModule}));
    }

    void aFullDiskStopsTheRecordingWithAnError()
    {
        AudioRecorder recorder;
        QString failure;
        recorder.onWriteFailure = [&](const QString &message) { failure = message; };
        const auto started = recorder.startRecording();
        QVERIFY(started);
        QProcess *player = play(TestServices::kMicFeedSink, 440.0, 30.0);
        // The disk fills once some audio is on it: how soon that is depends on the machine.
        QTRY_VERIFY_WITH_TIMEOUT(AudioDecoder::decodeMono(started.value(), 48000).durationSeconds() > 0.5, 20000);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        limited.rlim_cur = rlim_t(QFileInfo(started.value()).size() + 512);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!failure.isEmpty(), 8000);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
        player->kill();
        QVERIFY2(failure.startsWith(QStringLiteral("Could not write the audio file: ")), qPrintable(failure));
        QCOMPARE(recorder.stopRecording(), std::optional<QString>(started.value()));
        const DecodedAudio decoded = AudioDecoder::decodeMono(started.value(), 48000);
        QVERIFY2(decoded.ok() && decoded.durationSeconds() > 0.5, qPrintable(decoded.error));
    }

    void killedRecorderLeavesPlayableFiles()
    {
        // Tones longer than any wait below; cleanup ends them.
        play(TestServices::kDefaultSink, 1000.0, 60.0);
        play(TestServices::kMicFeedSink, 440.0, 60.0);
        QProcess child;
        child.start(QStringLiteral(CAPTURE_CHILD), {});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 10000);
        const QString micPath = QString::fromUtf8(child.readLine()).trimmed();
        QTRY_VERIFY(child.canReadLine());
        const QString systemPath = QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY2(QFile::exists(micPath), qPrintable(micPath));
        // Killed once both files hold two seconds, however long the child's
        // capture takes to get there on this machine.
        const auto seconds = [](const QString &path) { return AudioDecoder::decodeMono(path, 48000).durationSeconds(); };
        QTRY_VERIFY_WITH_TIMEOUT(seconds(micPath) >= 2.0 && seconds(systemPath) >= 2.0, 50000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(5000));
        for (const QString &path : {micPath, systemPath}) {
            const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
            QVERIFY2(decoded.ok(), qPrintable(path + QStringLiteral(": ") + decoded.error));
            QVERIFY2(decoded.durationSeconds() >= 2.0, qPrintable(path + QStringLiteral(": ") + QString::number(decoded.durationSeconds())));
        }
    }

    void namesAndTexts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stem") << AudioRecorder::fileStem(QDateTime(QDate(2025, 1, 15), QTime(14, 30, 22), Qt::UTC))
                              << "20250115T143022";
        QTest::newRow("stem ignores the local zone")
            << AudioRecorder::fileStem(QDateTime(QDate(2025, 3, 3), QTime(10, 5, 7), QTimeZone(3600)))
            << "20250303T090507";
        QTest::newRow("first attempt") << AudioRecorder::stemCandidate(QStringLiteral("20250115T143022"), 1) << "20250115T143022";
        QTest::newRow("third attempt") << AudioRecorder::stemCandidate(QStringLiteral("20250115T143022"), 3) << "20250115T143022-3";
        QTest::newRow("system file") << AudioRecorder::systemAudioPathFor(QStringLiteral("/r/20250115T143022.m4a"))
                                     << "/r/20250115T143022.system.m4a";
        QTest::newRow("system file of a suffixed stem") << AudioRecorder::systemAudioPathFor(QStringLiteral("/r/20250115T143022-2.m4a"))
                                                        << "/r/20250115T143022-2.system.m4a";
        QTest::newRow("engine error") << AudioRecorder::RecorderError{AudioRecorder::RecorderError::Kind::engineFailed, QStringLiteral("Connection refused")}.errorDescription()
                                      << "Audio engine error: Connection refused";
        QTest::newRow("tap error") << SystemAudioRecorder::RecorderError{SystemAudioRecorder::RecorderError::Kind::aggregateDeviceFailed, 2003329396, {}}.errorDescription()
                                   << "Could not create capture device (2003329396).";
        QTest::newRow("writer error") << SystemAudioRecorder::RecorderError{SystemAudioRecorder::RecorderError::Kind::writerSetupFailed, 0, QStringLiteral("File exists")}.errorDescription()
                                      << "Audio writer setup failed: File exists";
    }
    void namesAndTexts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void systemCaptureRefusesAnExistingFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("exists.system.m4a"));
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("x");
        existing.close();
        SystemAudioRecorder recorder;
        const auto error = recorder.startCapture(path);
        QVERIFY(error);
        QCOMPARE(error->kind, SystemAudioRecorder::RecorderError::Kind::writerSetupFailed);
        QCOMPARE(QFileInfo(path).size(), 1);
        QCOMPARE(recorder.stopCapture(), std::nullopt);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestCaptureRecording)
#include "TestCaptureRecording.moc"
