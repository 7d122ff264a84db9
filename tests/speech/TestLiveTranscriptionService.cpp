#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/SherpaVoiceActivityDetector.h"
#include "speech/LiveTranscriptionService.h"
#include "speech/LiveUtteranceTranscriber.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/ParakeetTranscriptionService.h"
#include "support/LogLines.h"
#include "support/ParakeetOnnxModels.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 16000;

// Answers every decode with "call N (S s)"; can fail from a given call on,
// or hold a decode up to make the recogniser fall behind.
struct ScriptedRecognizer final : LiveRecognizer {
    std::mutex lock;
    int calls = 0;
    int failFromCall = 0; // 0: never
    QString prepareFailure;
    std::chrono::milliseconds firstDecodeDelay{0};
    std::vector<std::thread::id> threads;
    std::atomic_int prepares{0}, releases{0};

    void release() override { ++releases; }

    QSemaphore *readyGate = nullptr;       // prepare waits for a permit (a model download, say)
    std::chrono::milliseconds decodeTime{0}; // every decode takes this long

    std::optional<QString> prepare(const CancelCheck &cancelled) override
    {
        ++prepares;
        while (readyGate && !readyGate->tryAcquire(1, 10)) {
            if (cancelled())
                return QStringLiteral("cancelled");
        }
        if (!prepareFailure.isEmpty())
            return prepareFailure;
        return std::nullopt;
    }

    EngineReply<QString> recognize(const std::vector<float> &samples, const CancelCheck &) override
    {
        int call;
        {
            std::lock_guard guard(lock);
            call = ++calls;
            threads.push_back(std::this_thread::get_id());
        }
        if (call == 1 && firstDecodeDelay.count() > 0)
            std::this_thread::sleep_for(firstDecodeDelay);
        std::this_thread::sleep_for(decodeTime);
        if (failFromCall > 0 && call >= failFromCall)
            return EngineReply<QString>::failed(QStringLiteral("decoder exploded"));
        return {QStringLiteral(" \tcall %1 (%2 s)\t ").arg(call).arg(double(samples.size()) / kRate, 0, 'f', 2), {}};
    }
};

// A real recogniser whose decodes wait from `hold` on until `letGo`: the
// live transcript's last decode after a Stop, which takes its time on the
// full-size model.
class HeldDecodes final : public LiveRecognizer {
public:
    explicit HeldDecodes(std::shared_ptr<LiveRecognizer> recognizer) : m_recognizer(std::move(recognizer)) {}

    std::optional<QString> prepare(const CancelCheck &cancelled) override { return m_recognizer->prepare(cancelled); }
    void release() override { m_recognizer->release(); }
    EngineReply<QString> recognize(const std::vector<float> &samples, const CancelCheck &cancelled) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_holding) {
                m_held = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return !m_holding; });
            }
        }
        return m_recognizer->recognize(samples, cancelled);
    }

    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 120s, [this] { return m_held; });
    }
    void letGo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_changed.notify_all();
    }

private:
    std::shared_ptr<LiveRecognizer> m_recognizer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_held = false;
};

struct Spoken {
    std::vector<float> audio;
    std::vector<double> starts, ends;
};

const QStringList kSentences{QStringLiteral("Good morning everyone, let us begin with the quarterly numbers."),
                             QStringLiteral("The budget is ready and the team has reviewed it twice."),
                             QStringLiteral("Thank you all, that is everything for today.")};

Spoken speakSentences(const QStringList &sentences, double pause = 1.5)
{
    Spoken spoken;
    QString why;
    spoken.audio = SpokenAudio::sentencesWithPauses(sentences, pause, kRate, &spoken.starts, &spoken.ends, &why);
    if (spoken.audio.empty())
        qWarning("%s", qPrintable(why));
    return spoken;
}

std::unique_ptr<SherpaVoiceActivityDetector> makeVad()
{
    auto created = SherpaVoiceActivityDetector::create({});
    if (!created.ok()) {
        qWarning("%s", qPrintable(created.error()));
        return nullptr;
    }
    return std::move(created).value();
}

QString describe(const QList<LiveSegment> &segments)
{
    QStringList lines;
    for (const LiveSegment &s : segments)
        lines << QStringLiteral("%1 %2-%3 \"%4\"")
                     .arg(s.isFinal ? QStringLiteral("final") : QStringLiteral("volatile"))
                     .arg(s.startTime, 0, 'f', 2)
                     .arg(s.endTime, 0, 'f', 2)
                     .arg(s.text);
    return lines.join(QLatin1Char('\n'));
}

QList<LiveSegment> finals(const QList<LiveSegment> &segments)
{
    QList<LiveSegment> out;
    for (const LiveSegment &s : segments)
        if (s.isFinal)
            out.append(s);
    return out;
}

bool distinctIds(const QList<LiveSegment> &segments)
{
    QSet<QUuid> ids;
    for (const LiveSegment &s : segments)
        ids.insert(s.id);
    return ids.size() == segments.size() && !ids.contains(QUuid());
}

// Plays `audio` (16 kHz mono) into the service from a thread of its own in
// 20 ms blocks at the pace of real time, as a capture thread does.
class Player {
public:
    Player(LiveTranscriptionService &service, std::vector<float> audio)
        : m_thread([&service, audio = std::move(audio)] {
              auto next = std::chrono::steady_clock::now();
              for (size_t at = 0; at < audio.size(); at += 320) {
                  const int frames = int(std::min<size_t>(320, audio.size() - at));
                  service.appendBuffer(PcmBuffer{audio.data() + at, frames, 1, double(kRate)}, false);
                  next += 20ms;
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }
    ~Player() { m_thread.join(); }
    bool done() const { return m_done; }

private:
    std::atomic_bool m_done{false};
    std::thread m_thread;
};

} // namespace

class TestLiveTranscriptionService : public QObject {
    Q_OBJECT

    // Spoken before any test starts a thread: spawning espeak-ng from a
    // threaded process is what ThreadSanitizer cannot follow.
    Spoken m_speech;
    Spoken m_shortClip;
    Spoken m_longClip;

    // The transcriber fed 100 ms at a time, as the mix bus does.
    QList<LiveSegment> transcribe(const std::vector<float> &audio, std::shared_ptr<ScriptedRecognizer> recognizer,
                                  LiveUtteranceTranscriber::Settings settings = {}, QStringList *failures = nullptr)
    {
        QList<LiveSegment> segments;
        LiveUtteranceTranscriber transcriber(
            makeVad(), recognizer, [&](const LiveSegment &s) { segments.append(s); },
            [&](const QString &why) {
                if (failures)
                    failures->append(why);
            },
            settings);
        for (size_t at = 0; at < audio.size(); at += 1600)
            transcriber.feed(audio.data() + at, std::min<size_t>(1600, audio.size() - at), {});
        transcriber.finish({});
        return segments;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_speech = speakSentences(kSentences);
        m_shortClip = speakSentences({QStringLiteral("Hello there, this is a short test."),
                                      QStringLiteral("And here is one more line.")},
                                     1.0);
        m_longClip = speakSentences({QStringLiteral("This sentence keeps going for quite a while longer."),
                                     QStringLiteral("Then another one follows it.")},
                                    1.0);
        QVERIFY(!m_speech.audio.empty() && !m_shortClip.audio.empty() && !m_longClip.audio.empty());
        QVERIFY(makeVad());
    }

    // Each sentence: provisional readings while it is spoken, then one final
    // segment placed where it was spoken; every segment a new id.
    void provisionalThenFinalForEachUtterance()
    {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        const QList<LiveSegment> segments = transcribe(m_speech.audio, recognizer);
        const QList<LiveSegment> done = finals(segments);
        QVERIFY2(done.size() == 3, qPrintable(describe(segments)));
        QVERIFY(distinctIds(segments));

        qsizetype next = 0;
        for (int i = 0; i < 3; ++i) {
            int provisional = 0;
            while (!segments[next].isFinal) {
                // A provisional reading covers the utterance so far, from its start.
                QVERIFY2(std::abs(segments[next].startTime - done[i].startTime) < 0.3, qPrintable(describe(segments)));
                QVERIFY(segments[next].endTime <= done[i].endTime + 0.6);
                ++provisional, ++next;
            }
            const LiveSegment &final = segments[next++];
            QVERIFY2(provisional >= 1, qPrintable(describe(segments)));
            QVERIFY2(std::abs(final.startTime - m_speech.starts[i]) < 0.4 && std::abs(final.endTime - m_speech.ends[i]) < 0.5,
                     qPrintable(describe(segments)));
            // The text arrives trimmed of spaces and tabs, and it is what the engine said of this audio.
            QVERIFY2(final.text.startsWith(QLatin1String("call ")) && final.text.endsWith(QLatin1String(" s)")),
                     qPrintable(final.text));
            QVERIFY(final.text.contains(QStringLiteral("(%1 s)").arg(final.endTime - final.startTime, 0, 'f', 2)));
        }
        QCOMPARE(next, segments.size());
    }

    // An utterance longer than the maximum is made final in pieces that join
    // up, without waiting for a pause.
    void longUtteranceIsCutAtTheMaximumLength()
    {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        LiveUtteranceTranscriber::Settings settings;
        settings.maxUtteranceSeconds = 1.5;
        settings.provisionalInterval = 10; // finals only
        const QList<LiveSegment> segments = transcribe(m_speech.audio, recognizer, settings);
        QVERIFY2(segments.size() >= 6, qPrintable(describe(segments)));
        QCOMPARE(finals(segments).size(), segments.size());
        int joins = 0;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            QVERIFY2(segments[i].endTime - segments[i].startTime <= 1.5 + 0.05, qPrintable(describe(segments)));
            if (i > 0 && std::abs(segments[i].startTime - segments[i - 1].endTime) < 1e-9)
                ++joins;
            if (i > 0)
                QVERIFY(segments[i].startTime >= segments[i - 1].endTime - 1e-9);
        }
        QVERIFY2(joins >= 3, qPrintable(describe(segments)));
    }

    // A decode that fails ends the live transcript: reported once, nothing after it.
    void failedDecodeEndsTheTranscript()
    {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        recognizer->failFromCall = 2;
        QStringList failures;
        const QList<LiveSegment> segments = transcribe(m_speech.audio, recognizer, {}, &failures);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(failures, QStringList{QStringLiteral("decoder exploded")});
        QCOMPARE(recognizer->calls, 2);
    }

    // Audio lost when recognition fell behind: the open utterance ends before
    // the gap, and later segments keep their place on the stream's clock.
    void droppedAudioEndsTheUtteranceAndKeepsTime()
    {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        QList<LiveSegment> segments;
        LiveUtteranceTranscriber transcriber(makeVad(), recognizer,
                                             [&](const LiveSegment &s) { segments.append(s); }, {});
        const auto &audio = m_speech.audio;
        const size_t cut = size_t((m_speech.starts[0] + 1.5) * kRate); // inside the first sentence
        for (size_t at = 0; at < cut; at += 1600)
            transcriber.feed(audio.data() + at, std::min<size_t>(1600, cut - at), {});
        const int64_t gap = 3 * kRate;
        transcriber.skip(gap, {});
        const size_t resume = size_t(m_speech.ends[0] * kRate); // the pause before the second sentence
        for (size_t at = resume; at < audio.size(); at += 1600)
            transcriber.feed(audio.data() + at, std::min<size_t>(1600, audio.size() - at), {});
        transcriber.finish({});

        const QList<LiveSegment> done = finals(segments);
        QVERIFY2(done.size() == 3, qPrintable(describe(segments)));
        QVERIFY2(std::abs(done[0].endTime - double(cut) / kRate) < 0.05, qPrintable(describe(segments)));
        const double shift = double(cut + size_t(gap)) / kRate - m_speech.ends[0];
        QVERIFY2(std::abs(done[1].startTime - (m_speech.starts[1] + shift)) < 0.4, qPrintable(describe(segments)));
        QVERIFY2(std::abs(done[2].endTime - (m_speech.ends[2] + shift)) < 0.5, qPrintable(describe(segments)));
    }

    // The running service: buffers before the start and after the stop are
    // ignored; speech handed in from a capture thread comes back as segments
    // on the GUI thread, the last one before the stop finishes. (What comes
    // while it starts waits for it: aLateStartCatchesUpWithWhatWaited.)
    void serviceDeliversOnlyWhileRunning()
    {
        const Spoken &clip = m_shortClip;
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        LiveTranscriptionService service(recognizer);
        QList<LiveSegment> segments;
        bool offGuiThread = false;
        service.onSegment = [&](const LiveSegment &s) {
            offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
            segments.append(s);
        };

        QFuture<void> idle = service.stop(); // without a start: nothing to do
        QVERIFY(idle.isFinished());
        QVERIFY(!service.isRunning());

        const PcmBuffer early{clip.audio.data(), int(clip.audio.size()), 1, double(kRate)};
        service.appendBuffer(early, false);
        QFuture<std::optional<QString>> started = service.start(QStringLiteral("en-GB"));
        QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 20000);
        QVERIFY2(!started.result(), qPrintable(started.result().value_or(QString())));
        QVERIFY(service.isRunning());
        QCOMPARE(service.locale(), QStringLiteral("en-GB"));
        QTest::qWait(1500);
        QVERIFY2(segments.isEmpty(), qPrintable(describe(segments)));
        QCOMPARE(recognizer->prepares.load(), 1);
        QCOMPARE(recognizer->releases.load(), 0); // the engine keeps its live set-up while recording

        {
            Player player(service, std::vector<float>(clip.audio.begin(), clip.audio.end() - kRate / 2));
        }
        QFuture<void> stopped = service.stop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.isFinished(), 20000);
        QVERIFY(!service.isRunning());
        QCOMPARE(recognizer->releases.load(), 1);
        const QList<LiveSegment> done = finals(segments);
        QVERIFY2(done.size() == 2, qPrintable(describe(segments)));
        QVERIFY(!segments.front().isFinal);
        QVERIFY(segments.back().isFinal);
        QVERIFY(distinctIds(segments));
        QVERIFY(!offGuiThread);
        // Times count from the first frame the bus yielded, i.e. from the
        // first block handed in after the start.
        QVERIFY2(std::abs(done[0].startTime - clip.starts[0]) < 0.5, qPrintable(describe(segments)));
        for (std::thread::id thread : recognizer->threads)
            QVERIFY(thread != std::this_thread::get_id());

        const int calls = recognizer->calls;
        const qsizetype delivered = segments.size();
        service.appendBuffer(early, false);
        QTest::qWait(500);
        QCOMPARE(recognizer->calls, calls);
        QCOMPARE(segments.size(), delivered);
        QVERIFY(service.stop().isFinished()); // a second stop is harmless too
    }

    // A Stop right after a recording: the meeting's batch run starts while
    // the live transcript still decodes its last utterance (held here), and
    // a transcript that is ending does not count: both tracks are decoded at
    // the batch share (3 pieces at once here), not beside live (2).
    void aStopLeavesTheBatchRunTheWholeShare()
    {
        const QByteArray threads = qgetenv("BREVICANTO_ENGINE_THREADS");
        qputenv("BREVICANTO_ENGINE_THREADS", "3");
        const auto restoreThreads = qScopeGuard([threads] { qputenv("BREVICANTO_ENGINE_THREADS", threads); });
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("parakeet"));
        const QString models = ParakeetOnnxModels::generate(folder);
        QVERIFY2(models.isEmpty(), qPrintable(models));
        auto parakeet = std::make_shared<ParakeetTranscriptionService>(std::make_shared<ParakeetSherpaEngine>(folder));
        auto held = std::make_shared<HeldDecodes>(LiveRecognizer::fromBatchService(parakeet));
        LiveTranscriptionService service(held);
        // After the service: a check that fails lets the held decode go
        // before the service's end waits for it.
        const auto letGo = qScopeGuard([held] { held->letGo(); });
        QFuture<std::optional<QString>> started = service.start();
        QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 120000);
        QVERIFY2(!started.result(), qPrintable(started.result().value_or(QString())));
        {
            // Stopped while the last sentence is spoken: its decode comes after the Stop.
            const Spoken &clip = m_shortClip;
            Player player(service, std::vector<float>(clip.audio.begin(), clip.audio.begin() + qsizetype((clip.ends.back() - 0.3) * kRate)));
        }
        held->hold();
        QFuture<void> stopped = service.stop();
        QVERIFY(held->waitUntilHeld());
        QVERIFY(!stopped.isFinished());

        const QString microphone = dir.filePath(QStringLiteral("meeting.wav"));
        const QString system = dir.filePath(QStringLiteral("meeting.system.wav"));
        QVERIFY(TestAudioFiles::writeWav(microphone, m_speech.audio, kRate));
        QVERIFY(TestAudioFiles::writeWav(system, m_speech.audio, kRate));
        const LogLines log = LogLines::containing(QStringLiteral("pieces at once"));
        const TranscriptionOutcome outcome = parakeet->transcribeMeetingNow(microphone, system);
        const QStringList piecesLines = log.lines();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error ? outcome.error->errorDescription() : QString()));
        QCOMPARE(piecesLines.size(), 2);
        for (const QString &line : std::as_const(piecesLines))
            QVERIFY2(line.endsWith(QStringLiteral(", up to 3 pieces at once")), qPrintable(line));

        held->letGo();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.isFinished(), 120000);
    }

    // The engine ready only after 30 s of speech were handed in (its model
    // downloading meanwhile): what waited is decoded as fast as the engine
    // goes (a fixed time per decode) with no more audio coming, each
    // sentence placed where it was spoken from the start; "catching up"
    // shows from the engine's readiness until the transcript is level.
    void aLateStartCatchesUpWithWhatWaited()
    {
        std::vector<float> audio;
        std::vector<double> starts;
        while (audio.size() < size_t(30 * kRate)) {
            const double offset = double(audio.size()) / kRate;
            for (double start : m_speech.starts)
                starts.push_back(offset + start);
            audio.insert(audio.end(), m_speech.audio.begin(), m_speech.audio.end());
        }
        QSemaphore ready;
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        recognizer->readyGate = &ready;
        recognizer->decodeTime = 50ms;
        LiveTranscriptionService service(recognizer);
        QList<LiveSegment> segments;
        QList<bool> catchingUp;
        service.onSegment = [&](const LiveSegment &s) { segments.append(s); };
        service.onCatchingUp = [&](bool on) { catchingUp.append(on); };
        QFuture<std::optional<QString>> started = service.start();
        {
            Player player(service, audio);
        }
        QVERIFY(!started.isFinished());
        QCOMPARE(recognizer->calls, 0);

        ready.release();
        QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 20000);
        QVERIFY(!started.result());
        // Every sentence but the last (still open: no pause has followed it)
        // comes final without another sample handed in.
        QTRY_VERIFY2_WITH_TIMEOUT(finals(segments).size() >= qsizetype(starts.size() - 1), qPrintable(describe(segments)),
                                  120000);
        QTRY_COMPARE_WITH_TIMEOUT(catchingUp, (QList<bool>{true, false}), 20000);
        const QList<LiveSegment> done = finals(segments);
        for (qsizetype i = 0; i < done.size(); ++i)
            QVERIFY2(std::abs(done[i].startTime - starts[size_t(i)]) < 0.5, qPrintable(describe(segments)));

        QFuture<void> stopped = service.stop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.isFinished(), 20000);
        QCOMPARE(finals(segments).size(), qsizetype(starts.size()));
        QVERIFY(distinctIds(segments));
    }

    void startFailsWithTheReason_data()
    {
        QTest::addColumn<QString>("vadModel");
        QTest::addColumn<QString>("engineFailure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("voice activity model missing") << QStringLiteral("/absent/silero_vad.onnx") << QString()
                                                     << QStringLiteral("The voice activity model silero_vad.onnx is missing.");
        QTest::newRow("engine model not loadable")
            << QString() << QStringLiteral("The Parakeet model could not be loaded.")
            << QStringLiteral("The Parakeet model could not be loaded.");
    }

    void startFailsWithTheReason()
    {
        QFETCH(QString, vadModel);
        QFETCH(QString, engineFailure);
        QFETCH(QString, expected);
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        recognizer->prepareFailure = engineFailure;
        LiveTranscriptionService service(recognizer);
        if (!vadModel.isEmpty())
            service.vadSettings.model = vadModel;
        QFuture<std::optional<QString>> started = service.start();
        QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 20000);
        QCOMPARE(started.result(), std::optional<QString>(expected));
        QVERIFY(!service.isRunning());
        service.appendBuffer(PcmBuffer{m_speech.audio.data(), 1600, 1, double(kRate)}, false);
        QVERIFY(service.stop().isFinished());
        // A failed start gives back what the engine readied, once.
        QCOMPARE(recognizer->prepares.load(), engineFailure.isEmpty() ? 0 : 1);
        QTRY_COMPARE(recognizer->releases.load(), recognizer->prepares.load());
    }

    // A recogniser stuck in a decode: its queue keeps only the newest second,
    // says so in the log, and decoding resumes with the audio after the gap.
    void slowRecognitionDropsTheOldestAudio()
    {
        const Spoken &clip = m_longClip;
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        recognizer->firstDecodeDelay = 2500ms;
        LiveTranscriptionService service(recognizer);
        service.queueSeconds = 1.0;
        QList<LiveSegment> segments;
        service.onSegment = [&](const LiveSegment &s) { segments.append(s); };
        QFuture<std::optional<QString>> started = service.start();
        QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 20000);
        QVERIFY(!started.result());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fell behind; dropped the oldest [0-9.]+ s")));
        {
            Player player(service, clip.audio);
        }
        QFuture<void> stopped = service.stop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.isFinished(), 20000);
        QVERIFY2(!finals(segments).isEmpty(), qPrintable(describe(segments)));
        QVERIFY(distinctIds(segments));
    }

    void segmentsCompareByEveryField()
    {
        const LiveSegment a = LiveSegment::make(1.0, 2.0, QStringLiteral("  \t  "), false);
        QCOMPARE(a.text, QString());
        LiveSegment b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.isFinal = true;
        QVERIFY(!(a == b));
        QVERIFY(LiveSegment::make(1, 2, QStringLiteral("x"), true).id != LiveSegment::make(1, 2, QStringLiteral("x"), true).id);
        const LiveSegment odd = LiveSegment::make(std::nan(""), INFINITY, QStringLiteral("line\n"), true);
        QCOMPARE(odd.startTime, 0.0);
        QCOMPARE(odd.endTime, 0.0);
        QCOMPARE(odd.text, QStringLiteral("line\n"));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestLiveTranscriptionService)
#include "TestLiveTranscriptionService.moc"
