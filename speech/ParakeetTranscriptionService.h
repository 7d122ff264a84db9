#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include "speech/BatchTranscriptionService.h"
#include "speech/ParakeetEngine.h"

// Batch transcription with the Parakeet-TDT version-3 model: sentence-sized
// segments built from the engine's token timings (or, without timings, from
// its text spread over the audio's duration).
class ParakeetTranscriptionService : public BatchTranscriptionService {
public:
    // Without an engine, the real one loading the model in modelFolder(),
    // downloaded first through the shared download manager when it is not there.
    explicit ParakeetTranscriptionService(std::shared_ptr<ParakeetEngine> engine = nullptr);
    ~ParakeetTranscriptionService() override;

    // The folder the model's files are loaded from, and where downloads must put them.
    static QString modelFolder();

    // Loads the recogniser now unless it is loaded (e.g. right after a download).
    QFuture<std::optional<TranscriptionError>> loadManager() { return loadModelInBackground(); }

    // One segment per sentence: tokens up to one whose text ends in . ? ! or :
    static QList<TranscriptSegment> segmentsFromTokenTimings(const QList<ParakeetTokenTiming> &tokens,
                                                             const std::optional<QString> &speakerLabel);
    // Without timings: sentences split at ". ", "? ", "! ", timed by their share of the characters.
    static QList<TranscriptSegment> segmentsFromText(const QString &text, double duration,
                                                     const std::optional<QString> &speakerLabel);

protected:
    std::optional<TranscriptionError> loadModel(const CancelCheck &cancelled) override;
    TranscriptionOutcome transcribeWithModel(const QString &path, const std::optional<QString> &speakerLabel,
                                             const CancelCheck &cancelled) override;
    TranscriptionOutcome transcribeSamplesWithModel(const std::vector<float> &samples,
                                                    const CancelCheck &cancelled) override;
    std::optional<TranscriptionError> prepareSpeechDecoder() override;
    void endSpeechDecoder() override;

private:
    std::shared_ptr<ParakeetEngine> m_engine;
    // In-memory speech (the live transcript) has its own decoder over the
    // loaded weights, so it never waits behind a file.
    std::shared_ptr<ParakeetRecognizer> speechDecoder();

    std::mutex m_loadMutex;
    std::shared_ptr<ParakeetRecognizer> m_manager;
    std::shared_ptr<ParakeetRecognizer> m_speechDecoder;
};
