#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "model/DiarizationHint.h"
#include "platform/EngineStop.h"
#include "platform/Expected.h"
#include "platform/SherpaSpeakerDiarizer.h"
#include "speech/DiarizationOutcome.h"

class SherpaEmbeddingExtractor;

// Finds out who spoke when in one audio file, on sherpa-onnx's pyannote
// diarization, and gives one voice embedding per speaker. Calls run one at a
// time; the engine is created on first use and kept.
class DiarizationService
{
public:
    using Outcome = Expected<DiarizationOutcome, QString>;

    struct ModelFiles
    {
        QString segmentation;
        QString embedding;
    };

    // The engine's speaker stretches before they become records.
    struct EngineSegment
    {
        float start = 0.0f;
        float end = 0.0f;
        int speaker = 0;
    };

    // Clustering settings handed to the engine.
    static constexpr float kClusterThreshold = 0.7f;
    static constexpr int kMaxSpeakerHint = 20;
    static constexpr int kSampleRate = 16000;
    // One thread. The engine's pass runs the small segmentation and
    // embedding models one window at a time, whose operators are too short
    // to split; a second ONNX Runtime thread only spin-waits beside the
    // first (sherpa-onnx gives no way to stop that). On five minutes of a
    // meeting on an idle machine two threads took 18.8-20.7 s against
    // 19.5-20.8 s for one, at twice the CPU; at load 20 on 8 cores, 83.8 s
    // (55.3 s CPU) against 60.2 s (27.2 s CPU): the spinning takes the
    // cores the run itself needs (bench_speaker_identification).
    static constexpr int kEngineThreads = 1;

    // Fetches missing models before the engine is made; empty when they are
    // there afterwards, else why not. Runs on the service's worker thread.
    using ModelFetcher = std::function<QString(const std::function<bool()> &cancelled)>;

    // Models from the download manager's folder, fetched through the shared
    // manager on first use when they are missing (as Settings promises).
    DiarizationService();
    // Models from elsewhere (tests), on `engineThreads` threads; `fetch`
    // (optional) is asked before each attempt to make the engine.
    explicit DiarizationService(ModelFiles models, int engineThreads = kEngineThreads, ModelFetcher fetch = {});
    ~DiarizationService();

    // Blocking; call from a worker thread. Fails with a user-facing reason.
    Outcome diarize(const QString &audioPath, const std::optional<DiarizationHint> &hint);
    // The same on the service's own worker thread.
    QFuture<Outcome> diarizeAsync(const QString &audioPath, const std::optional<DiarizationHint> &hint);

    bool hasEngine() const;

    // Quitting: the run under way ends at its next step (reading the audio,
    // after the speaker pass, between voices; the engine's own pass cannot be
    // interrupted), and later calls fail at once. Registered with EngineStop.
    void abortAllWork() { m_stopping = true; }
    static inline const QString kStoppedError = QStringLiteral("Speaker identification was stopped.");

    // The whole file as 16 kHz mono floats; any read failure fails it.
    static Expected<std::vector<float>, QString> loadAudioSamples(const QString &path);
    // The engine's stretches and per-speaker embeddings as records: labels
    // "Speaker N", sorted by start time (stable), every label in the map.
    static DiarizationOutcome makeDiarizationResult(const QList<EngineSegment> &segments,
                                                    const QHash<int, QList<float>> &embeddings);
    // The speaker count the engine is asked for: none, or the hint within 1...kMaxSpeakerHint.
    static std::optional<int> speakerCount(const std::optional<DiarizationHint> &hint);

private:
    struct Engine;
    Expected<Engine *, QString> loadModels();
    QHash<int, QList<float>> speakerEmbeddings(const std::vector<float> &samples, const QList<EngineSegment> &segments);

    ModelFiles m_models;
    int m_engineThreads;
    ModelFetcher m_fetch;
    std::unique_ptr<Engine> m_engine;
    mutable std::mutex m_mutex;
    std::atomic_bool m_stopping{false};
    QThreadPool m_worker;
    EngineStop::Registration m_stopRegistration; // last: gone before the worker it waits for
};
