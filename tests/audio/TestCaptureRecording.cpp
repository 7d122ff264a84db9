#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <numbers>
#include <sys/resource.h>

#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "platform/AudioDecoder.h"
#include "platform/PulseCapture.h"
#include "platform/PulsePlayback.h"
#include "support/LogLines.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/TestServices.h"
#include "support/ToneAnalysis.h"

using TestPulse::pactl;

namespace {

constexpr float kAmplitude = 0.5f;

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

// What a tone found in a recording must be: heard at 95 % of its played length
// or more, with no hole longer than 50 ms (a move or a switch costs at most
// that); or not heard at all.
struct ExpectedTone {
    double frequency;
    double seconds; // 0: must be absent
};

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

    // Plays a tone into `sink` through paplay; returns the running player.
    QProcess *play(const char *sink, double frequency, double seconds, const QString &clientName = {})
    {
        if (!m_tones)
            m_tones = std::make_unique<TestPulse::TonePlayer>(m_dir.path());
        return m_tones->play(sink, frequency, seconds, kAmplitude, clientName);
    }

    // Waits until a tone is heard on the monitor of `sink`: a null sink that
    // was idle may start playing up to 2 s after the player did.
    static bool heardOn(const char *sink, int waitMs = 20000)
    {
        PulseCapture listener;
        if (listener.connect() != 0)
            return false;
        std::atomic<bool> heard{false};
        const QString monitor = listener.monitorOfSink(QLatin1String(sink));
        if (listener.startRecording(monitor, 48000, 2, 512, [&](const float *samples, int frames, bool) {
                for (int i = 0; samples && i < frames * 2; ++i)
                    if (std::abs(samples[i]) > 0.1f)
                        heard.store(true);
            }) != 0)
            return false;
        QDeadlineTimer deadline(waitMs);
        while (!heard.load() && !deadline.hasExpired())
            QTest::qWait(10);
        listener.stopRecording();
        return heard.load();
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

        SystemAudioRecorder recorder;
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
        const auto loud = std::count_if(decoded.samples.begin(), decoded.samples.end(), [](float s) { return std::abs(s) > 0.3f; });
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
    // the track holds each tone whole, found by its frequency. Also when the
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
        QElapsedTimer wallClock;
        wallClock.start();
        QVERIFY(!recorder.startCapture(path));
        QCOMPARE(recorder.deviceName(), QStringLiteral("TestOutput"));
        QVERIFY(TestPulse::TonePlayer::played(play(TestServices::kDefaultSink, 1000.0, 4.0), 20000));

        QVERIFY(pactl({QStringLiteral("set-default-sink"), QLatin1String(TestServices::kSecondSink)}));
        QTRY_VERIFY(deviceChanges >= 1);
        QCOMPARE(recorder.deviceName(), QStringLiteral("TestOutput2"));
        QVERIFY(TestPulse::TonePlayer::played(play(TestServices::kSecondSink, 600.0, 4.0), 20000));
        const double seconds = wallClock.elapsed() / 1000.0;
        QCOMPARE(recorder.stopCapture(), std::optional<QString>(path));

        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        // No gap was closed up: the file is about as long as the wall-clock time it covered
        // (a heavily loaded test machine delays the null sink, hence the wide margin).
        QVERIFY2(std::abs(decoded.durationSeconds() - seconds) < 1.0,
                 qPrintable(QStringLiteral("%1 vs %2").arg(decoded.durationSeconds()).arg(seconds)));
        double firstEnd = 0.0;
        for (const double frequency : {1000.0, 600.0}) {
            const ToneAnalysis::Presence found = ToneAnalysis::presence(decoded.samples, 48000, frequency, kAmplitude);
            const QString report = QStringLiteral("%1 Hz: heard %2 s of 4 s, from %3 s to %4 s, longest hole %5 s")
                                       .arg(frequency).arg(found.seconds).arg(found.first).arg(found.last).arg(found.longestGap);
            QVERIFY2(found.seconds >= 0.95 * 4.0 && found.longestGap <= 0.05, qPrintable(report));
            // In the order played.
            QVERIFY2(found.first >= firstEnd - 0.05, qPrintable(report));
            firstEnd = found.last;
        }
    }

    // The system track holds what every other program plays, whatever output
    // it plays on and wherever it moves, and leaves out the program's own
    // playback. Each row plays tones of their own frequencies and finds each
    // in the track by its frequency. A stream that appears mid-recording is
    // heard once its own record stream runs: its first 20-130 ms (PipeWire
    // under load) are lost, which 4 s tones hold within the 5 % allowed.
    void systemTrackHoldsEveryOtherProgram_data()
    {
        QTest::addColumn<int>("scene");
        QTest::newRow("a player on the default output") << 0;
        QTest::newRow("a player on another output from before the start") << 1;
        QTest::newRow("two players on two outputs at once") << 2;
        QTest::newRow("a player that starts 5 s after the start on another output") << 3;
        // Before the row that moves a player by hand: a server remembers
        // where a player was moved, and such a player follows the default no more.
        QTest::newRow("the default switched while a player plays across the switch") << 4;
        QTest::newRow("a player moved to another output mid-recording and back") << 5;
        QTest::newRow("the program's own playback during a recording") << 6;
        // The sink whose monitor is remapped as the microphone: its sound is the first track's.
        QTest::newRow("a player into the microphone's feed") << 7;
    }
    void systemTrackHoldsEveryOtherProgram()
    {
        QFETCH(int, scene);
        const char *other = TestServices::kSecondSink;
        const char *standard = TestServices::kDefaultSink;
        SystemAudioRecorder recorder;
        const QString path = m_dir.filePath(QStringLiteral("scene%1.system.m4a").arg(scene));
        std::vector<ExpectedTone> expected;
        std::unique_ptr<OwnTone> own;
        QElapsedTimer sinceStart;
        const auto start = [&] {
            sinceStart.start();
            const auto error = recorder.startCapture(path);
            return !error;
        };
        switch (scene) {
        case 0:
            QVERIFY(start());
            QVERIFY(TestPulse::TonePlayer::played(play(standard, 500.0, 4.0), 20000));
            expected = {{500.0, 4.0}};
            break;
        case 1: {
            QProcess *player = play(other, 900.0, 6.0);
            QVERIFY(heardOn(other));
            QVERIFY(start());
            QVERIFY(TestPulse::TonePlayer::played(player, 20000));
            // What played after the start.
            expected = {{900.0, std::min(6.0, sinceStart.elapsed() / 1000.0)}};
            break;
        }
        case 2: {
            QVERIFY(start());
            QProcess *first = play(standard, 500.0, 4.0);
            QProcess *second = play(other, 1700.0, 4.0);
            QVERIFY(TestPulse::TonePlayer::played(first, 20000) && TestPulse::TonePlayer::played(second, 20000));
            expected = {{500.0, 4.0}, {1700.0, 4.0}};
            break;
        }
        case 3:
            QVERIFY(start());
            QTest::qWait(5000);
            QVERIFY(TestPulse::TonePlayer::played(play(other, 900.0, 4.0), 20000));
            expected = {{900.0, 4.0}};
            break;
        case 4: {
            QVERIFY(start());
            QProcess *player = play(nullptr, 1700.0, 5.0, QStringLiteral("switched-player"));
            QVERIFY(heardOn(standard));
            QVERIFY(pactl({QStringLiteral("set-default-sink"), QLatin1String(other)}));
            QVERIFY(TestPulse::TonePlayer::played(player, 20000));
            expected = {{1700.0, 5.0}};
            break;
        }
        case 5: {
            QVERIFY(start());
            QProcess *player = play(standard, 1300.0, 10.0, QStringLiteral("moved-player"));
            const QString stream = TestPulse::sinkInputOf(player->processId());
            QVERIFY(!stream.isEmpty());
            QVERIFY(heardOn(standard));
            // WirePlumber carries out a move in its own time, and in a loaded
            // full run it once never did: the tone played out where it was.
            // Ask again until the player is heard there; wherever it plays,
            // the whole tone is still expected in the track.
            bool moved = false;
            for (int ask = 0; ask < 4 && !moved; ++ask)
                moved = moveStream(stream, other) && heardOn(other, 2000);
            QVERIFY(moved);
            QTest::qWait(1000);
            QVERIFY(moveStream(stream, standard));
            QVERIFY(TestPulse::TonePlayer::played(player, 20000));
            expected = {{1300.0, 10.0}};
            break;
        }
        case 6: {
            QVERIFY(start());
            own = std::make_unique<OwnTone>(1300.0, kAmplitude);
            QCOMPARE(own->open(), 0);
            QVERIFY(TestPulse::TonePlayer::played(play(standard, 500.0, 4.0), 20000));
            expected = {{500.0, 4.0}, {1300.0, 0.0}};
            break;
        }
        case 7: {
            QVERIFY(start());
            QProcess *feed = play(TestServices::kMicFeedSink, 1300.0, 4.0);
            QVERIFY(TestPulse::TonePlayer::played(play(standard, 500.0, 4.0), 20000) && TestPulse::TonePlayer::played(feed, 20000));
            expected = {{500.0, 4.0}, {1300.0, 0.0}};
            break;
        }
        }
        QCOMPARE(recorder.stopCapture(), std::optional<QString>(path));
        own.reset();

        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        for (const ExpectedTone &tone : expected) {
            const ToneAnalysis::Presence found = ToneAnalysis::presence(decoded.samples, 48000, tone.frequency, kAmplitude);
            const QString report = QStringLiteral("%1 Hz: heard %2 s of %3 s, from %4 s to %5 s, longest hole %6 s")
                                       .arg(tone.frequency).arg(found.seconds).arg(tone.seconds).arg(found.first)
                                       .arg(found.last).arg(found.longestGap);
            qInfo().noquote() << report;
            if (tone.seconds == 0.0) {
                QVERIFY2(found.seconds < 0.05, qPrintable(report));
                continue;
            }
            QVERIFY2(found.seconds >= 0.95 * tone.seconds, qPrintable(report));
            QVERIFY2(found.longestGap <= 0.05, qPrintable(report));
        }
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
