#include "speech/LiveTranscriptionService.h"

#include <QFileInfo>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/AudioMixBus.h"
#include "audio/CaptureHandoff.h"
#include "audio/FloatRingBuffer.h"
#include "platform/FutureContinuation.h"
#include "platform/Log.h"
#include "platform/SherpaOnnxLibrary.h"
#include "platform/WaitingWork.h"
#include "speech/ParakeetTranscriptionService.h"

BREVICANTO_LOG_CATEGORY(lcLiveTranscription, "LiveTranscriptionService")

// One run of live transcription, from a start to its stop.
class LiveTranscriptionService::Session {
public:
    using Deliver = std::function<void(const LiveSegment &)>;
    using CatchingUp = std::function<void(bool)>;

    Session(std::shared_ptr<LiveRecognizer> recognizer, SherpaVoiceActivityDetector::Settings vadSettings,
            LiveUtteranceTranscriber::Settings utteranceSettings, double queueSeconds, double backlogSeconds,
            Deliver deliver, CatchingUp catchingUp, std::shared_ptr<const std::atomic_bool> quitting)
        : m_quitting(std::move(quitting))
        , m_recognizer(std::move(recognizer))
        , m_vadSettings(std::move(vadSettings))
        , m_utteranceSettings(utteranceSettings)
        , m_deliver(std::move(deliver))
        , m_catchingUpChanged(std::move(catchingUp))
        , m_queueLimit(std::max(1, int(queueSeconds * kSampleRate)))
        , m_queue(std::max(m_queueLimit, int(backlogSeconds * kSampleRate)))
        , m_bus(AudioMixBus::Format{double(kSampleRate), 1},
                [this](std::vector<float> &&frames) { enqueue(frames.data(), frames.size()); })
    {
        m_vadSettings.sampleRate = kSampleRate;
        m_utteranceSettings.sampleRate = kSampleRate;
    }

    ~Session() { finish(); }

    // Off the GUI thread: the detector and the engine's model.
    std::optional<QString> prepare()
    {
        auto vad = SherpaVoiceActivityDetector::create(m_vadSettings);
        if (!vad.ok())
            return vad.error();
        m_prepared = true;
        if (auto problem = m_recognizer->prepare(cancelCheck()))
            return *problem;
        if (aborted())
            return QStringLiteral("Live transcription was stopped while it started.");
        m_transcriber = std::make_unique<LiveUtteranceTranscriber>(
            std::move(vad).value(), m_recognizer, m_deliver,
            [](const QString &reason) {
                qCCritical(lcLiveTranscription, "Live transcription stream ended with error: %s", qPrintable(reason));
            },
            m_utteranceSettings);
        return std::nullopt;
    }

    // From the start: what is handed in waits in the queue (the backlog).
    void beginMixing() { m_mixer = std::thread([this] { mixLoop(); }); }

    // Once prepared: decoding what waited, then what comes.
    void beginRecognising() { m_recogniser = std::thread([this] { recogniseLoop(); }); }

    // Capture threads.
    void push(const PcmBuffer &buffer, bool isSystemAudio)
    {
        (isSystemAudio ? m_systemHandoff : m_micHandoff).push(buffer);
    }

    // Ends mixing, lets the recogniser decode what reached its queue and waits for both threads.
    void finish()
    {
        {
            std::lock_guard guard(m_mixLock);
            m_mixStopped = true;
        }
        m_mixWake.notify_all();
        if (m_mixer.joinable())
            m_mixer.join();
        {
            std::lock_guard guard(m_queueLock);
            m_queueClosed = true;
        }
        m_queueWake.notify_all();
        if (m_recogniser.joinable())
            m_recogniser.join();
        endShare();
    }

    // The recogniser may give its threads back to batch work: once a stop
    // was asked for, or when the session ends without one.
    void endShare()
    {
        if (m_prepared.exchange(false))
            m_recognizer->release();
    }

    // Makes every wait and decode give up at once (prepare included).
    void abort() { m_abort = true; }

private:
    bool aborted() const { return m_abort.load() || m_quitting->load(); }

    CancelCheck cancelCheck()
    {
        return [this] { return aborted(); };
    }

    void mixLoop()
    {
        std::unique_lock lock(m_mixLock);
        while (!m_mixStopped) {
            m_mixWake.wait_for(lock, AudioMixBus::kTickInterval, [this] { return m_mixStopped; });
            if (m_mixStopped)
                break;
            lock.unlock();
            feedBus(m_micHandoff, false);
            feedBus(m_systemHandoff, true);
            m_bus.tick();
            lock.lock();
        }
    }

    void feedBus(CaptureHandoff &handoff, bool isSystemAudio)
    {
        handoff.drain([&](const PcmBuffer &block) {
            m_bus.appendBuffer(block.samples, block.frames, {block.sampleRate, block.channels}, isSystemAudio);
        });
        if (const int64_t dropped = handoff.takeDroppedFrames())
            qCWarning(lcLiveTranscription, "Capture hand-off was full; dropped %lld frames of %s", (long long)dropped,
                      isSystemAudio ? "system audio" : "microphone audio");
    }

    // Mixer thread: the bus's output. The oldest waiting audio makes room:
    // past the whole backlog until the transcript is level, past the queue's
    // limit from then on.
    void enqueue(const float *samples, size_t count)
    {
        {
            std::lock_guard guard(m_queueLock);
            const int limit = m_level ? m_queueLimit : m_queue.capacity();
            const int64_t over = int64_t(m_queue.available()) + int64_t(count) - limit;
            if (over > 0) {
                m_queueDropped += over;
                const int discard = int(std::min<int64_t>(over, m_queue.available()));
                m_discarded.resize(size_t(std::max(discard, 1)));
                m_queue.read(m_discarded.data(), discard);
            }
            m_queue.write(samples, int(count));
        }
        m_queueWake.notify_one();
    }

    // Recogniser thread, after each piece: whether the transcript is level
    // with the recording now (less than a second waits).
    void noteProgress(bool starting)
    {
        bool level = false;
        double behind = 0;
        {
            std::lock_guard guard(m_queueLock);
            behind = double(m_queue.available()) / kSampleRate;
            if (!m_level && behind < 1.0)
                level = m_level = true;
        }
        if (starting && behind > kCatchUpSeconds) {
            m_showsCatchingUp = true;
            qCInfo(lcLiveTranscription, "Live transcription catching up with %.1f s of audio", behind);
            if (m_catchingUpChanged)
                m_catchingUpChanged(true);
        }
        if (level && m_showsCatchingUp) {
            m_showsCatchingUp = false;
            qCInfo(lcLiveTranscription, "Live transcription caught up");
            if (m_catchingUpChanged)
                m_catchingUpChanged(false);
        }
    }

    void recogniseLoop()
    {
        // What waited is read a few seconds at a time, so its segments come
        // as they are decoded and the catching up ends as soon as it is level.
        std::vector<float> chunk(size_t(std::max(m_queueLimit, kCatchUpPiece)));
        const CancelCheck cancelled = cancelCheck();
        noteProgress(true);
        for (;;) {
            int count = 0;
            int64_t dropped = 0;
            bool closed = false;
            {
                std::unique_lock lock(m_queueLock);
                m_queueWake.wait(lock, [this] { return m_queue.available() > 0 || m_queueDropped > 0 || m_queueClosed; });
                count = m_queue.read(chunk.data(), std::min(m_queue.available(), int(chunk.size())));
                dropped = std::exchange(m_queueDropped, 0);
                closed = m_queueClosed;
            }
            if (aborted())
                return;
            if (dropped > 0) {
                qCWarning(lcLiveTranscription, "Live transcription fell behind; dropped the oldest %.1f s of audio",
                          double(dropped) / kSampleRate);
                m_transcriber->skip(dropped, cancelled);
            }
            if (count > 0)
                m_transcriber->feed(chunk.data(), size_t(count), cancelled);
            else if (closed)
                break;
            noteProgress(false);
        }
        m_transcriber->finish(cancelled);
        if (m_showsCatchingUp && m_catchingUpChanged)
            m_catchingUpChanged(false);
    }

    static constexpr int kCatchUpPiece = 5 * kSampleRate;

    std::shared_ptr<const std::atomic_bool> m_quitting; // the service's: set when the application quits
    std::shared_ptr<LiveRecognizer> m_recognizer;
    SherpaVoiceActivityDetector::Settings m_vadSettings;
    LiveUtteranceTranscriber::Settings m_utteranceSettings;
    Deliver m_deliver;
    CatchingUp m_catchingUpChanged;
    bool m_showsCatchingUp = false; // recogniser thread
    std::atomic_bool m_abort{false};
    std::atomic_bool m_prepared{false}; // the recogniser was asked to prepare and not yet released

    CaptureHandoff m_micHandoff;
    CaptureHandoff m_systemHandoff;

    std::mutex m_queueLock;
    std::condition_variable m_queueWake;
    const int m_queueLimit; // samples, once level
    FloatRingBuffer m_queue; // the backlog's size
    std::vector<float> m_discarded; // mixer thread's scratch
    int64_t m_queueDropped = 0;
    bool m_queueClosed = false;
    bool m_level = false; // the transcript has caught up with the recording

    AudioMixBus m_bus; // after the queue: its output goes there
    std::mutex m_mixLock;
    std::condition_variable m_mixWake;
    bool m_mixStopped = false;

    std::unique_ptr<LiveUtteranceTranscriber> m_transcriber;
    std::thread m_mixer;
    std::thread m_recogniser;
};

LiveTranscriptionService::LiveTranscriptionService(std::shared_ptr<LiveRecognizer> recognizer, QObject *parent)
    : QObject(parent), m_recognizer(std::move(recognizer))
{
    // Quitting drops the audio not yet decoded; stops still finishing end at once.
    m_stopRegistration = EngineStop::add([quitting = m_quitting] { *quitting = true; },
                                         [this](QDeadlineTimer deadline) { return waitForStops(deadline); });
}

LiveTranscriptionService::~LiveTranscriptionService()
{
    m_stopRegistration = {};
    m_intake.set(nullptr);
    if (m_starting)
        m_starting->abort();
    if (m_session) {
        m_session->abort();
        m_session->finish();
    }
    waitForStops(QDeadlineTimer(QDeadlineTimer::Forever));
}

bool LiveTranscriptionService::waitForStops(QDeadlineTimer deadline)
{
    std::vector<QFuture<void>> finishing;
    {
        std::lock_guard guard(m_finishingLock);
        finishing = m_finishing;
    }
    for (QFuture<void> &stop : finishing) {
        while (!stop.isFinished()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
    }
    return true;
}

bool LiveTranscriptionService::isAvailable(QString *why)
{
    QString reason;
    if (!SherpaOnnxLibrary::api())
        reason = SherpaOnnxLibrary::unavailableReason();
    else if (const QFileInfo model(SherpaVoiceActivityDetector::defaultModelPath()); !model.isFile())
        reason = QStringLiteral("The voice activity model %1 is not installed.").arg(model.fileName());
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QFuture<std::optional<QString>> LiveTranscriptionService::start(const QString &locale)
{
    m_locale = locale;
    if (!m_recognizer)
        m_recognizer = LiveRecognizer::fromBatchService(std::make_shared<ParakeetTranscriptionService>());
    auto session = std::make_shared<Session>(
        m_recognizer, vadSettings, utteranceSettings, queueSeconds, backlogSeconds,
        [this](const LiveSegment &segment) { deliver(segment); },
        [this](bool catchingUp) { deliverCatchingUp(catchingUp); }, m_quitting);
    m_starting = session;
    // Audio is taken from now on; it waits while the engine gets ready.
    session->beginMixing();
    m_intake.set([raw = session.get()](const PcmBuffer &buffer, bool isSystemAudio) {
        raw->push(buffer, isSystemAudio);
    });
    qCInfo(lcLiveTranscription, "Live transcription target format sampleRate=%f channels=%u commonFormat=%lu",
           double(kSampleRate), 1u, 1ul);
    // The answer comes through a promise, fulfilled on the GUI thread; when
    // the service is gone first, the future ends cancelled.
    auto answer = std::make_shared<QPromise<std::optional<QString>>>();
    answer->start();
    // Getting ready waits for the model (a load, a download, another start's
    // load): never on the global pool, which painting needs.
    continueOn(this, QtConcurrent::run(&WaitingWork::pool(), [session] { return session->prepare(); }),
               [this, session, answer](const QFuture<std::optional<QString>> &prepared) {
                   answer->addResult(beginPrepared(session, prepared.result()));
                   answer->finish();
               });
    return answer->future();
}

std::optional<QString> LiveTranscriptionService::beginPrepared(const std::shared_ptr<Session> &session,
                                                              const std::optional<QString> &problem)
{
    if (m_starting != session)
        return QStringLiteral("Live transcription was stopped while it started.");
    m_starting.reset();
    if (problem) {
        m_intake.set(nullptr); // before the session goes
        return problem;
    }
    session->beginRecognising();
    m_session = session;
    qCInfo(lcLiveTranscription, "Live transcription started; locale=%s", qPrintable(m_locale));
    return std::nullopt;
}

void LiveTranscriptionService::appendBuffer(const PcmBuffer &buffer, bool isSystemAudio)
{
    m_intake(buffer, isSystemAudio);
}

QFuture<void> LiveTranscriptionService::stop()
{
    // Waits out a capture thread still inside appendBuffer.
    m_intake.set(nullptr);
    if (m_starting) {
        m_starting->abort();
        m_starting.reset();
    }
    std::shared_ptr<Session> session = std::move(m_session);
    m_session.reset();
    if (!session)
        return QtFuture::makeReadyFuture();
    // The engine's share goes back to batch work now: the batch run this stop
    // sets going decodes beside no live transcript, whatever is still
    // being decoded here.
    session->endShare();
    QFuture<void> finished = QtConcurrent::run(&WaitingWork::pool(), [session] { session->finish(); });
    {
        // Only stops still finishing need waiting for at destruction.
        std::lock_guard guard(m_finishingLock);
        std::erase_if(m_finishing, [](const QFuture<void> &earlier) { return earlier.isFinished(); });
        m_finishing.push_back(finished);
    }
    // Segments posted by the recogniser come first; this answer after them.
    auto answer = std::make_shared<QPromise<void>>();
    answer->start();
    continueOn(this, finished, [answer](const QFuture<void> &) { answer->finish(); });
    return answer->future();
}

void LiveTranscriptionService::deliverCatchingUp(bool catchingUp)
{
    // Recogniser thread, as deliver().
    QMetaObject::invokeMethod(
        this,
        [this, catchingUp] {
            if (onCatchingUp)
                onCatchingUp(catchingUp);
        },
        Qt::QueuedConnection);
}

void LiveTranscriptionService::deliver(const LiveSegment &segment)
{
    // Recogniser thread: hand over to the GUI thread. Dropped when the
    // service is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, segment] {
            if (onSegment)
                onSegment(segment);
        },
        Qt::QueuedConnection);
}
