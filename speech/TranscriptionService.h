#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include "speech/BatchTranscriptionService.h"
#include "speech/WhisperEngine.h"

// Batch transcription with the Whisper large-v3 turbo model: the engine's own
// timed segments, cleaned of special tokens and hallucinated filler phrases.
class TranscriptionService : public BatchTranscriptionService {
public:
    static inline const QString kDefaultModelName = QStringLiteral("openai_whisper-large-v3-v20240930_626MB");

    // Without an engine, the real one loading modelPath(), downloaded first
    // through the shared download manager when it is not there.
    explicit TranscriptionService(std::shared_ptr<WhisperEngine> engine = nullptr);
    ~TranscriptionService() override;

    // Where the model is loaded from, and where downloads must put it.
    static QString modelPath();

    const QString &modelName() const { return m_modelName; }

    // Creates the pipeline now unless it exists (e.g. right after a download).
    QFuture<std::optional<TranscriptionError>> loadPipeline() { return loadModelInBackground(); }

    // The options passed with every file; built anew each time, always the same.
    static WhisperDecodingOptions decodingOptions();

    // The segments of one engine result: special tokens such as <|en|> removed,
    // text trimmed; empty and hallucinated segments dropped and counted.
    static QList<TranscriptSegment> segmentsFromResult(const WhisperEngineResult &result,
                                                       const std::optional<QString> &speakerLabel,
                                                       int &droppedCount);

protected:
    std::optional<TranscriptionError> loadModel(const CancelCheck &cancelled) override;
    TranscriptionOutcome transcribeWithModel(const QString &path, const std::optional<QString> &speakerLabel,
                                             const CancelCheck &cancelled) override;
    TranscriptionOutcome transcribeSamplesWithModel(const std::vector<float> &samples,
                                                    const CancelCheck &cancelled) override;
    std::optional<TranscriptionError> prepareSpeechDecoder() override;

private:
    const QString m_modelName = kDefaultModelName;
    std::shared_ptr<WhisperEngine> m_engine;
    // In-memory speech (the live transcript) has its own decoder over the
    // loaded weights, so it never waits behind a file.
    std::shared_ptr<WhisperPipeline> speechDecoder();

    std::mutex m_loadMutex;
    std::shared_ptr<WhisperPipeline> m_pipe;
    std::shared_ptr<WhisperPipeline> m_speechPipe;
};
