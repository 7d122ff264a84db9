/*
 * Adapts the batch transcription service to the live interface, passing each call on to the shared
 * service and reducing its errors to their description text.
 */
#include "speech/LiveRecognizer.h"

#include <QStringList>

#include "speech/BatchTranscriptionService.h"

namespace {

class BatchLiveRecognizer final : public LiveRecognizer {
public:
    explicit BatchLiveRecognizer(std::shared_ptr<BatchTranscriptionService> service) : m_service(std::move(service)) {}

    std::optional<QString> prepare(const CancelCheck &cancelled) override
    {
        if (auto error = m_service->prepareSpeechDecodingNow(cancelled))
            return error->errorDescription();
        return std::nullopt;
    }

    // The live session marks itself prepared before it calls prepare, so this also runs after a
    // prepare that failed or was cancelled.
    void release() override { m_service->endSpeechDecodingNow(); }

    EngineReply<QString> recognize(const std::vector<float> &samples, const CancelCheck &cancelled) override
    {
        TranscriptionOutcome outcome = m_service->transcribeSamplesNow(samples, cancelled);
        if (!outcome.ok())
            return EngineReply<QString>::failed(outcome.error->errorDescription());
        QStringList words;
        // Segments "good" and "morning" become "good morning"; an outcome without segments gives
        // an empty string, not a failure.
        for (const TranscriptSegment &segment : outcome.segments)
            words.append(segment.text);
        return {words.join(QLatin1Char(' ')), {}};
    }

private:
    std::shared_ptr<BatchTranscriptionService> m_service;
};

} // namespace

std::shared_ptr<LiveRecognizer> LiveRecognizer::fromBatchService(std::shared_ptr<BatchTranscriptionService> service)
{
    return std::make_shared<BatchLiveRecognizer>(std::move(service));
}
