#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SherpaOnnxLibrary.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/SpeechChunks.h"
#include "support/BackgroundSound.h"
#include "support/LogLines.h"
#include "support/ParakeetOnnxModels.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

// The ONNX Parakeet engine on the real sherpa-onnx library, with tiny models
// of the full model's layout (support/ParakeetOnnxModels). Their
// joint network is scripted: every step emits token 5 (" w5") with the largest
// duration, 4 encoder frames of 80 ms, so a decode yields one token every
// 0.32 s from the start of each piece of audio it is given, whatever the audio.

namespace {

using Tokens = QList<ParakeetTokenTiming>;

constexpr double kTokenStep = 0.32;
constexpr int kSpeechRate = 16000;
const CancelCheck kNever = [] { return false; };

bool copyModel(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : ParakeetSherpaEngine::modelFileNames()) {
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

// Speech-loud tone with short quiet stretches, where the chunks are cut.
std::vector<float> toneWithPauses(double seconds)
{
    std::vector<float> samples = TestAudioFiles::sine(200, seconds, kSpeechRate, 0.3f);
    for (double quiet = 3.7; quiet + 0.1 < seconds; quiet += 4.3)
        std::fill_n(samples.begin() + qsizetype(quiet * kSpeechRate), kSpeechRate / 10, 0.0f);
    return samples;
}

// A 25 s batch run on a thread of its own, held between its first and
// second chunk until `finish`, which returns its reply.
class HeldBatchRun {
public:
    explicit HeldBatchRun(const std::shared_ptr<ParakeetRecognizer> &recognizer)
        : m_worker([this, recognizer] { m_reply = recognizer->transcribeSamples(toneWithPauses(25.0), m_hold); })
    {
    }
    ~HeldBatchRun() { finish(); }
    // Whether the run reached the hold.
    bool held() { return m_between.tryAcquire(1, 120000); }
    const EngineReply<ParakeetResult> &finish()
    {
        if (m_worker.joinable()) {
            m_resume.release();
            m_worker.join();
        }
        return m_reply;
    }

private:
    QSemaphore m_between, m_resume;
    int m_checks = 0;
    const CancelCheck m_hold = [this] {
        if (++m_checks == 2) {
            m_between.release();
            m_resume.acquire();
        }
        return false;
    };
    EngineReply<ParakeetResult> m_reply = EngineReply<ParakeetResult>::failed(QString());
    std::thread m_worker;
};

// How a speechless track holds its sound.
enum class Spread {
    throughout,
    inBursts,        // two seconds every twelve, digital silence between
    fromHalfAMinute, // over a quiet room, from 30 s on
};

// Start times of the tokens, two decimals.
QStringList starts(const Tokens &tokens)
{
    QStringList out;
    for (const ParakeetTokenTiming &t : tokens)
        out << QString::number(t.startTime, 'f', 2);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Spread)

class TestParakeetSherpaEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_model;
    std::shared_ptr<ParakeetRecognizer> m_recognizer;

    // The engine on a copy of the model in `folder`, whose files a test may
    // damage; null when that fails.
    std::shared_ptr<ParakeetRecognizer> loadedCopy(const QString &folder) const
    {
        if (!copyModel(m_model, folder))
            return nullptr;
        auto loaded = ParakeetSherpaEngine(folder).loadRecognizer(kNever);
        return loaded.ok() ? *loaded.value : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(SherpaOnnxLibrary::api(), qPrintable(SherpaOnnxLibrary::unavailableReason()));
        m_model = m_dir.filePath(QStringLiteral("model"));
        const QString error = ParakeetOnnxModels::generate(m_model);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        ParakeetSherpaEngine engine(m_model);
        QCOMPARE(engine.modelFolder(), m_model);
        auto loaded = engine.loadRecognizer(kNever);
        QVERIFY2(loaded.ok(), qPrintable(loaded.failure));
        m_recognizer = *loaded.value;
        const std::optional<QString> problem = m_recognizer->prepareDecoding();
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    }

    // Batch audio goes in chunks of at most 20 s, live audio in pieces of
    // at most 2.5 s: the tokens of every chunk keep their place in the audio,
    // none is lost at a cut, and the text is the tokens with their spaces.
    void tokensCoverTheAudioInOrder_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("chunks");
        QTest::newRow("a few samples, padded for the encoder") << 0.01 << false << 1;
        QTest::newRow("under half a second") << 0.3 << false << 1;
        QTest::newRow("three seconds") << 3.0 << false << 1;
        QTest::newRow("live, in 2.5 s pieces") << 13.0 << true << 8;
        QTest::newRow("batch, one chunk") << 13.0 << false << 1;
        QTest::newRow("batch, 20 s chunks") << 50.0 << false << 4;
    }

    void tokensCoverTheAudioInOrder()
    {
        QFETCH(double, seconds);
        QFETCH(bool, live);
        QFETCH(int, chunks);
        const std::vector<float> samples = toneWithPauses(seconds);
        const size_t maxChunk = live ? SpeechChunks::kLiveChunkSamples : SpeechChunks::kBatchChunkSamples;
        QCOMPARE(int(SpeechChunks::boundaries(samples, maxChunk).size()) - 1, chunks);

        const auto decoder = m_recognizer->newDecoder(live ? EngineWork::live : EngineWork::batch);
        QVERIFY(decoder && decoder != m_recognizer);
        const auto reply = decoder->transcribeSamples(samples, kNever);
        QVERIFY2(reply.ok(), qPrintable(reply.failure));
        QCOMPARE(reply.value->duration, double(samples.size()) / kSpeechRate);
        QVERIFY(reply.value->tokenTimings.has_value());
        const Tokens &tokens = *reply.value->tokenTimings;
        QVERIFY(!tokens.isEmpty());
        QCOMPARE(reply.value->text, QStringLiteral(" w5").repeated(tokens.size()));
        QCOMPARE(tokens.first().startTime, 0.0);
        // A token every 0.32 s within a chunk; a cut starts the next chunk's
        // first token at the cut, at most a step and a frame after the last one.
        int restarts = 0;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const ParakeetTokenTiming &t = tokens[i];
            QCOMPARE(t.token, QStringLiteral(" w5"));
            QVERIFY2(t.startTime >= 0 && t.startTime < seconds && t.endTime > t.startTime && t.endTime <= seconds + 1e-9,
                     qPrintable(QStringLiteral("token %1: %2-%3").arg(i).arg(t.startTime).arg(t.endTime)));
            if (i == 0)
                continue;
            const double step = t.startTime - tokens[i - 1].startTime;
            QVERIFY2(step > 0 && step < kTokenStep + 0.081,
                     qPrintable(QStringLiteral("token %1 %2 s after the one before").arg(i).arg(step)));
            QVERIFY(tokens[i - 1].endTime <= t.startTime + 1e-6);
            if (std::abs(step - kTokenStep) > 1e-3)
                ++restarts;
        }
        QVERIFY2(restarts <= chunks - 1, qPrintable(starts(tokens).join(u' ')));
        // The last token starts in the last step of the audio.
        QVERIFY2(tokens.last().startTime > seconds - kTokenStep - 0.081,
                 qPrintable(QStringLiteral("last token at %1 of %2 s").arg(tokens.last().startTime).arg(seconds)));
        QVERIFY(tokens.size() >= int(seconds / kTokenStep));
    }

    // Live pieces read what one decode of the whole utterance reads, each cut
    // adding at most one token where the next piece starts.
    void livePiecesReadWhatOneDecodeReads()
    {
        const std::vector<float> samples = toneWithPauses(13.0);
        const auto whole = m_recognizer->newDecoder(EngineWork::batch)->transcribeSamples(samples, kNever);
        const auto pieces = m_recognizer->newDecoder(EngineWork::live)->transcribeSamples(samples, kNever);
        QVERIFY(whole.ok() && pieces.ok());
        const Tokens &a = *whole.value->tokenTimings;
        const Tokens &b = *pieces.value->tokenTimings;
        const int cuts = int(SpeechChunks::boundaries(samples, SpeechChunks::kLiveChunkSamples).size()) - 2;
        QVERIFY(cuts >= 2);
        QVERIFY2(std::abs(b.size() - a.size()) <= cuts,
                 qPrintable(starts(a).join(u' ') + QStringLiteral("\nvs\n") + starts(b).join(u' ')));
        for (const ParakeetTokenTiming &token : b) {
            const bool near = std::any_of(a.begin(), a.end(), [&](const ParakeetTokenTiming &t) {
                return std::abs(t.startTime - token.startTime) < kTokenStep;
            });
            QVERIFY2(near, qPrintable(QString::number(token.startTime)));
        }
    }

    // Decoders over the one loaded model decode side by side, each as it would alone.
    void concurrentDecodersReadAsOneAlone()
    {
        const std::vector<float> samples = toneWithPauses(20.0);
        const auto alone = m_recognizer->transcribeSamples(samples, kNever);
        QVERIFY2(alone.ok(), qPrintable(alone.failure));
        const auto first = m_recognizer->newDecoder(EngineWork::batch);
        const auto second = m_recognizer->newDecoder(EngineWork::batch);
        constexpr int kRounds = 3;
        std::vector<EngineReply<ParakeetResult>> a, b;
        std::thread other([&] {
            for (int i = 0; i < kRounds; ++i)
                b.push_back(second->transcribeSamples(samples, kNever));
        });
        for (int i = 0; i < kRounds; ++i)
            a.push_back(first->transcribeSamples(samples, kNever));
        other.join();
        for (const auto *replies : {&a, &b}) {
            for (const auto &reply : *replies) {
                QVERIFY2(reply.ok(), qPrintable(reply.failure));
                QCOMPARE(reply.value->text, alone.value->text);
                QCOMPARE(starts(*reply.value->tokenTimings), starts(*alone.value->tokenTimings));
            }
        }
    }

    // A file is decoded to 16 kHz mono first: 3 s at 44.1 kHz in stereo read
    // as 3 s, a token every 0.32 s.
    // A batch run leaves the working memory of its long chunks behind: live
    // decoding getting ready makes the recogniser again, but not while a
    // batch run goes on, and every decoder reads afterwards as before.
    void liveDecodingGettingReadyGivesBackABatchRunsMemory()
    {
        LogLines remakes = LogLines::from(QStringLiteral("making the recogniser again"));

        const std::vector<float> utterance = toneWithPauses(3.0);
        const auto live = m_recognizer->newDecoder(EngineWork::live);
        QVERIFY(!live->prepareDecoding());
        const auto before = live->transcribeSamples(utterance, kNever);
        const auto batchBefore = m_recognizer->transcribeSamples(utterance, kNever);
        QVERIFY(before.ok() && batchBefore.ok());
        remakes.take(); // earlier tests' long decodes are given back by now

        {
            HeldBatchRun batch(m_recognizer);
            QVERIFY(batch.held());
            QVERIFY(!live->prepareDecoding());
            QCOMPARE(remakes.take(), QStringList());
            QVERIFY2(batch.finish().ok(), qPrintable(batch.finish().failure));
        }

        QVERIFY(!live->prepareDecoding());
        QCOMPARE(remakes.take().size(), 1);
        QVERIFY(!live->prepareDecoding()); // nothing longer ran since
        QCOMPARE(remakes.take(), QStringList());
        const auto liveAfter = live->transcribeSamples(utterance, kNever);
        const auto batchAfter = m_recognizer->transcribeSamples(utterance, kNever);
        QVERIFY(liveAfter.ok() && batchAfter.ok());
        QCOMPARE(starts(*liveAfter.value->tokenTimings), starts(*before.value->tokenTimings));
        QCOMPARE(starts(*batchAfter.value->tokenTimings), starts(*batchBefore.value->tokenTimings));
    }

    // The recogniser has one thread (no pool to spin-wait) for live and
    // batch work alike, so switching between them does not make it again. A
    // recording is decoded as many pieces at once as the batch share has
    // threads, two while a live transcript runs, and reads the same either
    // way. The log counts the threads that went to work on the pieces.
    void recordingsAreDecodedTheirShareOfPiecesAtOnce()
    {
        qputenv("BREVICANTO_ENGINE_THREADS", "3");
        const auto unset = qScopeGuard([] { qunsetenv("BREVICANTO_ENGINE_THREADS"); });
        QTemporaryDir dir;
        auto loaded = ParakeetSherpaEngine(m_model).loadRecognizer(kNever);
        QVERIFY2(loaded.ok(), qPrintable(loaded.failure));
        const std::shared_ptr<ParakeetRecognizer> batch = *loaded.value;
        const auto live = batch->newDecoder(EngineWork::live);
        // Speech in several spans, each found while the ones before are decoded.
        QString why;
        const std::vector<float> audio = SpokenAudio::sentencesWithPauses(
            {QStringLiteral("Good morning everyone, let us begin with the quarterly numbers."),
             QStringLiteral("The budget is ready and the team has reviewed it twice."),
             QStringLiteral("Next we look at hiring for the second half of the year."),
             QStringLiteral("Then the release date, which moved by a week."),
             QStringLiteral("Anything else before we close?")},
            3.0, kSpeechRate, nullptr, nullptr, &why);
        QVERIFY2(!audio.empty(), qPrintable(why));
        const QString path = dir.filePath(QStringLiteral("meeting.wav"));
        QVERIFY(TestAudioFiles::writeWav(path, audio, kSpeechRate));
        LogLines lines = LogLines::from(QStringLiteral("recogniser"));

        const auto alone = batch->transcribe(path, kNever);
        QVERIFY2(alone.ok(), qPrintable(alone.failure));
        QVERIFY(!live->prepareDecoding());
        const auto besideLive = batch->transcribe(path, kNever);
        QVERIFY2(besideLive.ok(), qPrintable(besideLive.failure));
        live->endDecoding();
        const auto after = batch->transcribe(path, kNever);
        QVERIFY2(after.ok(), qPrintable(after.failure));

        // Live decoding getting ready gives back the first run's memory; nothing else makes it again.
        const QStringList seen = lines.take();
        QCOMPARE(seen.size(), 4);
        const QString decodes = QStringLiteral(R"(^recogniser decodes ([0-9.]+) of ([0-9.]+) s of meeting\.wav, up to %1 pieces at once$)");
        const QRegularExpressionMatch first = QRegularExpression(decodes.arg(3)).match(seen[0]);
        QVERIFY2(first.hasMatch() && first.captured(1).toDouble() < first.captured(2).toDouble() - 6, qPrintable(seen[0]));
        QCOMPARE(seen[1], QStringLiteral("recogniser again (1 thread) for live decoding"));
        QVERIFY2(QRegularExpression(decodes.arg(2)).match(seen[2]).hasMatch(), qPrintable(seen[2]));
        QVERIFY2(QRegularExpression(decodes.arg(3)).match(seen[3]).hasMatch(), qPrintable(seen[3]));
        const Tokens &tokens = *alone.value->tokenTimings;
        QVERIFY(tokens.size() > 20);
        QVERIFY2(std::is_sorted(tokens.begin(), tokens.end(),
                                [](const ParakeetTokenTiming &a, const ParakeetTokenTiming &b) { return a.startTime < b.startTime; }),
                 qPrintable(starts(tokens).join(u' ')));
        for (const auto *reply : {&besideLive, &after}) {
            QCOMPARE(reply->value->text, alone.value->text);
            QCOMPARE(starts(*reply->value->tokenTimings), starts(*alone.value->tokenTimings));
        }
    }

    // A recogniser is made again beside the one in use: a batch run while a
    // remake for live decoding is under way (held here in its check of the
    // files, the encoder being a pipe nobody writes yet) decodes on the
    // recogniser in place and answers, waiting for the remake neither at its
    // start nor at its end.
    void aBatchRunNeverWaitsForARemakeUnderWay()
    {
        qputenv("BREVICANTO_ENGINE_THREADS", "3");
        const auto unset = qScopeGuard([] { qunsetenv("BREVICANTO_ENGINE_THREADS"); });
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("parakeet"));
        const std::shared_ptr<ParakeetRecognizer> batch = loadedCopy(folder);
        QVERIFY(batch);
        const auto live = batch->newDecoder(EngineWork::live);
        const std::vector<float> recording = toneWithPauses(6.0);
        const auto before = batch->transcribeSamples(recording, kNever);
        QVERIFY2(before.ok(), qPrintable(before.failure));

        const LogLines remakes = LogLines::containing(QStringLiteral("making the recogniser again"));

        const QString encoder = QDir(folder).filePath(QStringLiteral("encoder.int8.onnx"));
        QVERIFY(QFile::remove(encoder));
        QCOMPARE(::mkfifo(QFile::encodeName(encoder).constData(), 0600), 0);
        std::optional<QString> refused;
        std::thread preparing([&] { refused = live->prepareDecoding(); });
        std::atomic_bool answered{false};
        EngineReply<ParakeetResult> during = EngineReply<ParakeetResult>::failed(QString());
        std::thread batchRun;
        const auto release = qScopeGuard([&] {
            // Whatever happened, the remake's check reads an empty pipe and refuses it.
            if (preparing.joinable()) {
                const int fd = ::open(QFile::encodeName(encoder).constData(), O_WRONLY);
                if (fd >= 0)
                    ::close(fd);
                preparing.join();
            }
            if (batchRun.joinable())
                batchRun.join();
        });
        QVERIFY(QTest::qWaitFor([&] { return remakes.lines().size() == 1; }, 120000));
        batchRun = std::thread([&] {
            during = batch->transcribeSamples(recording, kNever);
            answered = true;
        });
        QVERIFY2(QTest::qWaitFor([&] { return answered.load(); }, 120000), "the batch run waits for the remake");
        QVERIFY2(during.ok(), qPrintable(during.failure));
        QCOMPARE(starts(*during.value->tokenTimings), starts(*before.value->tokenTimings));
        QCOMPARE(remakes.lines().size(), 1); // the batch run made none of its own

        const int fd = ::open(QFile::encodeName(encoder).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        ::close(fd);
        preparing.join();
        QVERIFY2(!refused, qPrintable(refused.value_or(QString()))); // the recogniser in use stays
        QVERIFY(QFile::remove(encoder) && QFile::copy(QDir(m_model).filePath(QStringLiteral("encoder.int8.onnx")), encoder));
        QVERIFY(!live->prepareDecoding());
        const auto after = live->transcribeSamples(toneWithPauses(2.0), kNever);
        QVERIFY2(after.ok(), qPrintable(after.failure));
        live->endDecoding();
        live->endDecoding();
    }

    // A live utterance is decoded again while it grows, and once more in the
    // end, a little shorter (the detector's end) or from other audio: every
    // decode reads as a fresh decoder's does.
    void aGrowingUtteranceReadsAsDecodedAfresh()
    {
        const std::vector<float> first = toneWithPauses(13.0);
        std::vector<float> other = TestAudioFiles::sine(200, 13.0, kSpeechRate, 0.3f);
        for (double quiet = 1.9; quiet + 0.1 < 13.0; quiet += 2.2)
            std::fill_n(other.begin() + qsizetype(quiet * kSpeechRate), kSpeechRate / 10, 0.0f);
        std::vector<std::vector<float>> decodes;
        for (double seconds = 1.0; seconds <= 13.0; seconds += 1.0)
            decodes.emplace_back(first.begin(), first.begin() + qsizetype(seconds * kSpeechRate));
        decodes.emplace_back(first.begin(), first.end() - kSpeechRate / 2);
        decodes.push_back(other);
        decodes.emplace_back(first.begin(), first.begin() + 6 * kSpeechRate);

        const auto live = m_recognizer->newDecoder(EngineWork::live);
        for (const std::vector<float> &samples : decodes) {
            const auto again = live->transcribeSamples(samples, kNever);
            const auto fresh = m_recognizer->newDecoder(EngineWork::live)->transcribeSamples(samples, kNever);
            QVERIFY2(again.ok() && fresh.ok(), qPrintable(again.failure + fresh.failure));
            QCOMPARE(again.value->text, fresh.value->text);
            QCOMPARE(starts(*again.value->tokenTimings), starts(*fresh.value->tokenTimings));
            QCOMPARE(again.value->tokenTimings->last().endTime, fresh.value->tokenTimings->last().endTime);
        }
    }

    // Files damaged after the first load are refused when the recogniser is
    // made again (the library would end the process on some of them): the
    // recogniser in use stays and the log says so, live and batch decodes go
    // on, a batch run while the next attempt is under way (held in its check
    // of the files, the encoder a pipe nobody writes yet) answers at once,
    // and a repaired model is taken up at the next try.
    void aRemakeThatFailsKeepsTheRecogniserInUse()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("parakeet"));
        const std::shared_ptr<ParakeetRecognizer> batch = loadedCopy(folder);
        QVERIFY(batch);
        const auto live = batch->newDecoder(EngineWork::live);
        const std::vector<float> recording = toneWithPauses(6.0);
        const auto before = batch->transcribeSamples(recording, kNever);
        QVERIFY2(before.ok(), qPrintable(before.failure));
        LogLines lines = LogLines::from(QStringLiteral("recogniser again"));

        const QString encoder = QDir(folder).filePath(QStringLiteral("encoder.int8.onnx"));
        QVERIFY(QFile::resize(encoder, 100));
        const std::optional<QString> refused = live->prepareDecoding();
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        QCOMPARE(lines.take(), (QStringList{QStringLiteral("recogniser again (1 thread) for live decoding"),
                                            QStringLiteral("recogniser again; the one in use stays")}));
        const auto liveDuring = live->transcribeSamples(toneWithPauses(1.0), kNever);
        QVERIFY2(liveDuring.ok(), qPrintable(liveDuring.failure));
        QVERIFY(!liveDuring.value->tokenTimings->isEmpty());

        QVERIFY(QFile::remove(encoder));
        QCOMPARE(::mkfifo(QFile::encodeName(encoder).constData(), 0600), 0);
        std::optional<QString> again;
        std::thread preparing([&] { again = live->prepareDecoding(); });
        const auto release = qScopeGuard([&] {
            // The attempt's check reads an empty pipe and refuses it.
            const int fd = ::open(QFile::encodeName(encoder).constData(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
            preparing.join();
        });
        QStringList seen;
        QVERIFY(QTest::qWaitFor([&] { return (seen += lines.take()).contains(QStringLiteral("recogniser again (1 thread) for live decoding")); }, 120000));
        const auto during = batch->transcribeSamples(recording, kNever);
        QVERIFY2(during.ok(), qPrintable(during.failure));
        QCOMPARE(starts(*during.value->tokenTimings), starts(*before.value->tokenTimings));
    }

    // Once its files are whole again, live decoding getting ready makes the
    // recogniser again (the last attempt failed), and it reads as before.
    void aRepairedModelIsTakenUpAtTheNextTry()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("parakeet"));
        const std::shared_ptr<ParakeetRecognizer> batch = loadedCopy(folder);
        QVERIFY(batch);
        const auto live = batch->newDecoder(EngineWork::live);
        const auto before = live->transcribeSamples(toneWithPauses(1.0), kNever);
        QVERIFY2(before.ok(), qPrintable(before.failure));
        QVERIFY(batch->transcribeSamples(toneWithPauses(6.0), kNever).ok()); // grows: the next prepare makes it again
        const QString encoder = QDir(folder).filePath(QStringLiteral("encoder.int8.onnx"));
        const QString whole = QDir(m_model).filePath(QStringLiteral("encoder.int8.onnx"));
        QVERIFY(QFile::resize(encoder, 100));
        QVERIFY(!live->prepareDecoding());

        LogLines lines = LogLines::from(QStringLiteral("recogniser again"));
        QVERIFY(QFile::remove(encoder) && QFile::copy(whole, encoder));
        QVERIFY(!live->prepareDecoding());
        QCOMPARE(lines.take(), QStringList{QStringLiteral("recogniser again (1 thread) for live decoding")});
        const auto repaired = live->transcribeSamples(toneWithPauses(1.0), kNever);
        QVERIFY2(repaired.ok(), qPrintable(repaired.failure));
        QCOMPARE(starts(*repaired.value->tokenTimings), starts(*before.value->tokenTimings));
        live->endDecoding();
        live->endDecoding();
    }

    // A recording is decoded where the voice detector hears speech: its
    // words keep their times on the file's timeline and read as decoding the
    // whole file does there, and its pauses give no words.
    void recordingsAreDecodedWhereTheyHoldSpeech()
    {
        std::vector<double> begins, ends;
        QString why;
        const std::vector<float> audio = SpokenAudio::sentencesWithPauses(
            {QStringLiteral("Good morning everyone, let us begin with the quarterly numbers."),
             QStringLiteral("The budget is ready and the team has reviewed it twice.")},
            4.0, kSpeechRate, &begins, &ends, &why);
        QVERIFY2(!audio.empty(), qPrintable(why));
        const QString path = m_dir.filePath(QStringLiteral("spoken.wav"));
        QVERIFY(TestAudioFiles::writeWav(path, audio, kSpeechRate));
        const auto voiced = m_recognizer->transcribe(path, kNever);
        const auto whole = m_recognizer->transcribeSamples(audio, kNever);
        QVERIFY2(voiced.ok() && whole.ok(), qPrintable(voiced.failure + whole.failure));
        QCOMPARE(voiced.value->duration, whole.value->duration);
        const Tokens &tokens = *voiced.value->tokenTimings;
        const auto within = [](const Tokens &all, double from, double to) {
            return std::count_if(all.begin(), all.end(), [&](const ParakeetTokenTiming &t) {
                return t.startTime >= from && t.startTime < to;
            });
        };
        double covered = 0;
        for (size_t i = 0; i < begins.size(); ++i) {
            // The same words over the sentence, give or take the one at each end.
            const qsizetype here = within(tokens, begins[i], ends[i]);
            QVERIFY2(std::abs(here - within(*whole.value->tokenTimings, begins[i], ends[i])) <= 2,
                     qPrintable(starts(tokens).join(u' ')));
            QVERIFY(here >= qsizetype((ends[i] - begins[i]) / kTokenStep) - 1);
            covered += double(within(tokens, begins[i] - 0.6, ends[i] + 1.0));
        }
        // Nothing from the pauses, which the whole file's decode reads on.
        QCOMPARE(double(tokens.size()), covered);
        QVERIFY(whole.value->tokenTimings->size() > tokens.size() + 10);
        QCOMPARE(voiced.value->text, QStringLiteral(" w5").repeated(tokens.size()));
    }

    // A track without speech is hardly decoded, whatever it holds: digital
    // silence (a muted microphone, a call program sending nothing), line
    // noise with or without stretches of it (a system track between and
    // during calls), room noise, hum, rumble, a music bed, buzz in bursts,
    // air conditioning that starts partway. Measured by what the recogniser
    // is given, which yields a token every 0.32 s.
    void speechlessTracksAreHardlyDecoded_data()
    {
        QTest::addColumn<Background>("sound");
        QTest::addColumn<Spread>("spread");
        QTest::addColumn<double>("silentShare"); // of the track, exact zeros in two stretches
        QTest::addColumn<double>("seconds");
        const Spread all = Spread::throughout;
        QTest::newRow("digital silence") << Background{} << all << 0.0 << 60.0;
        QTest::newRow("line noise") << Background{Background::WhiteNoise, -60} << all << 0.0 << 60.0;
        QTest::newRow("line noise and 20 % digital silence") << Background{Background::WhiteNoise, -60} << all << 0.2 << 60.0;
        QTest::newRow("line noise and 50 % digital silence") << Background{Background::WhiteNoise, -60} << all << 0.5 << 60.0;
        QTest::newRow("room noise") << Background{Background::PinkNoise, -50} << all << 0.0 << 60.0;
        QTest::newRow("mains hum") << Background{Background::MainsHum, -40} << all << 0.0 << 60.0;
        QTest::newRow("hum and 20 % digital silence") << Background{Background::MainsHum, -40} << all << 0.2 << 60.0;
        QTest::newRow("rumble and 20 % digital silence") << Background{Background::BrownRumble, -40} << all << 0.2 << 60.0;
        QTest::newRow("a music bed") << Background{Background::MusicBed, -45} << all << 0.0 << 60.0;
        QTest::newRow("bursts of buzz in digital silence")
            << Background{Background::GroundLoopBuzz, -40} << Spread::inBursts << 0.0 << 60.0;
        QTest::newRow("air conditioning starting partway")
            << Background{Background::AirConditioning, -45} << Spread::fromHalfAMinute << 0.0 << 180.0;
    }

    void speechlessTracksAreHardlyDecoded()
    {
        QFETCH(Background, sound);
        QFETCH(Spread, spread);
        QFETCH(double, silentShare);
        QFETCH(double, seconds);
        const auto length = size_t(seconds * kSpeechRate);
        std::vector<float> audio = BackgroundSound::make(sound, length, kSpeechRate);
        const auto silence = size_t(silentShare * double(length) / 2);
        std::fill_n(audio.begin() + qsizetype(length / 10), silence, 0.0f);
        std::fill_n(audio.begin() + qsizetype(length / 2), silence, 0.0f);
        if (spread == Spread::inBursts) {
            for (size_t at = 0; at < length; ++at) {
                if ((at / kSpeechRate) % 12 < 10)
                    audio[at] = 0.0f;
            }
        } else if (spread == Spread::fromHalfAMinute) {
            const std::vector<float> room = BackgroundSound::make({Background::PinkNoise, -70}, length, kSpeechRate);
            for (size_t at = 0; at < length; ++at)
                audio[at] = room[at] + (at < size_t(30 * kSpeechRate) ? 0.0f : audio[at]);
        }
        const QString path = m_dir.filePath(QStringLiteral("speechless.wav"));
        QVERIFY(TestAudioFiles::writeWav(path, audio, kSpeechRate, 1, true));
        const auto reply = m_recognizer->transcribe(path, kNever);
        QVERIFY2(reply.ok(), qPrintable(reply.failure));
        const double decoded = double(reply.value->tokenTimings.value_or(Tokens{}).size()) * kTokenStep;
        QVERIFY2(decoded < seconds / 10, qPrintable(QStringLiteral("%1 of %2 s decoded: %3")
                                                        .arg(decoded)
                                                        .arg(seconds)
                                                        .arg(starts(reply.value->tokenTimings.value_or(Tokens{})).join(u' '))));
    }

    // A recording at 44.1 kHz in stereo is decoded at 16 kHz mono: its
    // speech is decoded from where it is heard to where it ends, on the
    // file's own timeline.
    void filesAreReadAt16kMono()
    {
        constexpr int kFileRate = 44100;
        QString why;
        const std::vector<float> mono = SpokenAudio::speak(QStringLiteral("The budget is ready."), kFileRate, &why);
        QVERIFY2(!mono.empty(), qPrintable(why));
        std::vector<float> stereo(kFileRate, 0.0f); // half a second of silence first
        for (float s : mono)
            stereo.insert(stereo.end(), {s, s});
        const auto audible = [](float s) { return std::abs(s) > 0.003f; };
        const double heard = 0.5 + double(std::find_if(mono.begin(), mono.end(), audible) - mono.begin()) / kFileRate;
        const double ends = 0.5 + double(std::find_if(mono.rbegin(), mono.rend(), audible).base() - mono.begin()) / kFileRate;
        const double seconds = double(stereo.size()) / 2 / kFileRate;
        const QString path = m_dir.filePath(QStringLiteral("stereo.wav"));
        QVERIFY(TestAudioFiles::writeWav(path, stereo, kFileRate, 2));
        const auto reply = m_recognizer->transcribe(path, kNever);
        QVERIFY2(reply.ok(), qPrintable(reply.failure));
        QVERIFY(std::abs(reply.value->duration - seconds) < 0.01);
        const Tokens &tokens = *reply.value->tokenTimings;
        QVERIFY2(!tokens.isEmpty() && tokens.first().startTime <= heard && tokens.first().startTime > heard - 1.0
                     && tokens.last().startTime >= ends - kTokenStep - 0.081 && tokens.last().endTime <= seconds + 1e-9,
                 qPrintable(QStringLiteral("speech %1-%2 s of %3: %4").arg(heard).arg(ends).arg(seconds).arg(starts(tokens).join(u' '))));

        const auto missing = m_recognizer->transcribe(m_dir.filePath(QStringLiteral("absent.wav")), kNever);
        QVERIFY(!missing.ok());
        QVERIFY2(missing.failure.contains(QStringLiteral("absent.wav")), qPrintable(missing.failure));
    }

    // The library cannot be stopped inside a chunk: cancellation is seen
    // before each chunk and after the last, and nothing runs after it.
    void cancellationStopsBetweenChunks_data()
    {
        QTest::addColumn<int>("cancelAtCheck"); // 0: never
        QTest::addColumn<int>("checks");
        // 50 s in four chunks: checks before each and one after the last.
        QTest::newRow("before the first chunk") << 1 << 1;
        QTest::newRow("after the first chunk") << 2 << 2;
        QTest::newRow("after the last chunk") << 5 << 5;
        QTest::newRow("never") << 0 << 5;
    }

    void cancellationStopsBetweenChunks()
    {
        QFETCH(int, cancelAtCheck);
        QFETCH(int, checks);
        const std::vector<float> samples = toneWithPauses(50.0);
        QCOMPARE(SpeechChunks::boundaries(samples, SpeechChunks::kBatchChunkSamples).size(), size_t(5));
        std::atomic<int> calls{0};
        const CancelCheck cancelled = [&] { return ++calls == cancelAtCheck || (cancelAtCheck && calls > cancelAtCheck); };
        const auto reply = m_recognizer->transcribeSamples(samples, cancelled);
        QCOMPARE(calls.load(), checks);
        if (cancelAtCheck == 0) {
            QVERIFY2(reply.ok(), qPrintable(reply.failure));
        } else {
            QVERIFY(!reply.ok());
            QCOMPARE(reply.failure, QStringLiteral("Transcription was cancelled"));
        }
    }

    void loadingCanBeCancelled()
    {
        const auto reply = ParakeetSherpaEngine(m_model).loadRecognizer([] { return true; });
        QVERIFY(!reply.ok());
        QCOMPARE(reply.failure, QStringLiteral("Transcription was cancelled"));
    }

    // Missing files are fetched before loading; a fetch's failure is the load's.
    void missingFilesAreFetchedFirst()
    {
        QTemporaryDir empty;
        const QString folder = empty.filePath(QStringLiteral("parakeet"));
        int fetches = 0;
        QString fetchFailure = QStringLiteral("The download failed");
        ParakeetSherpaEngine engine(folder, [&](const CancelCheck &) {
            ++fetches;
            if (!fetchFailure.isEmpty())
                return fetchFailure;
            return copyModel(m_model, folder) ? QString() : QStringLiteral("copy failed");
        });
        auto failed = engine.loadRecognizer(kNever);
        QVERIFY(!failed.ok());
        QCOMPARE(failed.failure, QStringLiteral("The download failed"));

        fetchFailure.clear();
        auto loaded = engine.loadRecognizer(kNever);
        QVERIFY2(loaded.ok(), qPrintable(loaded.failure));
        QCOMPARE(fetches, 2);
        const auto reply = (*loaded.value)->transcribeSamples(toneWithPauses(1.0), kNever);
        QVERIFY2(reply.ok(), qPrintable(reply.failure));
        QCOMPARE(reply.value->text, QStringLiteral(" w5 w5 w5 w5"));

        // Files there: no fetch, and the loaded model is shared, not loaded again.
        auto again = engine.loadRecognizer(kNever);
        QVERIFY2(again.ok(), qPrintable(again.failure));
        QCOMPARE(fetches, 2);
    }

    // A model that passes the checks but fails inside the library (an encoder
    // for 80 mel bands that does not say so) fails each decode with the
    // library's reason, and the process goes on.
    void failuresInsideTheLibraryAreReported()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("model"));
        QCOMPARE(ParakeetOnnxModels::generate(folder, {"--mels", "80", "--drop-metadata", "feat_dim"}), QString());
        auto loaded = ParakeetSherpaEngine(folder).loadRecognizer(kNever);
        QVERIFY2(loaded.ok(), qPrintable(loaded.failure));
        const std::shared_ptr<ParakeetRecognizer> recognizer = *loaded.value;
        const std::optional<QString> problem = recognizer->prepareDecoding();
        QVERIFY(problem && problem->contains(QStringLiteral("Expected: 80")));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto reply = recognizer->transcribeSamples(toneWithPauses(1.0), kNever);
            QVERIFY(!reply.ok());
            QVERIFY2(reply.failure.startsWith(QStringLiteral("The Parakeet engine failed on audio in memory ("))
                         && reply.failure.contains(QStringLiteral("Expected: 80")),
                     qPrintable(reply.failure));
        }
    }

    // Models the library would end the process on, or crash on, are refused
    // with a reason naming the file.
    void unusableModelsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        const QString encoder = QStringLiteral("encoder.int8.onnx");
        for (const char *key : {"vocab_size", "subsampling_factor", "pred_rnn_layers", "pred_hidden", "normalize_type"})
            QTest::addRow("no %s", key) << QStringList{"--drop-metadata", key} << encoder << QString()
                                        << QStringLiteral("no \"%1\"").arg(QLatin1String(key));
        QTest::newRow("80 mel bands") << QStringList{"--mels", "80"} << encoder << QString()
                                      << QStringLiteral("bad \"feat_dim\"");
        QTest::newRow("not a TDT model") << QStringList{"--drop-metadata", "url"} << encoder << QString()
                                         << QStringLiteral("not a Parakeet TDT model");
        QTest::newRow("missing encoder") << QStringList() << encoder << "remove" << QStringLiteral("not downloaded");
        QTest::newRow("missing tokens") << QStringList() << "tokens.txt" << "remove" << QStringLiteral("not downloaded");
        QTest::newRow("truncated encoder") << QStringList() << encoder << "truncate"
                                           << QStringLiteral("damaged or not an ONNX model");
        QTest::newRow("truncated joiner") << QStringList() << "joiner.int8.onnx" << "truncate"
                                          << QStringLiteral("damaged or not an ONNX model");
        QTest::newRow("decoder is a web page") << QStringList() << "decoder.int8.onnx" << "text"
                                               << QStringLiteral("damaged or not an ONNX model");
        QTest::newRow("tokens short of the vocabulary") << QStringList() << "tokens.txt" << "truncate"
                                                        << QStringLiteral("lacks token");
        QTest::newRow("tokens are a web page") << QStringList() << "tokens.txt" << "text"
                                               << QStringLiteral("not a usable token list");
    }

    void unusableModelsAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("model"));
        if (arguments.isEmpty())
            QVERIFY(copyModel(m_model, folder));
        else
            QCOMPARE(ParakeetOnnxModels::generate(folder, arguments), QString());
        QFile target(QDir(folder).filePath(file));
        if (damage == QLatin1String("truncate") && file.endsWith(QLatin1String(".txt"))) {
            QVERIFY(target.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = target.readAll().split('\n');
            target.close();
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            target.write(lines.mid(0, lines.size() / 2).join('\n'));
            target.close();
        } else if (damage == QLatin1String("truncate")) {
            QVERIFY(target.resize(target.size() / 2));
        } else if (damage == QLatin1String("text")) {
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            target.write("<html>Not found</html>");
            target.close();
        } else if (damage == QLatin1String("remove")) {
            QVERIFY(target.remove());
        }

        const auto reply = ParakeetSherpaEngine(folder).loadRecognizer(kNever);
        QVERIFY(!reply.ok());
        QVERIFY2(reply.failure.contains(expected) && reply.failure.contains(file), qPrintable(reply.failure));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestParakeetSherpaEngine)
#include "TestParakeetSherpaEngine.moc"
