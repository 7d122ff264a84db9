#pragma once

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/EngineStop.h"
#include "speech/EngineThreads.h"
#include "speech/TranscriptionError.h"

// What the Whisper and Parakeet services share: the two entry points, the
// order of their steps and where they run.
//
// Every operation runs on the service's own worker thread, one at a time, so
// the GUI thread never waits on an engine and a model is never loaded twice:
// a second call waits for the first load and then finds the model there.
// Cancelling a returned future stops its work at the next check (between
// files, between audio chunks, inside the engine's compute loop); the future
// then reports cancellation and carries no result. A returned future's
// progress goes from 0 to 1 when its work leaves the queue and starts.
class BatchTranscriptionService {
public:
    static inline const QString kMicrophoneLabel = QStringLiteral("You");
    static inline const QString kSystemAudioLabel = QStringLiteral("Others");

    virtual ~BatchTranscriptionService();

    // One file, its segments labelled with `speakerLabel` (none for imports).
    QFuture<TranscriptionOutcome> transcribeFile(const QString &path,
                                                 const std::optional<QString> &speakerLabel = std::nullopt);

    // A recorded meeting: the microphone track as "You", then the system track
    // as "Others" (skipped when its file is missing), filtered and merged by start time.
    QFuture<TranscriptionOutcome> transcribeMeeting(const std::optional<QString> &microphonePath,
                                                    const std::optional<QString> &systemAudioPath);

    bool isModelLoaded() const { return m_modelLoaded.load(); }

    // The same operations, run on the calling thread (for callers that are
    // already off the GUI thread, and for the futures above).
    TranscriptionOutcome transcribeFileNow(const QString &path, const std::optional<QString> &speakerLabel,
                                           const CancelCheck &cancelled = {});
    TranscriptionOutcome transcribeMeetingNow(const std::optional<QString> &microphonePath,
                                              const std::optional<QString> &systemAudioPath,
                                              const CancelCheck &cancelled = {});

    // Speech already in memory (16 kHz mono, e.g. one utterance of the live
    // transcript), on the calling thread; segment times count from its start.
    // Unlabelled, and not merged with anything.
    TranscriptionOutcome transcribeSamplesNow(const std::vector<float> &samples, const CancelCheck &cancelled = {});

    // Loads the model unless it is loaded, on the calling thread.
    std::optional<TranscriptionError> loadModelNow(const CancelCheck &cancelled = {});
    // The same, and readies the decoder of transcribeSamplesNow, so the first
    // live utterance is not held up making its decoding state.
    std::optional<TranscriptionError> prepareSpeechDecodingNow(const CancelCheck &cancelled = {});
    // Speech decoding readied above has ended, once for every time it was readied.
    void endSpeechDecodingNow() { endSpeechDecoder(); }

    // Quitting: the decode under way stops inside the engine, queued work
    // never starts, and every later call is cancelled at once. The service
    // registers this with EngineStop for its lifetime.
    void abortAllWork() { m_stopping = true; }

protected:
    BatchTranscriptionService();

    // Loads the model unless it is loaded; runs on the worker.
    QFuture<std::optional<TranscriptionError>> loadModelInBackground();

    // Implemented by each engine's service. Called on one thread at a time.
    // loadModel returns at once when the model is there; on failure the
    // service stays without model and the next call tries again.
    virtual std::optional<TranscriptionError> loadModel(const CancelCheck &cancelled) = 0;
    virtual TranscriptionOutcome transcribeWithModel(const QString &path, const std::optional<QString> &speakerLabel,
                                                     const CancelCheck &cancelled) = 0;
    virtual TranscriptionOutcome transcribeSamplesWithModel(const std::vector<float> &samples,
                                                            const CancelCheck &cancelled) = 0;
    // Called with the model loaded: readies the in-memory speech decoder.
    virtual std::optional<TranscriptionError> prepareSpeechDecoder() { return std::nullopt; }
    virtual void endSpeechDecoder() {}

    void setModelLoaded() { m_modelLoaded = true; }

    // The decoder for speech in memory (the live transcript): made once from
    // the file decoder `main` with a decoding state of its own over the same
    // weights and the live share of threads, so the two run at once; `main`
    // itself when the engine has only one decoder.
    template <typename Decoder>
    static std::shared_ptr<Decoder> speechDecoderOf(const std::shared_ptr<Decoder> &main,
                                                    std::shared_ptr<Decoder> &made, std::mutex &lock)
    {
        std::lock_guard guard(lock);
        if (!made) {
            made = main->newDecoder(EngineWork::live);
            if (!made)
                made = main;
        }
        return made;
    }

    // Stops queued and running work and waits for it. Subclasses call it first
    // in their destructor, before the engine objects the work uses go away.
    void shutDown();

private:
    template <typename T, typename Work>
    QFuture<T> runOnWorker(Work work);
    // The caller's check, or the service stopping.
    CancelCheck withStop(const CancelCheck &cancelled) const;

    QThreadPool m_worker;
    std::atomic_bool m_stopping{false};
    std::atomic_bool m_modelLoaded{false};
    EngineStop::Registration m_stopRegistration;
};
