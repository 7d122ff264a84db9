#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlayerAudioFixtures.h"
#include "detail/MeetingPlayer.h"
#include "platform/ComputeWork.h"
#include "support/TestMain.h"

using namespace PlayerAudioFixtures;

namespace {

constexpr int kRate = 48000;

// Waits until the player's load has ended (ready or not).
bool waitForLoad(MeetingPlayer &player, const Meeting &meeting)
{
    QSignalSpy finished(&player, &MeetingPlayer::loadFinished);
    player.load(meeting);
    return !finished.isEmpty() || finished.wait(30000);
}

// Lets every worker finish and every result arrive, whether or not it is used.
void settleWorkers()
{
    ComputeWork::pool().waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The writing end of a named pipe, open only while someone has the pipe open
// to read (a reader waits in its open until a writer comes): -1 otherwise.
int writerOfAPipeBeingRead(const QString &pipe)
{
    return ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
}

// Lets every worker finish, as settleWorkers does. A worker that opened one of
// `pipes` waits there for a writer: it is let go (it reads an empty file) and
// the pipe is noted. Returns the pipes that were opened.
QStringList settleWorkersNotingOpenedPipes(const QStringList &pipes)
{
    QStringList opened;
    while (!ComputeWork::pool().waitForDone(20)) {
        for (const QString &pipe : pipes) {
            if (const int writer = writerOfAPipeBeingRead(pipe); writer >= 0) {
                ::close(writer);
                if (!opened.contains(pipe))
                    opened << pipe;
            }
        }
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return opened;
}

// Holds every compute thread until released, so that loads started meanwhile queue.
class BusyComputeThreads {
public:
    BusyComputeThreads()
    {
        for (int i = 0; i < m_threads; ++i) {
            ComputeWork::pool().start([this] {
                m_busy.release();
                m_release.acquire();
            });
        }
        m_busy.acquire(m_threads);
    }
    ~BusyComputeThreads() { release(); }
    void release()
    {
        m_release.release(m_threads - m_released);
        m_released = m_threads;
    }

private:
    const int m_threads = ComputeWork::pool().maxThreadCount();
    int m_released = 0;
    QSemaphore m_busy;
    QSemaphore m_release;
};

} // namespace

class TestMeetingPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QDir dir() const { return QDir(m_dir.path()); }
    QString missing(const QString &name) const { return m_dir.filePath(name); }

    // A named pipe in place of a recording: whoever opens it to read waits
    // there until a test lets it go, and the test sees that it was opened.
    QString pipe(const QString &name) const
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".m4a"));
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    }

    QString garbage()
    {
        const QString path = m_dir.filePath(QStringLiteral("garbage.m4a"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("this is not audio");
        return path;
    }

private Q_SLOTS:
    void placeholderIsAWavyRowOfBars()
    {
        QVERIFY(MeetingPlayer::placeholderWaveform(0).isEmpty());
        QVERIFY(MeetingPlayer::placeholderWaveform(-3).isEmpty());
        const QList<float> bars = MeetingPlayer::placeholderWaveform(240);
        QCOMPARE(bars.size(), 240);
        const float expected[] = {0.556f, 0.607f, 0.655f, 0.700f};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::fabs(bars[i] - expected[i]) < 0.001f, qPrintable(QString::number(bars[i])));
        QVERIFY(std::fabs(bars[120] - 0.324f) < 0.001f);
        QCOMPARE(bars.count(0.15f), 25);
        QVERIFY(*std::max_element(bars.begin(), bars.end()) < 0.9f);
    }

    // Bars of 2000-frame files: every window that starts at frame 0 sees the
    // spike there; the later ones (the last starts at 971) do not.
    void waveformWindowsSitAtTheirFractionOfEachFile()
    {
        std::vector<float> spiky(2000, 0.0f);
        spiky[0] = 1.0f;
        spiky[1999] = 0.5f;
        const QString path = writeRecording(dir(), QStringLiteral("spiky"), spiky);
        const QList<float> bars = MeetingPlayer::computeWaveform({path}, 240);
        QCOMPARE(bars.size(), 240);
        QCOMPARE(bars.count(1.0f), 123);
        for (int i = 123; i < 240; ++i)
            QVERIFY2(std::fabs(bars[i] - std::pow(0.5f, 0.6f)) < 1e-5f, qPrintable(QString::number(bars[i])));

        // A file of at most 1024 frames is read whole for every bar.
        const QString tiny = writeRecording(dir(), QStringLiteral("tiny"), stretches({{1000, 0.02, 0.3f}}));
        QCOMPARE(MeetingPlayer::computeWaveform({tiny}, 240), QList<float>(240, 1.0f));
    }

    // Several files: each bar is the louder of the files' windows, never the sum;
    // what cannot be read adds nothing.
    void waveformOfSeveralFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<float>>("expected");
        const float half = std::pow(0.5f, 0.6f);
        QList<float> firstLoud(8, 1.0f);
        std::fill(firstLoud.begin() + 4, firstLoud.end(), half);
        QTest::newRow("loud then quiet, quiet then half") << QStringList{"loudThenQuiet", "quietThenHalf"} << 8 << firstLoud;
        QTest::newRow("one file and a missing one") << QStringList{"missing", "loudThenQuiet"} << 4 << QList<float>{1, 1, 0, 0};
        QTest::newRow("silence") << QStringList{"silent"} << 5 << QList<float>(5, 0.0f);
        QTest::newRow("nothing readable") << QStringList{"missing", "garbage"} << 240 << QList<float>{};
        QTest::newRow("no files") << QStringList{} << 240 << QList<float>{};
        QTest::newRow("no bars") << QStringList{"silent"} << 0 << QList<float>{};
    }
    void waveformOfSeveralFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(int, count);
        QFETCH(QList<float>, expected);
        QStringList paths;
        for (const QString &name : names) {
            if (name == QLatin1String("loudThenQuiet"))
                paths << writeRecording(dir(), name, stretches({{440, 1.0, 0.5f}, {0, 1.0, 0}}));
            else if (name == QLatin1String("quietThenHalf"))
                paths << writeRecording(dir(), name, stretches({{0, 1.0, 0}, {440, 1.0, 0.25f}}));
            else if (name == QLatin1String("silent"))
                paths << writeRecording(dir(), name, stretches({{0, 1.0, 0}}));
            else if (name == QLatin1String("garbage"))
                paths << garbage();
            else
                paths << missing(name + QStringLiteral(".wav"));
        }
        const QList<float> bars = MeetingPlayer::computeWaveform(paths, count);
        QCOMPARE(bars.size(), expected.size());
        for (int i = 0; i < bars.size(); ++i)
            QVERIFY2(std::fabs(bars[i] - expected[i]) < 0.01f, qPrintable(QStringLiteral("bar %1: %2").arg(i).arg(bars[i])));
    }

    // The quieter track is raised toward the louder, never by more than 8
    // times, and no track is lowered.
    void gainsMatchTheLoudness_data()
    {
        QTest::addColumn<QList<float>>("peaks"); // microphone first
        QTest::addColumn<QList<float>>("gains");
        QTest::newRow("0.2 and 0.01: capped at 8") << QList<float>{0.2f, 0.01f} << QList<float>{1, 8};
        QTest::newRow("0.3 and 0.1") << QList<float>{0.3f, 0.1f} << QList<float>{1, 3};
        QTest::newRow("both below 0.05") << QList<float>{0.02f, 0.01f} << QList<float>{2.5f, 5};
        QTest::newRow("silent start") << QList<float>{0.3f, 0.0f} << QList<float>{1, 8};
        QTest::newRow("microphone alone, loud") << QList<float>{0.2f} << QList<float>{1};
        QTest::newRow("microphone alone, quiet") << QList<float>{0.04f} << QList<float>{1.25f};
        QTest::newRow("unmeasurable (0.5) and 0.1") << QList<float>{0.5f, 0.1f} << QList<float>{1, 5};
    }
    void gainsMatchTheLoudness()
    {
        QFETCH(QList<float>, peaks);
        QFETCH(QList<float>, gains);
        std::vector<MeetingPlayer::AddedTrack> tracks;
        for (int i = 0; i < peaks.size(); ++i)
            tracks.push_back({QStringLiteral("track%1").arg(i), i == 0, 1.0, 0, peaks[i]});
        const float target = MeetingPlayer::gainTarget(tracks);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const PlaybackMix::Input input = MeetingPlayer::mixParameters(tracks[i], target);
            QCOMPARE(input.path, tracks[i].path);
            QVERIFY2(std::fabs(input.gain - gains[int(i)]) < 1e-4f, qPrintable(QString::number(input.gain)));
        }
    }

    // The loudness is the loudest sample of the first 5 seconds and of windows
    // spread over the rest: speech that gets loud later is not raised 8 times.
    void peakIsMeasuredOverTheWholeFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("expected"); // negative: nothing
        QTest::addColumn<float>("tolerance");
        QTest::newRow("steady tone shorter than 5 s") << "steady" << 0.2f << 1e-3f;
        QTest::newRow("quiet 6 s, then loud") << "lateLoud" << 0.3f << 2e-3f;
        QTest::newRow("silence") << "silent" << 0.0f << 0.0f;
        QTest::newRow("aac") << "aac" << 0.25f << 0.02f;
        QTest::newRow("not audio") << "garbage" << -1.0f << 0.0f;
    }
    void peakIsMeasuredOverTheWholeFile()
    {
        QFETCH(QString, name);
        QFETCH(float, expected);
        QFETCH(float, tolerance);
        QString path;
        if (name == QLatin1String("steady"))
            path = writeRecording(dir(), name, stretches({{440, 3.0, 0.2f}}));
        else if (name == QLatin1String("lateLoud"))
            path = writeRecording(dir(), name, stretches({{440, 6.0, 0.01f}, {440, 4.0, 0.3f}}), false, 16000);
        else if (name == QLatin1String("silent"))
            path = writeRecording(dir(), name, stretches({{0, 2.0, 0}}));
        else if (name == QLatin1String("aac"))
            path = writeRecording(dir(), name, stretches({{440, 2.0, 0.25f}}), true);
        else
            path = garbage();
        const std::optional<float> peak = MeetingPlayer::measurePeak(path);
        if (expected < 0) {
            QVERIFY(!peak);
            return;
        }
        QVERIFY(peak);
        QVERIFY2(std::fabs(*peak - expected) <= tolerance, qPrintable(QString::number(*peak)));
    }

    // What a load publishes: ready with the longest file's duration, the
    // placeholder at once and then the measured waveform.
    void loadPublishesTheRecording_data()
    {
        QTest::addColumn<QString>("mic");    // "" none, "missing", "garbage", or a length in seconds
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("aac");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<double>("duration");
        QTest::newRow("two wav files") << "2.0" << "2.5" << false << true << 2.5;
        QTest::newRow("aac microphone only") << "2.0" << "" << true << true << 2.0;
        QTest::newRow("microphone missing") << "missing" << "1.5" << false << true << 1.5;
        QTest::newRow("unreadable microphone") << "garbage" << "1.5" << false << true << 1.5;
        QTest::newRow("both missing") << "missing" << "missing" << false << false << 0.0;
        QTest::newRow("no recordings") << "" << "" << false << false << 0.0;
    }
    void loadPublishesTheRecording()
    {
        QFETCH(QString, mic);
        QFETCH(QString, system);
        QFETCH(bool, aac);
        QFETCH(bool, ready);
        QFETCH(double, duration);
        const auto file = [&](const QString &what, const QString &name) -> QString {
            if (what.isEmpty())
                return {};
            if (what == QLatin1String("missing"))
                return missing(name + QStringLiteral("-absent.wav"));
            if (what == QLatin1String("garbage"))
                return garbage();
            return writeRecording(dir(), name, stretches({{440, what.toDouble(), 0.2f}}), aac);
        };
        const Meeting meeting = meetingWith(file(mic, QStringLiteral("load-mic")), file(system, QStringLiteral("load-system")));

        MeetingPlayer player;
        QSignalSpy waveforms(&player, &MeetingPlayer::waveformSamplesChanged);
        QVERIFY(waitForLoad(player, meeting));
        QCOMPARE(player.isReady(), ready);
        QCOMPARE(player.loadedKey(), MeetingPlayer::loadKey(meeting));
        QVERIFY2(std::fabs(player.duration() - duration) < (aac ? 0.03 : 1e-6), qPrintable(QString::number(player.duration())));
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(!player.isPlaying());
        if (!ready) {
            settleWorkers();
            QVERIFY(player.waveformSamples().isEmpty());
            QVERIFY(waveforms.isEmpty());
            return;
        }
        QCOMPARE(waveforms.first().first().value<QList<float>>(), MeetingPlayer::placeholderWaveform(240));
        QVERIFY(waveforms.size() == 2 || waveforms.wait(30000));
        // A steady tone: every measured bar is full height.
        const QList<float> measured = player.waveformSamples();
        QCOMPARE(measured.size(), 240);
        QVERIFY(std::all_of(measured.begin(), measured.end(), [](float bar) { return bar > 0.95f; }));
    }

    void theLoadKeyDecidesWhetherToLoadAgain()
    {
        const QString mic = writeRecording(dir(), QStringLiteral("key-mic"), stretches({{440, 2.0, 0.2f}}));
        const QString system = writeRecording(dir(), QStringLiteral("key-system"), stretches({{440, 3.0, 0.2f}}));
        Meeting meeting = meetingWith(mic, QString());
        QCOMPARE(MeetingPlayer::loadKey(meeting),
                 meeting.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("|") + mic + QStringLiteral("|"));

        MeetingPlayer player;
        QVERIFY(waitForLoad(player, meeting));
        player.seek(1.25);
        // The same meeting again: nothing changes, the position stays.
        QSignalSpy readiness(&player, &MeetingPlayer::isReadyChanged);
        player.load(meeting);
        settleWorkers();
        QVERIFY(readiness.isEmpty());
        QCOMPARE(player.currentTime(), 1.25);

        // Its system audio arrived: a new key, a full load.
        meeting.systemAudioURL = QUrl::fromLocalFile(system);
        QVERIFY(waitForLoad(player, meeting));
        QVERIFY(player.isReady());
        QCOMPARE(player.duration(), 3.0);
        QCOMPARE(player.currentTime(), 0.0);

        // After a stop the same meeting loads in full again.
        player.stop();
        QVERIFY(!player.isReady());
        QCOMPARE(player.loadedKey(), MeetingPlayer::loadKey(meeting));
        QVERIFY(waitForLoad(player, meeting));
        QVERIFY(player.isReady());
    }

    // Of two loads the newer always wins, whichever finishes first; a stop
    // drops a load still running, and an older waveform never replaces a newer one.
    void theNewestLoadWins()
    {
        // The older meeting is the larger one, so its load tends to finish later.
        const QString slowMic = writeRecording(dir(), QStringLiteral("slow-mic"), stretches({{440, 40.0, 0.2f}}), true);
        const QString slowSystem = writeRecording(dir(), QStringLiteral("slow-system"), stretches({{0, 1.0, 0.0f}, {440, 39.0, 0.3f}}), true);
        const QString quick = writeRecording(dir(), QStringLiteral("quick"), stretches({{440, 1.0, 0.2f}, {0, 1.0, 0}}));
        const Meeting older = meetingWith(slowMic, slowSystem);
        const Meeting newer = meetingWith(quick, QString());

        MeetingPlayer player;
        QSignalSpy durations(&player, &MeetingPlayer::durationChanged);
        player.load(older);
        QVERIFY(waitForLoad(player, newer));
        settleWorkers();
        QCOMPARE(player.duration(), 2.0);
        for (const QList<QVariant> &change : durations)
            QVERIFY(change.first().toDouble() < 3.0); // never the older meeting's 40 s
        QCOMPARE(player.waveformSamples(), MeetingPlayer::computeWaveform({quick}, 240));
        QCOMPARE(player.loadedKey(), MeetingPlayer::loadKey(newer));

        // The older meeting loaded, then the newer one before its waveform was in.
        QVERIFY(waitForLoad(player, older));
        QVERIFY(player.isReady());
        QVERIFY(waitForLoad(player, newer));
        settleWorkers();
        QCOMPARE(player.waveformSamples(), MeetingPlayer::computeWaveform({quick}, 240));

        // A stop while a load runs leaves the player empty.
        player.load(older);
        player.stop();
        settleWorkers();
        QVERIFY(!player.isReady());
        QCOMPARE(player.duration(), 0.0);
        QVERIFY(player.waveformSamples().isEmpty());
    }

    // Arrowing through more meetings than there are threads to load them: the
    // loads passed over give up when their turn comes, before opening a file,
    // and the meeting shown loads behind none of them.
    void aLoadPassedOverOpensNoFile()
    {
        const QString shownMic = writeRecording(dir(), QStringLiteral("shown-mic"), stretches({{440, 1.5, 0.2f}}));
        QStringList pipes;
        MeetingPlayer player;
        QSignalSpy finished(&player, &MeetingPlayer::loadFinished);
        {
            BusyComputeThreads busy;
            for (int i = 0; i < ComputeWork::pool().maxThreadCount() + 2; ++i) {
                pipes << pipe(QStringLiteral("passed-over-mic-%1").arg(i)) << pipe(QStringLiteral("passed-over-system-%1").arg(i));
                QVERIFY(!pipes.last().isEmpty());
                player.load(meetingWith(pipes.at(pipes.size() - 2), pipes.last()));
            }
            player.load(meetingWith(shownMic, QString()));
        }
        QCOMPARE(settleWorkersNotingOpenedPipes(pipes), QStringList());
        QCOMPARE(finished.size(), 1);
        settleWorkers(); // the waveform
        QVERIFY(player.isReady());
        QCOMPARE(player.duration(), 1.5);
        QCOMPARE(player.waveformSamples(), MeetingPlayer::computeWaveform({shownMic}, 240));
    }

    // A load that is running when it is passed over stops before its next file.
    void aLoadPassedOverWhileItRunsStopsBeforeItsNextFile_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("another meeting shown") << "another meeting";
        QTest::newRow("stopped") << "stop";
        QTest::newRow("player closed") << "close";
    }
    void aLoadPassedOverWhileItRunsStopsBeforeItsNextFile()
    {
        QFETCH(QString, by);
        const QString mic = pipe(QStringLiteral("running-mic-") + by.left(5));
        const QString system = pipe(QStringLiteral("running-system-") + by.left(5));
        QVERIFY(!mic.isEmpty() && !system.isEmpty());
        auto player = std::make_unique<MeetingPlayer>();
        player->load(meetingWith(mic, system));
        // The load is reading the microphone file: hold it there.
        int writer = -1;
        const QDeadlineTimer guard(60000);
        while ((writer = writerOfAPipeBeingRead(mic)) < 0 && !guard.hasExpired())
            QTest::qWait(5);
        QVERIFY(writer >= 0);
        if (by == QLatin1String("another meeting"))
            player->load(meetingWith(writeRecording(dir(), QStringLiteral("after-running"), stretches({{440, 1.0, 0.2f}})), QString()));
        else if (by == QLatin1String("stop"))
            player->stop();
        else
            player.reset();
        ::close(writer); // the microphone file ends there, empty
        QVERIFY(!settleWorkersNotingOpenedPipes({mic, system}).contains(system));
        if (player)
            QCOMPARE(player->isReady(), by == QLatin1String("another meeting"));
    }

    void rateIsClampedAndOutlivesALoad_data()
    {
        QTest::addColumn<float>("requested");
        QTest::addColumn<float>("stored");
        QTest::newRow("10") << 10.0f << 4.0f;
        QTest::newRow("4") << 4.0f << 4.0f;
        QTest::newRow("1.5") << 1.5f << 1.5f;
        QTest::newRow("0.25") << 0.25f << 0.25f;
        QTest::newRow("0.1") << 0.1f << 0.25f;
        QTest::newRow("-2") << -2.0f << 0.25f;
        QTest::newRow("not a number") << std::nanf("") << 0.25f;
    }
    void rateIsClampedAndOutlivesALoad()
    {
        QFETCH(float, requested);
        QFETCH(float, stored);
        MeetingPlayer player;
        QSignalSpy rates(&player, &MeetingPlayer::playbackRateChanged);
        player.setPlaybackRate(requested);
        QCOMPARE(player.playbackRate(), stored);
        QCOMPARE(rates.size(), 1);
        const QString mic = writeRecording(dir(), QStringLiteral("rate"), stretches({{440, 1.0, 0.2f}}));
        QVERIFY(waitForLoad(player, meetingWith(mic, QString())));
        player.stop();
        QCOMPARE(player.playbackRate(), stored);
    }

    // Without a sound server playback cannot start: the player says so by
    // going back to not playing, and stays ready.
    void playingWithoutASoundServerStopsAgain()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        const auto restore = qScopeGuard([&] {
            if (server.isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", server);
        });
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-server"))));
        const QString mic = writeRecording(dir(), QStringLiteral("no-server"), stretches({{440, 1.0, 0.2f}}));
        MeetingPlayer player;
        QVERIFY(waitForLoad(player, meetingWith(mic, QString())));
        QSignalSpy playing(&player, &MeetingPlayer::isPlayingChanged);
        player.play();
        QVERIFY(player.isPlaying());
        QVERIFY(playing.size() == 2 || playing.wait(30000));
        QVERIFY(!player.isPlaying());
        QVERIFY(player.isReady());
        QCOMPARE(player.currentTime(), 0.0);
    }

    void seekIsPreciseAndStaysInTheRecording()
    {
        MeetingPlayer player;
        player.seek(1.0); // nothing loaded: nothing happens
        QCOMPARE(player.currentTime(), 0.0);
        const QString mic = writeRecording(dir(), QStringLiteral("seek"), stretches({{440, 2.5, 0.2f}}));
        QVERIFY(waitForLoad(player, meetingWith(mic, QString())));
        player.seek(1.2345);
        QVERIFY(std::fabs(player.currentTime() - 1.2345) < 0.001);
        player.seek(-3);
        QCOMPARE(player.currentTime(), 0.0);
        player.seek(99);
        QCOMPARE(player.currentTime(), 2.5);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingPlayer)
#include "TestMeetingPlayer.moc"
