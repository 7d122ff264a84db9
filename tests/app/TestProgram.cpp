#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/KeychainStore.h"
#include "model/Meeting.h"
#include "model/MeetingStore.h"
#include "platform/DefaultsStore.h"
#include "speech/ModelLocations.h"
#include "support/GgmlTestModels.h"
#include "support/LongMeetingTranscript.h"
#include "support/OllamaLikeServer.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

namespace {

std::optional<Meeting> meetingOnDisk(const QUuid &id)
{
    const auto saved = DurableJSON::loadFile<Meeting>(MeetingStore::filePath(MeetingStore::kMeetingsFileName));
    for (const Meeting &m : saved.value_or(QList<Meeting>{}))
        if (m.id == id)
            return m;
    return std::nullopt;
}

qsizetype exchangesOf(const QList<OllamaLikeServer::Exchange> &exchanges, const QString &kind)
{
    return std::count_if(exchanges.cbegin(), exchanges.cend(),
                         [&](const OllamaLikeServer::Exchange &exchange) { return exchange.kind == kind; });
}

} // namespace

// The real program: it starts on a fresh home and ends cleanly when the
// session asks it to (SIGTERM, SIGINT), through the same quit path as the menu.
class TestProgram : public QObject {
    Q_OBJECT

    // A fresh home for the program, on the offscreen platform, that reaches
    // no network service.
    static QProcessEnvironment environment(const QTemporaryDir &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BREVICANTO_UPDATE_FEED"), QStringLiteral("http://127.0.0.1:9/feed.json"));
        env.insert(QStringLiteral("BREVICANTO_API_BASE"), QStringLiteral("http://127.0.0.1:9/"));
        return env;
    }

    // Starts the program on `env`, its output and errors in one channel.
    static void launch(QProcess &program, const QProcessEnvironment &env, const QStringList &arguments = {})
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(BREVICANTO_PROGRAM), arguments);
    }

private Q_SLOTS:
    void endsCleanlyOnTerminationSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void endsCleanlyOnTerminationSignals()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        QProcess program;
        launch(program, environment(home));
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        // Up and serving events: it has made its settings folder.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.filePath(QStringLiteral("data/Brevicanto"))), 30000);
        QTest::qWait(500);

        ::kill(pid_t(program.processId()), signal);
        QVERIFY2(program.waitForFinished(30000), program.readAll().constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A second launch on the same library never reads or writes it: it hands
    // its command line to the running program and ends.
    void aSecondLaunchHandsOverToTheRunningOne()
    {
        QTemporaryDir home;
        QProcess first;
        launch(first, environment(home));
        QVERIFY2(first.waitForStarted(10000), qPrintable(first.errorString()));
        const QString library = home.filePath(QStringLiteral("data/Brevicanto"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(library), 30000);
        QTest::qWait(1000);

        // The running program's recording, as its file holds it: no end time yet.
        const QByteArray recording = R"([
    {
        "id": "6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B",
        "startedAt": "2026-03-02T09:00:00Z",
        "title": "Being recorded"
    }
]
)";
        QFile meetings(QDir(library).filePath(QStringLiteral("meetings.json")));
        QVERIFY(meetings.open(QIODevice::WriteOnly));
        meetings.write(recording);
        meetings.close();

        QProcess second;
        launch(second, environment(home), {QStringLiteral("--from-the-second")});
        QVERIFY2(second.waitForFinished(30000), "the second launch kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(meetings.open(QIODevice::ReadOnly));
        QCOMPARE(meetings.readAll(), recording);
        QByteArray firstOutput;
        QTRY_VERIFY_WITH_TIMEOUT((firstOutput += first.readAll()).contains("A second launch handed over its command line"), 10000);
        QCOMPARE(first.state(), QProcess::Running);

        // A program killed outright leaves its lock behind; the next launch takes it over.
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        QProcess third;
        launch(third, environment(home));
        QVERIFY2(third.waitForStarted(10000), qPrintable(third.errorString()));
        const auto lockHolder = [&] {
            QFile lock(QDir(library).filePath(QStringLiteral("Brevicanto.lock")));
            return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), third.processId(), 30000);
        ::kill(pid_t(third.processId()), SIGTERM);
        QVERIFY2(third.waitForFinished(30000), third.readAll().constData());
        QCOMPARE(third.exitCode(), 0);
    }

    // A meeting left unfinished is transcribed at launch with a full-size
    // (random-weight) Whisper model, so each window takes real time; the
    // quit arrives while whisper.cpp computes. The decode is stopped and
    // waited for before the program exits: exit code 0, and the meeting
    // stays as it was, for the next launch to resume.
    void quitDuringALongDecodeEndsCleanly()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = environment(home);
        // The paths this process computes are then the program's.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
        DefaultsStore defaults(DefaultsStore::defaultFilePath());
        AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
        settings.setOnboardingCompleted(true);
        settings.setTranscriptionBackend(TranscriptionBackend::whisper);
        settings.setDiarizationEnabled(false);
        QString why;
        QVERIFY(QDir().mkpath(QFileInfo(ModelLocations::whisperModelPath()).absolutePath()));
        QVERIFY2(GgmlTestModels::writeWhisperModel(ModelLocations::whisperModelPath(),
                                                   GgmlTestModels::WhisperDims::largeV3Turbo(), &why),
                 qPrintable(why));
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        const QString audio = recordings.value() + QStringLiteral("/long-meeting.wav");
        QVERIFY(TestAudioFiles::writeWav(audio, TestAudioFiles::sine(220, 600.0, 16000, 0.3f), 16000));
        Meeting unfinished;
        unfinished.title = QStringLiteral("Long planning meeting");
        unfinished.startedAt = QDateTime::currentDateTimeUtc().addSecs(-900);
        unfinished.endedAt = unfinished.startedAt.addSecs(600);
        unfinished.micAudioURL = QUrl::fromLocalFile(audio);
        QVERIFY(DurableJSON::save(QList<Meeting>{unfinished}, MeetingStore::filePath(MeetingStore::kMeetingsFileName)));

        QProcess program;
        QProcessEnvironment slower = env;
        slower.insert(QStringLiteral("BREVICANTO_ENGINE_THREADS"), QStringLiteral("2"));
        launch(program, slower);
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        QByteArray output;
        const auto decoding = [&] {
            output += program.readAll();
            return QString::fromUtf8(output).contains(QRegularExpression(QStringLiteral("loaded \"?ggml-large-v3-turbo")));
        };
        QVERIFY2(QTest::qWaitFor(decoding, 240000), output.constData());
        QVERIFY(meetingOnDisk(unfinished.id)->transcriptionStatus == TranscriptionStatus::transcribing);
        QTest::qWait(2000); // well inside the first window's encoder

        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(120000);
        output += program.readAll();
        QVERIFY2(ended, output.constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.right(4000).constData());
        QCOMPARE(program.exitCode(), 0);
        const std::optional<Meeting> left = meetingOnDisk(unfinished.id);
        QVERIFY(left);
        QVERIFY(left->transcriptionStatus == TranscriptionStatus::transcribing);
        QVERIFY(!left->transcriptionError);
        QVERIFY(left->endedAt);
    }

    // A three-hour meeting waiting for its notes on an Ollama server: they
    // are made from parts at launch, the meeting showing its notes under
    // way and the program answering while a part is with the server. Quit
    // during the parts, the program ends at once and the meeting waits; the
    // next launch makes its notes, once, from every quarter of the meeting.
    void longMeetingNotesOnOllamaSurviveAQuit()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = environment(home);
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
        OllamaLikeServer server;
        {
            DefaultsStore defaults(DefaultsStore::defaultFilePath());
            AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
            settings.setOnboardingCompleted(true);
            settings.setProvider(LLMProvider::ollama);
            settings.setOllamaBaseURL(server.baseAddress());
            settings.setOllamaModel(QStringLiteral("llama3.1:8b"));
        }
        Meeting waiting;
        waiting.title = QStringLiteral("Quarterly planning");
        waiting.startedAt = QDateTime::currentDateTimeUtc().addSecs(-4 * 3600);
        waiting.endedAt = waiting.startedAt.addSecs(3 * 3600);
        QList<TranscriptSegment> segments;
        for (const LongMeetingTranscript::Line &line : LongMeetingTranscript::lines(180)) {
            TranscriptSegment segment;
            segment.startTime = line.second;
            segment.endTime = line.second + 5;
            segment.speaker = line.speaker;
            segment.text = line.text;
            segments.append(segment);
        }
        waiting.transcript = Transcript{segments};
        waiting.transcriptionStatus = TranscriptionStatus::done;
        waiting.diarizationStatus = DiarizationStatus::done;
        waiting.insightsStatus = InsightsStatus::pending;
        QVERIFY(DurableJSON::save(QList<Meeting>{waiting}, MeetingStore::filePath(MeetingStore::kMeetingsFileName)));

        // The second part stays with the server until released.
        server.holdFrom(QStringLiteral("extraction"), 2);
        QProcess program;
        launch(program, env);
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        QByteArray output;
        const auto secondPartAsked = [&] {
            output += program.readAll();
            return exchangesOf(server.exchanges(), QStringLiteral("extraction")) == 2;
        };
        QVERIFY2(QTest::qWaitFor(secondPartAsked, 240000), output.right(4000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(meetingOnDisk(waiting.id)->insightsStatus == InsightsStatus::generating, 30000);

        // The program answers a second launch while the part is out.
        QProcess second;
        launch(second, env);
        QVERIFY2(second.waitForFinished(60000), "the second launch kept running");
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return (output += program.readAll()).contains("A second launch handed over"); },
                                30000));
        QCOMPARE(exchangesOf(server.exchanges(), QStringLiteral("extraction")), 2);

        // The part under way is aborted, not waited for: the program is gone
        // within seconds (a request left to run would hold it ten or more).
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(8000);
        output += program.readAll();
        QVERIFY2(ended, output.right(4000).constData());
        QCOMPARE(program.exitCode(), 0);
        std::optional<Meeting> left = meetingOnDisk(waiting.id);
        QVERIFY(left);
        QVERIFY(left->insightsStatus == InsightsStatus::generating || left->insightsStatus == InsightsStatus::pending);
        QVERIFY(!left->insights);
        QVERIFY(!left->insightsError);

        const qsizetype before = server.exchanges().size();
        server.release();
        QProcess relaunched;
        launch(relaunched, env);
        QVERIFY2(relaunched.waitForStarted(10000), qPrintable(relaunched.errorString()));
        QByteArray again;
        const auto made = [&] {
            again += relaunched.readAll();
            const std::optional<Meeting> m = meetingOnDisk(waiting.id);
            return m && m->insightsStatus == InsightsStatus::done;
        };
        QVERIFY2(QTest::qWaitFor(made, 240000), again.right(4000).constData());
        const Meeting done = *meetingOnDisk(waiting.id);
        for (int quarter = 1; quarter <= 4; ++quarter) {
            for (const QString &marker : LongMeetingTranscript::markersOfQuarter(quarter))
                QVERIFY2(done.notes.contains(marker), qPrintable(marker + QStringLiteral(" is missing from ") + done.notes));
        }
        QVERIFY(!done.notes.contains(QLatin1StringView(OllamaLikeServer::kFromACutPrompt)));
        // Once: three parts and their synthesis, no more.
        const QList<OllamaLikeServer::Exchange> resumed = server.exchanges().mid(before);
        QCOMPARE(exchangesOf(resumed, QStringLiteral("extraction")), 3);
        QCOMPARE(exchangesOf(resumed, QStringLiteral("synthesis")), 1);
        QCOMPARE(exchangesOf(resumed, QStringLiteral("notes")), 0);

        ::kill(pid_t(relaunched.processId()), SIGTERM);
        QVERIFY2(relaunched.waitForFinished(60000), again.right(4000).constData());
        QCOMPARE(relaunched.exitCode(), 0);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestProgram)
#include "TestProgram.moc"
