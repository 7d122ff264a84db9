#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/PcmBuffer.h"
#include "platform/EngineStop.h"
#include "platform/RealtimeCallback.h"
#include "platform/SherpaVoiceActivityDetector.h"
#include "speech/LiveRecognizer.h"
#include "speech/LiveSegment.h"
#include "speech/LiveUtteranceTranscriber.h"

// Shows the words of a meeting while it is being recorded. The microphone and
// the system audio are mixed by the mix bus into one 16 kHz mono stream; a
// worker thread cuts it into utterances by voice activity and has the batch
// engine decode each one, provisionally while it grows and finally once it
// ends. Segments reach `onSegment` on the GUI thread.
//
// Threads: the capture threads only copy into preallocated hand-offs; a mixer
// thread feeds the bus every 100 ms; the recogniser thread decodes. Its input
// queue holds at most 10 s: when decoding falls behind, the oldest audio goes.
//
// Audio is taken from the start on, while the engine's model is still being
// loaded (or downloaded): up to two minutes of it wait, and once the engine
// is ready they are decoded as fast as it goes until the transcript is level
// with the recording ("catching up"); from then on at the pace of speech.
class LiveTranscriptionService : public QObject {
    Q_OBJECT

public:
    using LiveSegment = ::LiveSegment;

    static constexpr int kSampleRate = 16000;
    static constexpr double kQueueSeconds = 10.0;
    static constexpr double kBacklogSeconds = 120.0;
    // Behind by more than this when the engine gets ready: catching up shows.
    static constexpr double kCatchUpSeconds = 2.0;

    // Without a recogniser, the Parakeet engine with its own service.
    explicit LiveTranscriptionService(std::shared_ptr<LiveRecognizer> recognizer = nullptr, QObject *parent = nullptr);
    ~LiveTranscriptionService() override;

    // Whether live transcription can run here: the voice-activity detector
    // loads and its model is installed. `why` gets the reason when not.
    static bool isAvailable(QString *why = nullptr);

    // Loads the detector and the engine's model (fetching the model when it
    // is missing) off the GUI thread, then starts listening. The future holds
    // the failure's description, or none once running. Call on the GUI thread.
    QFuture<std::optional<QString>> start(const QString &locale = QStringLiteral("en-US"));

    // One captured block; `isSystemAudio` is false for the microphone. Safe
    // on the real-time capture threads: it never locks or allocates. Taken
    // from the start on (while the engine gets ready too); dropped before the
    // start and after the stop.
    void appendBuffer(const PcmBuffer &buffer, bool isSystemAudio);

    // Stops listening, decodes what was already handed in and delivers the
    // last segments; the future finishes after them. Never fails; harmless
    // without a start. Call on the GUI thread.
    QFuture<void> stop();

    // Called on the GUI thread with every segment; set before `start`.
    std::function<void(const LiveSegment &)> onSegment;
    // Called on the GUI thread with true when the engine got ready well
    // behind the recording and decodes what waited, and false once level.
    std::function<void(bool)> onCatchingUp;

    const QString &locale() const { return m_locale; }
    bool isRunning() const { return m_session != nullptr; }

    // Tuning, read by `start` (tests shorten the intervals).
    SherpaVoiceActivityDetector::Settings vadSettings;
    LiveUtteranceTranscriber::Settings utteranceSettings;
    double queueSeconds = kQueueSeconds;
    double backlogSeconds = kBacklogSeconds;

private:
    class Session;

    void deliver(const LiveSegment &segment);
    void deliverCatchingUp(bool catchingUp);
    // GUI thread, once `session` is prepared: it starts listening unless a
    // stop came first. The failure's description, or none.
    std::optional<QString> beginPrepared(const std::shared_ptr<Session> &session, const std::optional<QString> &problem);
    // Whether every stop handed to a worker has finished by the deadline.
    bool waitForStops(QDeadlineTimer deadline);

    std::shared_ptr<LiveRecognizer> m_recognizer;
    QString m_locale = QStringLiteral("en-US");
    std::shared_ptr<Session> m_starting;
    std::shared_ptr<Session> m_session;
    std::mutex m_finishingLock;
    std::vector<QFuture<void>> m_finishing;
    RealtimeCallback<const PcmBuffer &, bool> m_intake;
    const std::shared_ptr<std::atomic_bool> m_quitting = std::make_shared<std::atomic_bool>(false);
    EngineStop::Registration m_stopRegistration;
};
