#include "speech/TranscriptionService.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "platform/Log.h"
#include "speech/ModelFetch.h"
#include "speech/ModelLocations.h"
#include "speech/TranscriptionPostProcessor.h"
#include "speech/WhisperCppEngine.h"

BREVICANTO_LOG_CATEGORY(lcWhisper, "TranscriptionService")

TranscriptionService::TranscriptionService(std::shared_ptr<WhisperEngine> engine)
    : m_engine(engine ? std::move(engine)
                      : std::make_shared<WhisperCppEngine>(modelPath(), [](const CancelCheck &cancelled) {
                            return ModelFetch::ensureDownloaded(DownloadableModel::whisper, modelPath(), cancelled);
                        }))
{
}

TranscriptionService::~TranscriptionService()
{
    shutDown();
}

QString TranscriptionService::modelPath()
{
    return ModelLocations::whisperModelPath();
}

WhisperDecodingOptions TranscriptionService::decodingOptions()
{
    return WhisperDecodingOptions{};
}

std::optional<TranscriptionError> TranscriptionService::loadModel(const CancelCheck &cancelled)
{
    std::lock_guard lock(m_loadMutex);
    if (m_pipe)
        return std::nullopt;
    EngineReply<std::shared_ptr<WhisperPipeline>> reply = m_engine->createPipeline(m_modelName, cancelled);
    if (!reply.ok() || !*reply.value)
        return TranscriptionError::modelLoadFailed(TranscriptionError::Engine::whisper, reply.failure);
    m_pipe = std::move(*reply.value);
    setModelLoaded();
    return std::nullopt;
}

namespace {

// The cleaned segments of an engine reply; `dropped` counts the ones left out.
TranscriptionOutcome outcomeOf(const EngineReply<QList<WhisperEngineResult>> &reply,
                               const std::optional<QString> &speakerLabel, int &dropped)
{
    if (!reply.ok())
        return TranscriptionOutcome::failure(TranscriptionError::transcriptionFailed(reply.failure));
    QList<TranscriptSegment> segments;
    for (const WhisperEngineResult &result : *reply.value)
        segments.append(TranscriptionService::segmentsFromResult(result, speakerLabel, dropped));
    return {std::move(segments), std::nullopt};
}

} // namespace

TranscriptionOutcome TranscriptionService::transcribeWithModel(const QString &path,
                                                               const std::optional<QString> &speakerLabel,
                                                               const CancelCheck &cancelled)
{
    int dropped = 0;
    TranscriptionOutcome outcome = outcomeOf(m_pipe->transcribe(path, decodingOptions(), cancelled), speakerLabel, dropped);
    if (!outcome.ok())
        return outcome;
    qCInfo(lcWhisper).noquote()
        << QStringLiteral("transcribe %1 speakerLabel=%2 keptSegments=%3 droppedAsHallucination=%4")
               .arg(QFileInfo(path).fileName(), speakerLabel.value_or(QStringLiteral("?")))
               .arg(outcome.segments.size())
               .arg(dropped);
    return outcome;
}

TranscriptionOutcome TranscriptionService::transcribeSamplesWithModel(const std::vector<float> &samples,
                                                                      const CancelCheck &cancelled)
{
    int dropped = 0;
    return outcomeOf(speechDecoder()->transcribeSamples(samples, decodingOptions(), cancelled), std::nullopt, dropped);
}

std::shared_ptr<WhisperPipeline> TranscriptionService::speechDecoder()
{
    return speechDecoderOf(m_pipe, m_speechPipe, m_loadMutex);
}

QList<TranscriptSegment> TranscriptionService::segmentsFromResult(const WhisperEngineResult &result,
                                                                  const std::optional<QString> &speakerLabel,
                                                                  int &droppedCount)
{
    static const QRegularExpression specialToken(QStringLiteral("<\\|[^|]*\\|>"));
    QList<TranscriptSegment> segments;
    for (const WhisperEngineSegment &engineSegment : result.segments) {
        const QString text = QString(engineSegment.text).remove(specialToken).trimmed();
        if (text.isEmpty() || TranscriptionPostProcessor::isHallucination(text)) {
            ++droppedCount;
            continue;
        }
        TranscriptSegment segment;
        segment.startTime = double(engineSegment.start);
        segment.endTime = double(engineSegment.end);
        segment.speaker = speakerLabel;
        segment.text = text;
        segments.append(segment);
    }
    return segments;
}

std::optional<TranscriptionError> TranscriptionService::prepareSpeechDecoder()
{
    if (const std::optional<QString> problem = speechDecoder()->prepareDecoding())
        return TranscriptionError::modelLoadFailed(TranscriptionError::Engine::whisper, *problem);
    return std::nullopt;
}
