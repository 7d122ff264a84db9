// The player heard through the real output: played into the test PulseAudio
// server's null sink and recorded back from its monitor.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <mutex>

#include "PlayerAudioFixtures.h"
#include "detail/MeetingPlayer.h"
#include "platform/PulseCapture.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/ToneAnalysis.h"

using namespace PlayerAudioFixtures;

namespace {

constexpr int kOutputRate = 48000;
constexpr int kWindow = 480; // 10 ms

// Records the left channel of a monitor source.
class MonitorRecorder {
public:
    bool start(const QString &source)
    {
        QString error;
        if (m_capture.connect(&error) != 0
            || m_capture.startRecording(source, kOutputRate, 2, kWindow,
                                        [this](const float *samples, int frames, bool) {
                                            std::lock_guard lock(m_mutex);
                                            for (int f = 0; f < frames; ++f)
                                                m_left.push_back(samples ? samples[2 * f] : 0.0f);
                                        },
                                        &error)
                   != 0) {
            qWarning() << "Cannot record" << source << error;
            return false;
        }
        return true;
    }
    std::vector<float> stop()
    {
        m_capture.stopRecording();
        std::lock_guard lock(m_mutex);
        return m_left;
    }

private:
    PulseCapture m_capture;
    std::mutex m_mutex;
    std::vector<float> m_left;
};

// 10 ms windows of a recording that hold sound, with their rising zero crossings.
struct Window {
    size_t start;
    int crossings;
    double rms;
};

std::vector<Window> soundingWindows(const std::vector<float> &samples)
{
    std::vector<Window> windows;
    for (size_t begin = 0; begin + kWindow <= samples.size(); begin += kWindow) {
        const double rms = ToneAnalysis::rms(samples, begin, begin + kWindow);
        if (rms < 0.02)
            continue;
        int crossings = 0;
        for (size_t i = begin + 1; i < begin + kWindow; ++i)
            crossings += samples[i - 1] < 0 && samples[i] >= 0;
        windows.push_back({begin, crossings, rms});
    }
    return windows;
}

// Seconds of sound in a recording, from its first sounding window to its last.
double soundingSpan(const std::vector<float> &samples)
{
    const auto windows = soundingWindows(samples);
    return windows.empty() ? 0.0 : double(windows.back().start - windows.front().start + kWindow) / kOutputRate;
}

std::vector<float> slice(const std::vector<float> &samples, size_t from, double seconds)
{
    const size_t to = std::min(samples.size(), from + size_t(seconds * kOutputRate));
    return from < to ? std::vector<float>(samples.begin() + long(from), samples.begin() + long(to)) : std::vector<float>{};
}

bool waitUntil(MeetingPlayer &player, const std::function<bool()> &condition)
{
    QSignalSpy times(&player, &MeetingPlayer::currentTimeChanged);
    while (!condition()) {
        if (!times.wait(20000))
            return false;
    }
    return true;
}

bool waitForEnd(MeetingPlayer &player)
{
    QSignalSpy playing(&player, &MeetingPlayer::isPlayingChanged);
    return !player.isPlaying() || playing.wait(60000);
}

} // namespace

class TestMeetingPlayerOutput : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QDir dir() const { return QDir(m_dir.path()); }

    // Loads the meeting, starts recording the monitor and plays.
    static bool playRecorded(MeetingPlayer &player, const Meeting &meeting, MonitorRecorder &monitor,
                             const QString &source = QStringLiteral("test_out.monitor"))
    {
        QSignalSpy finished(&player, &MeetingPlayer::loadFinished);
        player.load(meeting);
        if (!finished.wait(30000) || !player.isReady() || !monitor.start(source))
            return false;
        player.play();
        return player.isPlaying();
    }

private Q_SLOTS:
    void cleanup()
    {
        TestPulse::pactl({QStringLiteral("set-default-sink"), QStringLiteral("test_out")});
    }

    // The quieter microphone is heard as loud as the system audio, each in its
    // own second; at the end the player is back at the start, ready to play.
    void theMixIsHeardWithMatchedLoudness()
    {
        const QString mic = writeRecording(dir(), QStringLiteral("mic"), stretches({{440, 1.0, 0.025f}, {0, 1.0, 0}}));
        const QString system = writeRecording(dir(), QStringLiteral("system"), stretches({{0, 1.0, 0}, {660, 1.0, 0.1f}}), true);
        MeetingPlayer player;
        double furthest = 0;
        connect(&player, &MeetingPlayer::currentTimeChanged, this, [&](double t) { furthest = std::max(furthest, t); });
        MonitorRecorder monitor;
        QVERIFY(playRecorded(player, meetingWith(mic, system), monitor));
        QVERIFY(waitForEnd(player));
        const std::vector<float> heard = monitor.stop();

        QVERIFY(player.isReady());
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY2(furthest > 1.5, qPrintable(QString::number(furthest)));

        const auto windows = soundingWindows(heard);
        QVERIFY(!windows.empty());
        const size_t onset = windows.front().start;
        const std::vector<float> first = slice(heard, onset + kOutputRate / 10, 0.8);
        const std::vector<float> second = slice(heard, onset + kOutputRate + kOutputRate / 10, 0.8);
        const double level = 0.1 / std::sqrt(2.0);
        QVERIFY2(std::fabs(ToneAnalysis::frequency(first, kOutputRate) - 440) < 5, qPrintable(QString::number(ToneAnalysis::frequency(first, kOutputRate))));
        QVERIFY2(std::fabs(ToneAnalysis::typicalRms(first) - level) < 0.1 * level, qPrintable(QString::number(ToneAnalysis::typicalRms(first))));
        QVERIFY2(std::fabs(ToneAnalysis::frequency(second, kOutputRate) - 660) < 5, qPrintable(QString::number(ToneAnalysis::frequency(second, kOutputRate))));
        QVERIFY2(std::fabs(ToneAnalysis::typicalRms(second) - level) < 0.1 * level, qPrintable(QString::number(ToneAnalysis::typicalRms(second))));
    }

    // A rate chosen before playing sets the speed from the start; the pitch stays.
    void theRateChangesTheSpeedNotThePitch_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("1x") << 1.0f;
        QTest::newRow("1.5x") << 1.5f;
        QTest::newRow("2x") << 2.0f;
    }
    void theRateChangesTheSpeedNotThePitch()
    {
        QFETCH(float, rate);
        const QString mic = writeRecording(dir(), QStringLiteral("rate"), stretches({{440, 2.0, 0.2f}}));
        MeetingPlayer player;
        player.setPlaybackRate(rate);
        MonitorRecorder monitor;
        QVERIFY(playRecorded(player, meetingWith(mic, QString()), monitor));
        QVERIFY(waitForEnd(player));
        const std::vector<float> heard = monitor.stop();
        // Time with sound, not first to last: a render thread starved on a busy
        // machine leaves a gap of silence, never drops or repeats audio.
        const double sounding = double(soundingWindows(heard).size()) * kWindow / kOutputRate;
        QVERIFY2(std::fabs(sounding - 2.0 / rate) < 0.08, qPrintable(QString::number(sounding)));
        QVERIFY2(std::fabs(ToneAnalysis::frequency(heard, kOutputRate) - 440) < 5, qPrintable(QString::number(ToneAnalysis::frequency(heard, kOutputRate))));
        QVERIFY(std::fabs(ToneAnalysis::typicalRms(heard) - 0.2 / std::sqrt(2.0)) < 0.02);
    }

    // A seek while playing is heard at once: the rest of the first part never sounds.
    void aSeekWhilePlayingIsHeardAtOnce()
    {
        const QString mic = writeRecording(dir(), QStringLiteral("seek"), stretches({{440, 4.0, 0.2f}, {880, 1.0, 0.2f}}));
        MeetingPlayer player;
        MonitorRecorder monitor;
        QVERIFY(playRecorded(player, meetingWith(mic, QString()), monitor));
        QVERIFY(waitUntil(player, [&] { return player.currentTime() >= 0.3; }));
        player.seek(4.0);
        QCOMPARE(player.currentTime(), 4.0);
        QVERIFY(waitForEnd(player));
        const auto windows = soundingWindows(monitor.stop());
        // 440 Hz rises through zero about 4.4 times in 10 ms, 880 Hz about 8.8
        // times. Only windows wholly inside a tone (full level) tell its order.
        double low = 0, high = 0;
        bool lowAfterHigh = false;
        for (const Window &window : windows) {
            const bool isHigh = window.crossings >= 7;
            (isHigh ? high : low) += double(kWindow) / kOutputRate;
            lowAfterHigh |= !isHigh && high > 0.05 && window.rms > 0.13;
        }
        QVERIFY2(low > 0.2 && low < 3.0, qPrintable(QString::number(low)));
        QVERIFY2(std::fabs(high - 1.0) < 0.08, qPrintable(QString::number(high)));
        QVERIFY(!lowAfterHigh);
    }

    // Pausing holds the position; playing again goes on from there, so the
    // recording is heard once, whole. A rate change while playing applies at once.
    void pauseHoldsAndRateChangesAtOnce()
    {
        const QString mic = writeRecording(dir(), QStringLiteral("pause"), stretches({{440, 4.0, 0.2f}}));
        MeetingPlayer player;
        MonitorRecorder monitor;
        QVERIFY(playRecorded(player, meetingWith(mic, QString()), monitor));
        QVERIFY(waitUntil(player, [&] { return player.currentTime() >= 0.5; }));
        player.pause();
        QVERIFY(!player.isPlaying());
        const double held = player.currentTime();
        QSignalSpy times(&player, &MeetingPlayer::currentTimeChanged);
        QVERIFY(!times.wait(400));
        QCOMPARE(player.currentTime(), held);

        player.play();
        QVERIFY(waitUntil(player, [&] { return player.currentTime() >= 1.5; }));
        player.setPlaybackRate(2.0f);
        const double switchedAt = player.currentTime(); // where the faster part starts
        QVERIFY(waitForEnd(player));
        // Played once: before the switch at 1x, the rest at 2x.
        const double sounding = double(soundingWindows(monitor.stop()).size()) * kWindow / kOutputRate;
        const double expected = switchedAt + (4.0 - switchedAt) / 2.0;
        QVERIFY2(std::fabs(sounding - expected) < 0.15, qPrintable(QStringLiteral("%1 s, expected %2").arg(sounding).arg(expected)));
    }

    // The output follows the default sink when it changes during playback.
    void playbackFollowsTheDefaultOutput()
    {
        const QString mic = writeRecording(dir(), QStringLiteral("follow"), stretches({{440, 3.0, 0.2f}}));
        MeetingPlayer player;
        MonitorRecorder second;
        QVERIFY(playRecorded(player, meetingWith(mic, QString()), second, QStringLiteral("test_out2.monitor")));
        QVERIFY(waitUntil(player, [&] { return player.currentTime() >= 0.3; }));
        QVERIFY(TestPulse::pactl({QStringLiteral("set-default-sink"), QStringLiteral("test_out2")}));
        QVERIFY(waitForEnd(player));
        const std::vector<float> heard = second.stop();
        const double span = soundingSpan(heard);
        QVERIFY2(span > 1.0, qPrintable(QString::number(span)));
        QVERIFY(std::fabs(ToneAnalysis::frequency(heard, kOutputRate) - 440) < 5);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingPlayerOutput)
#include "TestMeetingPlayerOutput.moc"
