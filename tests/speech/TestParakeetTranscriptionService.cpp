/*
 * Checks how Parakeet results become transcript segments, how the service reports failures, where
 * long audio is cut, and that a missing model is fetched before use. Segmentation is tested
 * directly on the service's static functions with data rows, while the service itself runs against
 * a scripted engine whose result or failure is altered between calls. The last test uses the
 * default engine instead, with generated models served by a local hub. initTestCase writes the WAV
 * file that the service tests transcribe, so it has to succeed before they can run.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/SpeechChunks.h"
#include "support/ModelHubServer.h"
#include "support/ParakeetOnnxModels.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

namespace {

using Tokens = QList<ParakeetTokenTiming>;

// A Parakeet engine returning one scripted result for every file.
struct ScriptedParakeet final : ParakeetEngine {
    // Atomic because the service answers through a QFuture, so a load may happen off the thread on
    // which the tests read the count.
    std::atomic<int> loads{0};
    // Used up front to back, one text per load; once the list is empty, loading succeeds. This
    // scripts "fail first, then work".
    QStringList loadFailures;
    ParakeetResult result;
    QString transcribeFailure;

    // Refers back to the engine instead of copying its result, so a change made after loading
    // shows in the next transcription. The engine must therefore outlive the recognizer; the tests
    // hold their own shared pointer to it.
    struct Recognizer final : ParakeetRecognizer {
        ScriptedParakeet &engine;
        explicit Recognizer(ScriptedParakeet &e) : engine(e) {}
        EngineReply<ParakeetResult> transcribe(const QString &, const CancelCheck &) override
        {
            // Unlike loadFailures this text is not used up: it fails transcriptions until it is
            // cleared.
            if (!engine.transcribeFailure.isEmpty())
                return EngineReply<ParakeetResult>::failed(engine.transcribeFailure);
            return {engine.result, {}};
        }
    };

    EngineReply<std::shared_ptr<ParakeetRecognizer>> loadRecognizer(const CancelCheck &) override
    {
        // Counted before the failure check, so failed attempts are included;
        // errorsCarryParakeetTexts relies on that to reach 2.
        ++loads;
        if (!loadFailures.isEmpty())
            return EngineReply<std::shared_ptr<ParakeetRecognizer>>::failed(loadFailures.takeFirst());
        return {std::make_shared<Recognizer>(*this), {}};
    }
};

// "text@start-end" for each segment, times with two decimals.
QStringList timed(const QList<TranscriptSegment> &segments)
{
    // Three decimals keep expected values such as 1.875 exact, and comparing strings shows text
    // and times together when a row fails.
    QStringList out;
    for (const auto &s : segments)
        out << QStringLiteral("%1@%2-%3").arg(s.text).arg(s.startTime, 0, 'f', 3).arg(s.endTime, 0, 'f', 3);
    return out;
}

// Texts keep their leading space, which is what separates words: "Hello" and " world." join to
// "Hello world." without a space being added here.
Tokens tokens(std::initializer_list<std::tuple<const char *, double, double>> list)
{
    Tokens out;
    for (const auto &[text, start, end] : list)
        out.append({QString::fromUtf8(text), start, end});
    return out;
}

// Blocks the calling thread without running its event loop. That suits the scripted engine, but a
// download that needs the loop would never finish, so missingModelIsDownloadedFirst waits
// differently.
TranscriptionOutcome waitForParakeet(QFuture<TranscriptionOutcome> future)
{
    future.waitForFinished();
    return future.result();
}

} // namespace

class TestParakeetTranscriptionService : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString audioFile;

private Q_SLOTS:
    void initTestCase()
    {
        // Tiny models: more threads only add synchronisation on a busy machine.
        qputenv("BREVICANTO_ENGINE_THREADS", "2");
        // The scripted engine ignores the audio, but the service rejects a path that does not
        // exist, so those tests need this file too.
        audioFile = dir.filePath(QStringLiteral("speech.wav"));
        QString why;
        const std::vector<float> speech = SpokenAudio::speak(QStringLiteral("Good morning everyone, let us begin."), 16000, &why);
        QVERIFY2(!speech.empty(), qPrintable(why));
        QVERIFY(TestAudioFiles::writeWav(audioFile, speech, 16000));
    }

    void sentencesFromTokenTimings_data()
    {
        QTest::addColumn<Tokens>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two sentences") << tokens({{"Hello", 0.0, 0.4}, {" world.", 0.5, 0.9}, {" How", 1.2, 1.4},
                                                  {" are", 1.4, 1.6}, {" you?", 1.6, 2.0}})
                                       << QStringList{"Hello world.@0.000-0.900", "How are you?@1.200-2.000"};
        // The end of the token decides: " Dr." and " 10:" close a sentence although neither ends
        // one in English, while the colon inside " 10:30" does not.
        QTest::newRow("Dr. and 10: close, 10:30 does not")
            << tokens({{" Dr.", 0, 1}, {" Smith", 1, 2}, {" at", 2, 3}, {" 10:30", 3, 4}, {" or", 4, 5}, {" 10:", 5, 6},
                       {" fine", 6, 7}})
            << QStringList{"Dr.@0.000-1.000", "Smith at 10:30 or 10:@1.000-6.000", "fine@6.000-7.000"};
        // The segment starts at 1.0, not 0.0, and ends at 2.5 although the tab lasts until 9.0.
        QTest::newRow("blank tokens add neither text nor time")
            << tokens({{"  ", 0.0, 0.5}, {" Yes", 1.0, 1.5}, {"\t", 1.5, 9.0}, {" indeed!", 2.0, 2.5}, {" ", 2.5, 8.0}})
            << QStringList{"Yes indeed!@1.000-2.500"};
        QTest::newRow("trailing tokens form a last sentence")
            << tokens({{" Done.", 0, 1}, {" and", 1, 2}, {" then", 2, 3}}) << QStringList{"Done.@0.000-1.000", "and then@1.000-3.000"};
        // The whole sentence is compared, not its beginning: "THANK you." goes, "Thank you for
        // joining." stays with its own start of 2.0.
        QTest::newRow("hallucinated sentences dropped in any case")
            << tokens({{" THANK", 0, 1}, {" you.", 1, 2}, {" Thank", 2, 3}, {" you", 3, 4}, {" for", 4, 5}, {" joining.", 5, 6}})
            << QStringList{"Thank you for joining.@2.000-6.000"};
        // The newline gives the sentence its start time of 0 but is trimmed from the text.
        QTest::newRow("a line break is text, not blank")
            << tokens({{"\n", 0, 1}, {" Go.", 1, 2}}) << QStringList{"Go.@0.000-2.000"};
    }

    void sentencesFromTokenTimings()
    {
        QFETCH(Tokens, input);
        QFETCH(QStringList, expected);
        const auto segments = ParakeetTranscriptionService::segmentsFromTokenTimings(input, QStringLiteral("You"));
        QCOMPARE(timed(segments), expected);
        for (const auto &s : segments)
            QCOMPARE(s.speaker, QStringLiteral("You"));
    }

    void sentencesFromPlainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QStringList>("expected");
        // Marks followed by a space are cut off before counting, so 3 + 7 + 6 = 16 characters
        // share 10 s: "One" gets 10 * 3 / 16 = 1.875 and "Two two" ends at 10 * 10 / 16 = 6.25.
        QTest::newRow("shares by length") << "One. Two two? Three!" << 10.0
                                          << QStringList{"One@0.000-1.875", "Two two@1.875-6.250", "Three!@6.250-10.000"};
        // "Okay" has 4 of the 17 characters and so takes 4 of the 17 s. Filler is dropped after
        // the time is shared out, or the kept sentence would start at 0.
        QTest::newRow("dropped filler keeps its time") << "Okay. Let us start." << 17.0
                                                       << QStringList{"Let us start.@4.000-17.000"};
        QTest::newRow("white space only") << "  \n\t " << 5.0 << QStringList{};
        QTest::newRow("no space after the mark: one piece") << "Yes.No" << 2.0 << QStringList{"Yes.No@0.000-2.000"};
    }

    void sentencesFromPlainText()
    {
        QFETCH(QString, text);
        QFETCH(double, duration);
        QFETCH(QStringList, expected);
        QCOMPARE(timed(ParakeetTranscriptionService::segmentsFromText(text, duration, std::nullopt)), expected);
    }

    void serviceChoosesTimingsOrFallback()
    {
        auto engine = std::make_shared<ScriptedParakeet>();
        // Text and token timings differ on purpose, so the segments reveal which of the two was
        // used.
        engine->result.text = QStringLiteral("Fallback one. Fallback two.");
        engine->result.duration = 4.0;
        engine->result.tokenTimings = tokens({{" From", 0.5, 0.7}, {" tokens.", 0.7, 1.0}});
        ParakeetTranscriptionService service(engine);
        QCOMPARE(timed(waitForParakeet(service.transcribeFile(audioFile)).segments), QStringList{"From tokens.@0.500-1.000"});

        engine->result.tokenTimings = Tokens{}; // present but empty: the fallback
        QCOMPARE(timed(waitForParakeet(service.transcribeFile(audioFile)).segments).size(), 2);
        // With no timings and blank text there is nothing to make a segment from; that counts as
        // success, not as an error.
        engine->result.tokenTimings.reset();
        engine->result.text = QStringLiteral("   ");
        const auto silent = waitForParakeet(service.transcribeFile(audioFile));
        QVERIFY(silent.ok() && silent.segments.isEmpty());
        // Three transcriptions, one load: the service keeps the recognizer.
        QCOMPARE(engine->loads.load(), 1);
    }

    void errorsCarryParakeetTexts()
    {
        auto engine = std::make_shared<ScriptedParakeet>();
        engine->loadFailures << QStringLiteral("no model here");
        ParakeetTranscriptionService service(engine);

        const QString gone = dir.filePath(QStringLiteral("gone.wav"));
        QCOMPARE(waitForParakeet(service.transcribeFile(gone)).error->errorDescription(), QStringLiteral("Audio file not found at ") + gone);
        // The file check comes before the model load, so a wrong path costs no load.
        QCOMPARE(engine->loads.load(), 0);

        QCOMPARE(waitForParakeet(service.transcribeFile(audioFile)).error->errorDescription(),
                 QStringLiteral("Failed to load Parakeet model: no model here"));
        QVERIFY(!service.isModelLoaded());

        // The load failures are used up by now, so this call loads the model and gets as far as
        // transcribing.
        engine->transcribeFailure = QStringLiteral("encoder failed");
        QCOMPARE(waitForParakeet(service.transcribeMeeting(audioFile, std::nullopt)).error->errorDescription(),
                 QStringLiteral("Transcription failed: encoder failed"));
        QCOMPARE(engine->loads.load(), 2); // the failed load was tried again
    }

    void chunksCutAtTheQuietestSpot()
    {
        // 150 s of tone with silent gaps at 52 s and 105 s: chunks of at most 60 s end in them.
        const size_t rate = 16000;
        std::vector<float> samples(150 * rate, 0.3f);
        // Each gap is 16000 / 5 = 3200 samples, or 0.2 s, so its middle lies 0.1 s after its
        // start: the 52.1 and 105.1 expected below.
        for (double gap : {52.0, 105.0})
            std::fill_n(samples.begin() + ptrdiff_t(gap * rate), rate / 5, 0.0f);
        const auto bounds = SpeechChunks::boundaries(samples, 60 * rate);
        QCOMPARE(bounds.size(), size_t(4));
        QCOMPARE(bounds.front(), size_t(0));
        QCOMPARE(bounds.back(), samples.size());
        QVERIFY(std::abs(double(bounds[1]) / rate - 52.1) < 0.1);
        QVERIFY(std::abs(double(bounds[2]) / rate - 105.1) < 0.1);
        // Bounds are the chunk edges: audio under the limit is a single chunk from 0 to its end,
        // and empty audio has the lone bound 0, hence no chunk.
        QCOMPARE(SpeechChunks::boundaries(std::vector<float>(rate, 0.1f), 60 * rate), (std::vector<size_t>{0, rate}));
        QCOMPARE(SpeechChunks::boundaries({}, 60 * rate), std::vector<size_t>{0});
    }

    // The default service fetches the missing model folder through the shared
    // download manager (from a hub on 127.0.0.1), all four files, and then
    // transcribes with it on the ONNX engine.
    void missingModelIsDownloadedFirst()
    {
        QTemporaryDir home;
        // Has to be set before the model folder is looked up, so that the download lands in an
        // empty temporary folder.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString served = dir.filePath(QStringLiteral("served-parakeet"));
        QCOMPARE(ParakeetOnnxModels::generate(served), QString());
        ModelHubServer hub;
        const QList<HubFile> files = ModelLocations::filesOf(DownloadableModel::parakeet);
        for (const HubFile &file : files) {
            QFile content(served + QLatin1Char('/') + file.fileName);
            QVERIFY(content.open(QIODevice::ReadOnly));
            hub.addFile(file.repository(), file.fileName, {content.readAll()});
        }
        // Must precede transcribeFile, which starts the download.
        ModelDownloadManager::shared().setHubEndpoint(hub.url());

        ParakeetTranscriptionService service;
        QCOMPARE(ParakeetTranscriptionService::modelFolder(), ModelLocations::parakeetModelFolder());
        QVERIFY(!QFileInfo::exists(ParakeetTranscriptionService::modelFolder()));
        auto future = service.transcribeFile(audioFile, QStringLiteral("You"));
        // The download runs on this thread's event loop: wait without blocking it.
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 120'000));
        const auto outcome = future.result();
        QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.error->errorDescription()));
        // value(0) yields a default segment for an empty list, so a missing segment fails the
        // check instead of reading out of range.
        QVERIFY2(outcome.segments.value(0).text.startsWith(QStringLiteral("w5 w5 w5")),
                 qPrintable(outcome.segments.value(0).text));
        QVERIFY(ModelLocations::isModelPresent(DownloadableModel::parakeet));
        // One request per file shows that nothing was fetched twice.
        for (const HubFile &file : files)
            QCOMPARE(hub.fileRequestCount(file.fileName), 1);
        qunsetenv("XDG_DATA_HOME");
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestParakeetTranscriptionService)
#include "TestParakeetTranscriptionService.moc"
