/*
 * Runs the diarization service on generated speaker models and synthetic voices, and checks the
 * segments, the speaker embeddings and the errors that come back. The first slot prepares a folder
 * of good models and a recording of two voices, which most later tests share; tests about missing
 * or damaged models use a folder or home of their own. Calls go in either directly or through
 * futures, and the latter also cover downloading, queueing and quitting. The last test skips audio
 * and engine and checks only how raw engine results are turned into records.
 */
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "support/ModelHubServer.h"
#include "support/SpeakerModels.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "platform/EngineStop.h"
#include "speech/DiarizationService.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"

namespace {

// An empty count still makes a hint, which differs from passing no hint at all; both forms are
// tested.
DiarizationHint hintOf(std::optional<int> count)
{
    DiarizationHint hint;
    hint.numSpeakers = count;
    return hint;
}

// Near 1 for the same direction, near 0 for unrelated ones, whatever the lengths of the vectors.
// Both lists must have the same size. An empty or all-zero list gives 0/0, which is NaN, and every
// comparison with it below is false, so the check fails.
float cosine(const QList<float> &a, const QList<float> &b)
{
    double dot = 0, na = 0, nb = 0;
    for (int i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    return float(dot / std::sqrt(na * nb));
}

} // namespace

class TestDiarizationService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_twoVoices;

    // Only builds the two paths; the files need not exist, which the test for missing models
    // relies on.
    DiarizationService::ModelFiles models(const QString &folder) const
    {
        return {m_dir.filePath(folder + QStringLiteral("/segmentation.onnx")),
                m_dir.filePath(folder + QStringLiteral("/embedding.onnx"))};
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots, and if it fails they are not run.
    void initTestCase()
    {
        const QString error = SpeakerModels::generate(m_dir.filePath(QStringLiteral("good")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_twoVoices = m_dir.filePath(QStringLiteral("two-voices.wav"));
        // 48 kHz stereo on disk: the service converts to 16 kHz mono itself.
        const std::vector<float> voices = SpeakerModels::alternatingVoices(4, 6.0);
        QVERIFY(TestAudioFiles::writeWav(m_dir.filePath(QStringLiteral("mono16.wav")), voices, 16000));
        QVERIFY(TestAudioFiles::runFfmpeg({QStringLiteral("-i"), m_dir.filePath(QStringLiteral("mono16.wav")),
                                           QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-ac"),
                                           QStringLiteral("2"), m_twoVoices}));
    }

    void twoVoicesBecomeTwoLabelsWithEmbeddings()
    {
        DiarizationService service(models(QStringLiteral("good")), 1);
        const auto outcome = service.diarize(m_twoVoices, std::nullopt);
        // error() is asked for only when the outcome failed; the same pattern recurs below.
        QVERIFY2(outcome.ok(), outcome.ok() ? "" : qPrintable(outcome.error()));
        const auto &segments = outcome.value().segments;
        QCOMPARE(segments.size(), 4);
        for (int i = 0; i < segments.size(); ++i) {
            QCOMPARE(segments[i].speakerId, i % 2 == 0 ? QStringLiteral("Speaker 0") : QStringLiteral("Speaker 1"));
            // The third segment, i = 2, must run from 12 s to 18 s, give or take 0.1 s at each
            // end.
            QVERIFY(std::abs(segments[i].startTime - 6.0f * i) < 0.1f);
            QVERIFY(std::abs(segments[i].endTime - 6.0f * (i + 1)) < 0.1f);
            QCOMPARE(segments[i].qualityScore, 1.0f);
            // Each segment carries the embedding of its speaker, the same list that the map holds
            // under that label.
            QCOMPARE(segments[i].embedding, outcome.value().speakerEmbeddings.value(segments[i].speakerId));
        }
        QCOMPARE(segments[0].id == segments[1].id, false);

        const auto &embeddings = outcome.value().speakerEmbeddings;
        QCOMPARE(embeddings.size(), 2);
        const QList<float> first = embeddings.value(QStringLiteral("Speaker 0"));
        const QList<float> second = embeddings.value(QStringLiteral("Speaker 1"));
        QCOMPARE(first.size(), 4);
        // Each voice matches itself and not the other one.
        QVERIFY(cosine(first, first) > 0.99f);
        QVERIFY(cosine(first, second) < 0.2f);
        QVERIFY(service.hasEngine());
    }

    void aSpeakerCountHintIsPassedOnClamped()
    {
        DiarizationService service(models(QStringLiteral("good")), 1);
        // With the count set to one, both voices have to end up under a single label.
        const auto one = service.diarize(m_twoVoices, hintOf(1));
        QVERIFY2(one.ok(), one.ok() ? "" : qPrintable(one.error()));
        QCOMPARE(one.value().speakerEmbeddings.keys(), QList<QString>{QStringLiteral("Speaker 0")});

        // Far more speakers than the audio holds: clamped, and the engine copes.
        const auto many = service.diarize(m_twoVoices, hintOf(500));
        QVERIFY2(many.ok(), many.ok() ? "" : qPrintable(many.error()));
        QVERIFY(!many.value().segments.isEmpty());
    }

    void speakerCountClamping_data()
    {
        QTest::addColumn<std::optional<int>>("count");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("none") << std::optional<int>() << std::optional<int>();
        // Zero and negative counts are treated as no hint and leave the number of speakers open,
        // rather than being raised to 1.
        QTest::newRow("zero") << std::optional<int>(0) << std::optional<int>();
        QTest::newRow("negative") << std::optional<int>(-3) << std::optional<int>();
        QTest::newRow("three") << std::optional<int>(3) << std::optional<int>(3);
        QTest::newRow("huge") << std::optional<int>(1000) << std::optional<int>(DiarizationService::kMaxSpeakerHint);
    }

    void speakerCountClamping()
    {
        QFETCH(std::optional<int>, count);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(DiarizationService::speakerCount(hintOf(count)), expected);
        QCOMPARE(DiarizationService::speakerCount(std::nullopt), std::optional<int>());
    }

    void missingOrDamagedModelsFailWithAReasonAndAreRetried()
    {
        const QString folder = QStringLiteral("later");
        // One service is used for all three attempts, so a failed load must not be remembered. The
        // folder does not exist yet at this point.
        DiarizationService service(models(folder), 1);
        const auto missing = service.diarize(m_twoVoices, std::nullopt);
        QVERIFY(!missing.ok());
        QVERIFY2(missing.error().contains(QStringLiteral("is missing")), qPrintable(missing.error()));
        QVERIFY(!service.hasEngine());

        QVERIFY(SpeakerModels::generate(m_dir.filePath(folder)).isEmpty());
        QFile segmentation(models(folder).segmentation);
        // Cuts the last 100 bytes off. The file is still there, so the reason has to change from
        // missing to damaged.
        QVERIFY(segmentation.resize(segmentation.size() - 100));
        const auto damaged = service.diarize(m_twoVoices, std::nullopt);
        QVERIFY(!damaged.ok());
        QVERIFY2(damaged.error().contains(QStringLiteral("damaged")), qPrintable(damaged.error()));

        // Writes whole models over the damaged ones; the same service must now load them.
        QVERIFY(SpeakerModels::generate(m_dir.filePath(folder)).isEmpty());
        const auto good = service.diarize(m_twoVoices, std::nullopt);
        QVERIFY2(good.ok(), good.ok() ? "" : qPrintable(good.error()));
        QVERIFY(service.hasEngine());
    }

    // The service's own models are fetched on first use through the shared
    // download manager (Settings says they download then): a hub without
    // them gives a reason naming the download, and the next meeting tries
    // again and finds them.
    void missingModelsAreFetchedOnFirstUse()
    {
        // A fresh data home, so that models already on the machine cannot be found and the fetch
        // really happens.
        QTemporaryDir home;
        const QByteArray formerDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        // Runs on each way out, a failed check included. It is declared before the hub and the
        // service, so these are gone before the variable is put back, and the folder itself is
        // removed last.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", formerDataHome); });
        ModelHubServer hub;
        ModelDownloadManager::shared().setHubEndpoint(hub.url());
        // Built without model paths, unlike in the other tests, so it uses the files from the
        // shared download manager.
        DiarizationService service;
        // Waits up to 120 s. If that runs out, the caller gets a failed outcome with the text
        // "still waiting", so its own check reports the timeout.
        const auto run = [&] {
            QFuture<DiarizationService::Outcome> result = service.diarizeAsync(m_twoVoices, std::nullopt);
            // The download runs on this thread's event loop: wait without blocking it.
            return QTest::qWaitFor([&] { return result.isFinished(); }, 120'000)
                ? result.result()
                : DiarizationService::Outcome(QStringLiteral("still waiting"));
        };

        // Has to be set before the run that logs the message. It also makes the message mandatory:
        // the test fails if it does not come.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for ")));
        const auto absent = run();
        QVERIFY(!absent.ok());
        QVERIFY2(absent.error().startsWith(QStringLiteral("The speaker identification models could not be downloaded: ")),
                 qPrintable(absent.error()));
        QVERIFY(!service.hasEngine());

        const QList<HubFile> files = ModelLocations::filesOf(DownloadableModel::diarization);
        QCOMPARE(files.size(), 2);
        const DiarizationService::ModelFiles generated = models(QStringLiteral("good"));
        // Relies on the order of filesOf(): the segmentation model first, the embedding model
        // second.
        for (const auto &[file, path] : {std::pair{files[0], generated.segmentation}, std::pair{files[1], generated.embedding}}) {
            QFile source(path);
            QVERIFY(source.open(QIODevice::ReadOnly));
            hub.addFile(file.repository(), file.fileName, {source.readAll()});
        }
        // The same service as in the failed attempt, now with both files on the hub.
        const auto fetched = run();
        QVERIFY2(fetched.ok(), fetched.ok() ? "" : qPrintable(fetched.error()));
        QCOMPARE(fetched.value().speakerEmbeddings.size(), 2);
        QVERIFY(ModelLocations::isModelPresent(DownloadableModel::diarization));
        QCOMPARE(ModelDownloadManager::shared().status(DownloadableModel::diarization), ModelDownloadStatus::downloaded());
    }

    void unreadableAudioFailsAndKeepsTheEngine()
    {
        DiarizationService service(models(QStringLiteral("good")), 1);
        // Starts like a WAV file but holds plain text, so it can be opened and not decoded. The
        // second path in the loop below does not exist at all.
        const QString notAudio = m_dir.filePath(QStringLiteral("notes.wav"));
        QFile file(notAudio);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF but not really audio at all");
        file.close();
        for (const QString &path : {notAudio, m_dir.filePath(QStringLiteral("absent.m4a"))}) {
            const auto outcome = service.diarize(path, std::nullopt);
            QVERIFY(!outcome.ok());
            QVERIFY(!outcome.error().isEmpty());
        }
        // No call here succeeded, yet the engine is there: bad audio must not cost the loaded
        // models.
        QVERIFY(service.hasEngine());
    }

    void silenceAndShortFilesGiveEmptyOutcomes()
    {
        DiarizationService service(models(QStringLiteral("good")), 1);
        const QString silent = m_dir.filePath(QStringLiteral("silent.wav"));
        // 16000 x 12 samples make 12 s of zeros. Like the file with no samples at all, this counts
        // as success with nothing found, not as an error.
        QVERIFY(TestAudioFiles::writeWav(silent, std::vector<float>(16000 * 12, 0.0f), 16000));
        const QString empty = m_dir.filePath(QStringLiteral("empty.wav"));
        QVERIFY(TestAudioFiles::writeWav(empty, {}, 16000));
        for (const QString &path : {silent, empty}) {
            const auto outcome = service.diarize(path, std::nullopt);
            QVERIFY2(outcome.ok(), outcome.ok() ? "" : qPrintable(outcome.error()));
            QVERIFY(outcome.value().segments.isEmpty());
            QVERIFY(outcome.value().speakerEmbeddings.isEmpty());
        }
    }

    void asyncCallsRunOneAtATime()
    {
        DiarizationService service(models(QStringLiteral("good")), 1);
        auto first = service.diarizeAsync(m_twoVoices, std::nullopt);
        auto second = service.diarizeAsync(m_twoVoices, hintOf(1));
        // Blocking is fine here because the models are given as files, so nothing has to be
        // downloaded on this thread's event loop.
        first.waitForFinished();
        second.waitForFinished();
        QVERIFY(first.result().ok() && second.result().ok());
        // Two speakers without a hint and one with it: each run kept its own hint although they
        // were started together.
        QCOMPARE(first.result().value().speakerEmbeddings.size(), 2);
        QCOMPARE(second.result().value().speakerEmbeddings.size(), 1);
    }

    // Quitting: a queued run never starts, a later one fails at once, and the
    // quit's wait finds the worker idle.
    void aQuitStopsQueuedAndLaterRuns()
    {
        DiarizationService service(models(QStringLiteral("good")), 1);
        auto running = service.diarizeAsync(m_twoVoices, std::nullopt);
        auto queued = service.diarizeAsync(m_twoVoices, hintOf(1));
        EngineStop::abortAll();
        // Returns within 120 s at the latest. Both futures must be finished by then, so that
        // result() below does not block.
        QVERIFY(EngineStop::waitAll(QDeadlineTimer(120000)));
        QVERIFY(running.isFinished() && queued.isFinished());
        // Only the queued run has a fixed outcome. The first may have been stopped or have got
        // through before the abort, so it is checked for being finished and nothing more.
        QVERIFY(!queued.result().ok());
        QCOMPARE(queued.result().error(), DiarizationService::kStoppedError);
        const DiarizationService::Outcome later = service.diarize(m_twoVoices, std::nullopt);
        QVERIFY(!later.ok());
        QCOMPARE(later.error(), DiarizationService::kStoppedError);
    }

    void engineResultsBecomeRecords()
    {
        using Seg = DiarizationService::EngineSegment;
        // Start, end and speaker number, deliberately out of order. Sorted by start they are 0.5
        // (12), 1.0 (0), 5.0 (12) and 5.0 (3).
        const QList<Seg> engine{{5.0f, 6.0f, 12}, {1.0f, 2.0f, 0}, {5.0f, 5.5f, 3}, {0.5f, 0.9f, 12}};
        // Speaker 3 has a segment but no embedding here.
        const QHash<int, QList<float>> embeddings{{12, {1.0f, 2.0f}}, {0, {3.0f, 4.0f}}};
        const DiarizationOutcome outcome = DiarizationService::makeDiarizationResult(engine, embeddings);

        QStringList labels;
        for (const DiarizedSegment &segment : outcome.segments)
            labels << segment.speakerId;
        // By start time; the two stretches at 5.0 s keep the engine's order.
        QCOMPARE(labels, (QStringList{"Speaker 12", "Speaker 0", "Speaker 12", "Speaker 3"}));
        // The stretch ending at 6.0 comes before the one ending at 5.5, so the end time does not
        // break the tie.
        QCOMPARE(outcome.segments[2].endTime, 6.0f);
        // Three entries from two embeddings: a speaker without one still gets a key, with an empty
        // list.
        QCOMPARE(outcome.speakerEmbeddings.size(), 3);
        QCOMPARE(outcome.speakerEmbeddings.value(QStringLiteral("Speaker 12")), (QList<float>{1.0f, 2.0f}));
        QVERIFY(outcome.speakerEmbeddings.contains(QStringLiteral("Speaker 3")));
        QVERIFY(outcome.speakerEmbeddings.value(QStringLiteral("Speaker 3")).isEmpty());
        QVERIFY(outcome.segments[3].embedding.isEmpty());

        // The other way round, an embedding whose speaker has no segment is left out.
        QVERIFY(DiarizationService::makeDiarizationResult({}, embeddings).speakerEmbeddings.isEmpty());
    }
};

// No test here needs a window, so an application without a GUI is enough; its event loop still
// serves the download test.
BREVICANTO_TEST_GUILESS_MAIN(TestDiarizationService)
#include "TestDiarizationService.moc"
