/*
 * Drives the transcription service from a file path to finished segments, covering text clean-up,
 * error reporting, model loading, cancellation and meetings with two tracks. A scripted engine
 * counts loads, records the files and options it receives and returns prepared results, which lets
 * tests check the service's own logic without inference. Later slots run the real whisper.cpp
 * engine on tiny generated models to check audio decoding, a second decoder, the download of a
 * missing model and the refusal of damaged files. Work runs behind futures, so tests either block
 * on them or poll until a known point is reached.
 */
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "speech/TranscriptionService.h"
#include "speech/WhisperCppEngine.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"
#include "support/GgmlTestModels.h"
#include "support/ModelHubServer.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

using namespace std::chrono_literals;

namespace {

// A Whisper engine that plays back scripted results per file name and records what it was asked.
struct ScriptedWhisper final : WhisperEngine {
    // Atomic because loads happen off the test thread, which reads the count.
    std::atomic<int> loads{0};
    QStringList loadFailures; // consumed one per load
    std::chrono::milliseconds loadDelay{0};
    // A file without an entry gets an empty list, which still counts as a successful
    // transcription.
    std::map<QString, QList<WhisperEngineResult>> resultsByFile;
    QString transcribeFailure;
    // Holds each transcription open until its cancel check says stop, so a test can act while the
    // work is surely running.
    bool blockUntilCancelled = false;
    QStringList transcribed;
    QList<WhisperDecodingOptions> options;
    std::mutex mutex;

    struct Pipe final : WhisperPipeline {
        // A plain reference: the engine must outlive the pipelines it hands out. The tests ensure
        // this by holding the engine in a shared pointer of their own.
        ScriptedWhisper &engine;
        explicit Pipe(ScriptedWhisper &e) : engine(e) {}
        EngineReply<QList<WhisperEngineResult>> transcribe(const QString &path, const WhisperDecodingOptions &opts,
                                                           const CancelCheck &cancelled) override
        {
            {
                // The call is recorded before the loop below, so a growing `transcribed` tells a
                // test that the work has begun. The inner scope releases the lock before the wait;
                // otherwise a blocked transcription would hold up others.
                std::lock_guard lock(engine.mutex);
                engine.transcribed << QFileInfo(path).fileName();
                engine.options << opts;
            }
            // Polls every 5 ms. After cancellation the call goes on to return its normal reply, so
            // it is the service's future that has to report the cancellation.
            while (engine.blockUntilCancelled && !cancelled())
                std::this_thread::sleep_for(5ms);
            if (!engine.transcribeFailure.isEmpty())
                return EngineReply<QList<WhisperEngineResult>>::failed(engine.transcribeFailure);
            return {engine.resultsByFile[QFileInfo(path).fileName()], {}};
        }
    };

    EngineReply<std::shared_ptr<WhisperPipeline>> createPipeline(const QString &, const CancelCheck &) override
    {
        // Counts the attempt before the delay and before any failure, so overlapping and failed
        // loads show up in the total as well.
        ++loads;
        std::this_thread::sleep_for(loadDelay);
        std::lock_guard lock(mutex);
        // Each failure is used up by one load, so one entry means that the first load fails and
        // the next succeeds.
        if (!loadFailures.isEmpty())
            return EngineReply<std::shared_ptr<WhisperPipeline>>::failed(loadFailures.takeFirst());
        return {std::make_shared<Pipe>(*this), {}};
    }
};

// Wraps segments as a single engine result; a test passes several of them to imitate a file
// decoded in several parts.
WhisperEngineResult result(std::initializer_list<WhisperEngineSegment> segments)
{
    return WhisperEngineResult{QList<WhisperEngineSegment>(segments)};
}

QStringList segmentTexts(const QList<TranscriptSegment> &segments)
{
    QStringList out;
    for (const auto &s : segments)
        out << s.text;
    return out;
}

// Blocks the calling thread, so it suits only work that does not need this thread's event loop.
// The download test has to wait differently.
TranscriptionOutcome wait(QFuture<TranscriptionOutcome> future)
{
    future.waitForFinished();
    return future.result();
}

} // namespace

class TestTranscriptionService : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Written once by `initTestCase` and then shared, so tests must treat both recordings as
    // read-only.
    QString micFile, systemFile;

    // Returns an empty path when the file cannot be written, which `initTestCase` turns into a
    // failure before other tests run.
    QString makeAudio(const QString &name, double seconds)
    {
        const QString path = dir.filePath(name);
        auto samples = TestAudioFiles::sine(220, seconds, 16000, 0.3f);
        return TestAudioFiles::writeWav(path, samples, 16000) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Tiny models: more threads only add synchronisation on a busy machine.
        qputenv("BREVICANTO_ENGINE_THREADS", "2");
        micFile = makeAudio(QStringLiteral("mic.wav"), 8);
        systemFile = makeAudio(QStringLiteral("system.wav"), 8);
        QVERIFY(!micFile.isEmpty() && !systemFile.isEmpty());
    }

    // Anything between `<|` and `|>` is removed, then the ends are trimmed, and what is left is
    // checked against the hallucination phrases. An empty remainder or a phrase from the list
    // drops the segment and counts it.
    void segmentCleanup_data()
    {
        QTest::addColumn<QString>("engineText");
        QTest::addColumn<QString>("kept"); // empty: dropped and counted
        QTest::newRow("special tokens removed")
            << "<|startoftranscript|><|en|><|transcribe|><|0.00|> Hello there.<|2.40|>" << "Hello there.";
        QTest::newRow("only special tokens") << "<|en|><|0.00|><|1.00|>" << "";
        // Removing the token leaves just white space, which trims to nothing, so the segment is
        // dropped like an empty one.
        QTest::newRow("white space after removal") << " <|nospeech|> \n " << "";
        QTest::newRow("Thank you. hallucination") << " Thank you." << "";
        QTest::newRow("Thanks for watching.") << "Thanks for watching." << "";
        QTest::newRow("Thanks for watching! stays") << "Thanks for watching!" << "Thanks for watching!";
        // Removing `<| b |>` from between two spaces leaves both of them, so "a" and "c" end up
        // two spaces apart; only the ends are trimmed.
        QTest::newRow("inner spacing left as it is") << "a <| b |> c" << "a  c";
    }

    void segmentCleanup()
    {
        QFETCH(QString, engineText);
        QFETCH(QString, kept);
        int dropped = 0;
        // The times 1.5 and 2.25 are exact in binary, so converting the engine's floats to the
        // segment's doubles cannot blur the comparisons below.
        const auto segments = TranscriptionService::segmentsFromResult(result({{1.5f, 2.25f, engineText}}),
                                                                       QStringLiteral("Others"), dropped);
        if (kept.isEmpty()) {
            QVERIFY(segments.isEmpty());
            QCOMPARE(dropped, 1);
        } else {
            QCOMPARE(segments.size(), 1);
            QCOMPARE(dropped, 0);
            QCOMPARE(segments[0].text, kept);
            QCOMPARE(segments[0].startTime, 1.5);
            QCOMPARE(segments[0].endTime, 2.25);
            QCOMPARE(segments[0].speaker, QStringLiteral("Others"));
            QVERIFY(!segments[0].speakerProfileId);
        }
    }

    void resultsKeepEngineOrderAndFixedOptions()
    {
        auto engine = std::make_shared<ScriptedWhisper>();
        // Start times are out of order within the script, and a hallucination sits in the middle.
        // The outcome has the segment at 5 s before the one at 1 s: for a single file the engine's
        // order is kept, not sorted.
        engine->resultsByFile[QStringLiteral("mic.wav")] = {
            result({{5, 6, " Second window first"}, {0.5f, 1, " Thank you."}}),
            result({{1, 2, " earlier but later result"}})};
        TranscriptionService service(engine);
        QCOMPARE(service.modelName(), QStringLiteral("openai_whisper-large-v3-v20240930_626MB"));

        const auto outcome = wait(service.transcribeFile(micFile));
        QVERIFY(outcome.ok());
        QCOMPARE(segmentTexts(outcome.segments), (QStringList{"Second window first", "earlier but later result"}));
        QVERIFY(!outcome.segments[0].speaker); // an import carries no speaker
        QVERIFY(outcome.segments[0].id != outcome.segments[1].id);

        // A second call must reuse the loaded model and send the same options, hence one load but
        // two recorded option sets.
        QVERIFY(wait(service.transcribeFile(micFile)).ok());
        QCOMPARE(engine->loads.load(), 1);
        QCOMPARE(engine->options.size(), 2);
        const WhisperDecodingOptions &o = engine->options[0];
        QCOMPARE(engine->options[1], o);
        QVERIFY(!o.translate && !o.detectLanguage && !o.language);
        // Decoding begins at temperature 0, and each fallback adds 0.2. Five fallbacks reach 0 + 5
        // × 0.2 = 1.0. Changing one of these three values moves the end of that range.
        QCOMPARE(o.temperature, 0.0f);
        QCOMPARE(o.temperatureIncrementOnFallback, 0.2f);
        QCOMPARE(o.temperatureFallbackCount, 5);
        QCOMPARE(o.sampleLength, 224);
        QCOMPARE(o.topK, 5);
        QVERIFY(o.skipSpecialTokens && !o.withoutTimestamps && !o.wordTimestamps && !o.suppressBlank);
        QCOMPARE(o.compressionRatioThreshold, 2.4f);
        QCOMPARE(o.logProbThreshold, -1.0f);
        QCOMPARE(o.firstTokenLogProbThreshold, -1.5f);
        QCOMPARE(o.noSpeechThreshold, 0.6f);
    }

    // The file check comes before the model load, so a wrong path costs nothing: the load count
    // stays at 0, and the error names the path.
    void missingFileFailsBeforeLoading()
    {
        auto engine = std::make_shared<ScriptedWhisper>();
        TranscriptionService service(engine);
        const QString gone = dir.filePath(QStringLiteral("gone.m4a"));
        const auto outcome = wait(service.transcribeFile(gone, QStringLiteral("You")));
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error->kind(), TranscriptionError::Kind::fileNotFound);
        QCOMPARE(outcome.error->errorDescription(), QStringLiteral("Audio file not found at ") + gone);
        QCOMPARE(engine->loads.load(), 0);
    }

    // A failed load must not be remembered as the final state. The first call uses up the single
    // scripted failure, the second loads again, and the total of 2 proves that a real retry took
    // place.
    void failedLoadIsRetriedByTheNextCall()
    {
        auto engine = std::make_shared<ScriptedWhisper>();
        engine->loadFailures << QStringLiteral("disk on fire");
        TranscriptionService service(engine);
        const auto first = wait(service.transcribeFile(micFile));
        QVERIFY(!first.ok());
        QCOMPARE(first.error->errorDescription(), QStringLiteral("Failed to load Whisper model: disk on fire"));
        QVERIFY(!service.isModelLoaded());

        QVERIFY(wait(service.transcribeFile(micFile)).ok());
        QVERIFY(service.isModelLoaded());
        QCOMPARE(engine->loads.load(), 2);
    }

    // The engine's own message is kept behind a fixed prefix, and the error kind separates a
    // failed decode from a failed load.
    void engineFailureBecomesTranscriptionFailed()
    {
        auto engine = std::make_shared<ScriptedWhisper>();
        engine->transcribeFailure = QStringLiteral("decoder exploded");
        TranscriptionService service(engine);
        const auto outcome = wait(service.transcribeFile(micFile));
        QCOMPARE(outcome.error->kind(), TranscriptionError::Kind::transcriptionFailed);
        QCOMPARE(outcome.error->errorDescription(), QStringLiteral("Transcription failed: decoder exploded"));
    }

    void meetingFlow_data()
    {
        QTest::addColumn<bool>("withMic");
        QTest::addColumn<QString>("systemName"); // "" = none given
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("expectedFiles");
        QTest::addColumn<QString>("error");

        QTest::newRow("both tracks, merged by start")
            << true << "system.wav" << QStringList{"Others: system at one and a half", "You: mic at two", "Others: system at nine"}
            << QStringList{"mic.wav", "system.wav"} << "";
        // This path is given but does not exist, unlike an empty name, which means that no system
        // file was passed. A missing system track is tolerated and the microphone's segments still
        // come back.
        QTest::newRow("system file gone: microphone alone")
            << true << "vanished.wav" << QStringList{"You: mic at two"} << QStringList{"mic.wav"} << "";
        QTest::newRow("no microphone given") << false << "system.wav"
                                             << QStringList{"Others: system at one and a half", "Others: system at nine"}
                                             << QStringList{"system.wav"} << "";
        // With nothing to transcribe, the call succeeds with no segments and does not load the
        // model.
        QTest::newRow("neither: empty, engine untouched") << false << "" << QStringList{} << QStringList{} << "";
    }

    void meetingFlow()
    {
        QFETCH(bool, withMic);
        QFETCH(QString, systemName);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, expectedFiles);
        auto engine = std::make_shared<ScriptedWhisper>();
        engine->resultsByFile[QStringLiteral("mic.wav")] = {result({{2, 3, " mic at two"}})};
        // Scripted with the later segment first. For a meeting the tracks are sorted by start,
        // giving 1.5, 2 and 9 s, in contrast to the engine order kept for a single file.
        engine->resultsByFile[QStringLiteral("system.wav")] = {
            result({{9, 10, " system at nine"}, {1.5f, 2, " system at one and a half"}})};
        TranscriptionService service(engine);

        // An empty `systemName` becomes no value at all; other names become a path in the
        // temporary directory, whether or not the file exists.
        const auto outcome = wait(service.transcribeMeeting(
            withMic ? std::optional(micFile) : std::nullopt,
            systemName.isEmpty() ? std::nullopt : std::optional(dir.filePath(systemName))));
        QVERIFY(outcome.ok());
        // Joins speaker and text so that one comparison covers labels, texts and order; a segment
        // without a speaker would show as "-".
        QStringList labelled;
        for (const auto &s : outcome.segments)
            labelled << s.speaker.value_or(QStringLiteral("-")) + QStringLiteral(": ") + s.text;
        QCOMPARE(labelled, expected);
        QCOMPARE(engine->transcribed, expectedFiles); // microphone first
        QCOMPARE(engine->loads.load(), expectedFiles.isEmpty() ? 0 : 1);
    }

    // Unlike a missing system file, a missing microphone file fails the whole meeting, and it does
    // so before the system track is transcribed.
    void meetingFailsWhole()
    {
        auto engine = std::make_shared<ScriptedWhisper>();
        TranscriptionService service(engine);
        const QString goneMic = dir.filePath(QStringLiteral("gone-mic.m4a"));
        const auto missingMic = wait(service.transcribeMeeting(goneMic, systemFile));
        QCOMPARE(missingMic.error->errorDescription(), QStringLiteral("Audio file not found at ") + goneMic);
        QVERIFY(engine->transcribed.isEmpty());

        // Makes the engine fail on whichever file it is given. The outcome must then hold an error
        // and no partial segments.
        engine->transcribeFailure = QStringLiteral("bad audio");
        const auto failing = wait(service.transcribeMeeting(micFile, systemFile));
        QCOMPARE(failing.error->kind(), TranscriptionError::Kind::transcriptionFailed);
        QVERIFY(failing.segments.isEmpty());
    }

    void concurrentCallsLoadTheModelOnce()
    {
        auto engine = std::make_shared<ScriptedWhisper>();
        // Keeps the first load running for 200 ms, long enough for the other two requests to
        // arrive meanwhile. Without the delay the load could be over before they start, and the
        // test would prove nothing about sharing it.
        engine->loadDelay = 200ms;
        TranscriptionService service(engine);
        auto a = service.transcribeFile(micFile);
        auto b = service.transcribeMeeting(micFile, systemFile);
        auto c = service.loadPipeline();
        QVERIFY(wait(a).ok());
        QVERIFY(wait(b).ok());
        c.waitForFinished();
        // `loadPipeline` yields an optional error, so no value means that the model loaded.
        QVERIFY(!c.result().has_value());
        QCOMPARE(engine->loads.load(), 1);
    }

    void cancellingStopsTheEngine()
    {
        auto engine = std::make_shared<ScriptedWhisper>();
        engine->blockUntilCancelled = true;
        // Held by a unique pointer so that the test can destroy the service while a transcription
        // is running.
        auto service = std::make_unique<TranscriptionService>(engine);
        auto future = service->transcribeFile(micFile);
        // Waits until the engine has been entered. Cancelling sooner might stop the call before it
        // gets there and leave the engine's cancel check untested.
        QTRY_COMPARE(engine->transcribed.size(), 1);
        future.cancel();
        future.waitForFinished();
        QVERIFY(future.isCanceled());

        // Destroying the service stops work still running.
        auto pending = service->transcribeFile(micFile);
        QTRY_COMPARE(engine->transcribed.size(), 2);
        // The destructor must cancel the running work and wait for it to end, because the next
        // line checks, without waiting, that the future has finished.
        service.reset();
        QVERIFY(pending.isFinished());
    }

    // The real whisper.cpp engine on a tiny random-weight model: the plumbing
    // (decode, resample, inference, segment times) works end to end.
    void realEngineTranscribesWithATinyModel()
    {
        const QString model = dir.filePath(QStringLiteral("tiny-whisper.bin"));
        GgmlTestModels::WhisperDims dims;
        // Makes the generated model decode to one known word, so the text can be checked although
        // the weights are random.
        dims.scriptedWords = 1;
        QString why;
        QVERIFY2(GgmlTestModels::writeWhisperModel(model, dims, &why), qPrintable(why));
        TranscriptionService service(std::make_shared<WhisperCppEngine>(model));

        // A stereo 44.1 kHz file, as an import would be.
        const QString stereo = dir.filePath(QStringLiteral("import.wav"));
        // Neither the rate nor the channel count matches Whisper's 16 kHz mono input, so both
        // resampling and mixing down are needed.
        auto tone = TestAudioFiles::sine(330, 2.5, 44100, 0.4f);
        std::vector<float> interleaved;
        // The right channel is the left one inverted at half strength. The two differ, yet a plain
        // average still leaves a quarter of the signal: (s - 0.5s) / 2 = 0.25s.
        for (float s : tone)
            interleaved.insert(interleaved.end(), {s, -s * 0.5f});
        QVERIFY(TestAudioFiles::writeWav(stereo, interleaved, 44100, 2));

        const auto outcome = wait(service.transcribeFile(stereo, QStringLiteral("Others")));
        QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.error->errorDescription()));
        QVERIFY(service.isModelLoaded());
        // The scripted decoder says " w1000" from 0.5 s to 2.0 s of a window.
        QStringList timed;
        for (const auto &s : outcome.segments) {
            timed << QStringLiteral("%1-%2 %3").arg(s.startTime, 0, 'f', 2).arg(s.endTime, 0, 'f', 2).arg(s.text);
            // Whisper works on 30 s windows, so short audio is padded; no segment may start beyond
            // the 2.5 s that really exist.
            QVERIFY(s.startTime < s.endTime && s.startTime < 2.5);
            QCOMPARE(s.speaker, QStringLiteral("Others"));
        }
        QVERIFY(!timed.isEmpty());
        // The space before the decoded word is trimmed by the service, so " w1000" arrives as
        // "w1000".
        QCOMPARE(timed.first(), QStringLiteral("0.50-2.00 w1000"));
    }

    // Two decoders over one loaded model: a live utterance is decoded while
    // a file's decode is held inside the engine (its first progress check
    // parks it). Sharing one decoding state, the live decode would wait out
    // the whole file.
    void secondDecoderRunsWhileTheFirstDecodes()
    {
        const QString model = dir.filePath(QStringLiteral("decoders-whisper.bin"));
        GgmlTestModels::WhisperDims dims;
        dims.scriptedWords = 1;
        QVERIFY(GgmlTestModels::writeWhisperModel(model, dims));
        WhisperCppEngine engine(model);
        auto loaded = engine.createPipeline(TranscriptionService::kDefaultModelName, [] { return false; });
        QVERIFY2(loaded.ok(), qPrintable(loaded.failure));
        const std::shared_ptr<WhisperPipeline> file = *loaded.value;
        // The live decoder comes from the loaded pipeline rather than from a second load, and must
        // be a separate object.
        const std::shared_ptr<WhisperPipeline> live = file->newDecoder(EngineWork::live);
        QVERIFY(live && live != file);

        std::atomic_bool parked{false};
        QSemaphore resume;
        // The first call sets `parked` and waits on the semaphore inside the engine; later calls
        // find it set and return at once. It returns false throughout, so the decode is delayed
        // but not cancelled, and the limit of 120 s ends the wait if no release comes.
        const CancelCheck parkOnce = [&] {
            if (!parked.exchange(true))
                resume.tryAcquire(1, 120000);
            return false;
        };
        const WhisperDecodingOptions options = TranscriptionService::decodingOptions();
        const std::vector<float> long_ = TestAudioFiles::sine(220, 20.0, 16000, 0.3f);
        const std::vector<float> utterance = TestAudioFiles::sine(330, 2.0, 16000, 0.3f);
        QFuture<EngineReply<QList<WhisperEngineResult>>> fileRun =
            QtConcurrent::run([&] { return file->transcribeSamples(long_, options, parkOnce); });
        // The live decode may start only once the file's decode is known to be held, otherwise the
        // two might simply run one after the other.
        QTRY_VERIFY_WITH_TIMEOUT(parked.load(), 60000);

        QFuture<EngineReply<QList<WhisperEngineResult>>> liveRun =
            QtConcurrent::run([&] { return live->transcribeSamples(utterance, options, [] { return false; }); });
        QTRY_VERIFY_WITH_TIMEOUT(liveRun.isFinished(), 120000);
        // Must be read before the release below. Taken later, it could no longer show that the
        // live decode finished while the other was still held.
        const bool fileStillParked = !fileRun.isFinished();
        resume.release();
        fileRun.waitForFinished();
        // Checked only now because a failing check returns from the test at once; the file's
        // decode has been released and has ended by this point.
        QVERIFY(fileStillParked);
        QVERIFY2(liveRun.result().ok(), qPrintable(liveRun.result().failure));
        QVERIFY(!liveRun.result().value->isEmpty());
        QVERIFY2(fileRun.result().ok(), qPrintable(fileRun.result().failure));

        // Each decoder keeps its state: a second live decode works the same.
        QVERIFY(live->transcribeSamples(utterance, options, [] { return false; }).ok());
    }

    // The default service fetches a missing model through the shared download
    // manager (here from a hub on 127.0.0.1) and then transcribes with it.
    void missingModelIsDownloadedFirst()
    {
        QTemporaryDir home;
        // On Linux this moves the user's data directory, so the model path falls inside an empty
        // temporary directory and a model already installed is neither found nor overwritten.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString model = dir.filePath(QStringLiteral("served.bin"));
        GgmlTestModels::WhisperDims dims;
        dims.scriptedWords = 1;
        QVERIFY(GgmlTestModels::writeWhisperModel(model, dims));
        QFile served(model);
        QVERIFY(served.open(QIODevice::ReadOnly));
        ModelHubServer hub;
        // The hub offers the tiny model under the repository and file name of the real one, so the
        // service asks for it exactly as in normal use.
        const HubFile file = ModelLocations::filesOf(DownloadableModel::whisper).constFirst();
        hub.addFile(file.repository(), file.fileName, {served.readAll()});
        // The manager is shared by the whole process, so the endpoint has to be in place before
        // the transcription below triggers a download.
        ModelDownloadManager::shared().setHubEndpoint(hub.url());

        TranscriptionService service;
        QCOMPARE(TranscriptionService::modelPath(), ModelLocations::whisperModelPath());
        // Makes sure that the model is absent at first; only then does its presence at the end
        // prove that it was downloaded.
        QVERIFY(!QFile::exists(TranscriptionService::modelPath()));
        auto future = service.transcribeFile(micFile, QStringLiteral("You"));
        // The download runs on this thread's event loop: wait without blocking it.
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
        const auto outcome = future.result();
        QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.error->errorDescription()));
        QVERIFY(QFile::exists(TranscriptionService::modelPath()));
        // `value(0)` gives a default segment when the list is empty, so a missing result fails the
        // comparison instead of reading past the end.
        QCOMPARE(outcome.segments.value(0).text, QStringLiteral("w1000"));
        QCOMPARE(hub.fileRequestCount(file.fileName), 1);
        qunsetenv("XDG_DATA_HOME");
    }

    // Each row names a kind of damage and a part of the message expected for it. Truncated files
    // have to be told apart from files that were never a model.
    void realEngineRejectsDamagedModels_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << "The model is not downloaded (expected at ";
        QTest::newRow("magic only") << "magic" << "is incomplete";
        QTest::newRow("header only") << "header" << "is incomplete";
        QTest::newRow("cut in the tensors") << "half" << "is incomplete";
        // The hardest cut to notice: all but the last byte is there, so the end of the tensor data
        // has to be checked too.
        QTest::newRow("one byte short") << "short" << "is incomplete";
        QTest::newRow("not a model") << "text" << "is not a Whisper model file";
    }

    void realEngineRejectsDamagedModels()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString good = dir.filePath(QStringLiteral("good.bin"));
        QVERIFY(GgmlTestModels::writeWhisperModel(good, {}));
        QFile source(good);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();

        const QString model = dir.filePath(QStringLiteral("damaged-%1.bin").arg(damage));
        QByteArray content;
        // The cuts go ever deeper into the file. The header cut is 4 + 44 + 8 + 64320 + 4 + 600 =
        // 64980 bytes: magic, eleven 32-bit parameters, the filter bank's two dimensions and its
        // 80 × 201 floats, the vocabulary size and 600 bytes of vocabulary.
        if (damage == QLatin1String("magic"))
            content = bytes.left(4);
        else if (damage == QLatin1String("header"))
            content = bytes.left(4 + 11 * 4 + 8 + 80 * 201 * 4 + 4 + 600);
        else if (damage == QLatin1String("half"))
            content = bytes.left(bytes.size() / 2);
        else if (damage == QLatin1String("short"))
            content = bytes.left(bytes.size() - 1);
        else if (damage == QLatin1String("text"))
            content = "this is an HTML error page, not a model";
        // For "missing" nothing is written, so the path does not exist. In the other rows, leaving
        // this block closes `out` and flushes its content before the engine opens the file.
        if (damage != QLatin1String("missing")) {
            QFile out(model);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }

        TranscriptionService service(std::make_shared<WhisperCppEngine>(model));
        // Creating the service does not report the damage; the model is loaded by the first
        // transcription, so the error arrives in its outcome.
        const auto outcome = wait(service.transcribeFile(micFile));
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error->kind(), TranscriptionError::Kind::modelLoadFailed);
        const QString text = outcome.error->errorDescription();
        // The service adds the prefix and the engine supplies the reason, so both parts are
        // checked, and the full message is printed on failure.
        QVERIFY2(text.startsWith(QLatin1String("Failed to load Whisper model: ")) && text.contains(reason), qPrintable(text));
        QVERIFY(!service.isModelLoaded());
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestTranscriptionService)
#include "TestTranscriptionService.moc"
