/*
 * Turns recorded speech into timed sentence segments by running a Parakeet recogniser and cutting
 * its result into sentences. Loading puts a recogniser into m_manager, which file transcription
 * uses directly; in-memory samples go through a separate decoder obtained from speechDecoder(), as
 * do its preparation and its end. Both paths choose the same way between token timings and plain
 * text for building segments, and both drop sentences that the post-processor calls
 * hallucinations. m_loadMutex guards loading and the decoder pointer, so a load must have
 * succeeded before a file is transcribed.
 */
#include "speech/ParakeetTranscriptionService.h"

#include <QFileInfo>

#include "platform/Log.h"
#include "speech/ModelFetch.h"
#include "speech/ModelLocations.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/SpeechText.h"
#include "speech/TranscriptionPostProcessor.h"

BREVICANTO_LOG_CATEGORY(lcParakeet, "ParakeetTranscriptionService")

namespace {

TranscriptSegment makeSegment(double start, double end, const QString &text, const std::optional<QString> &speaker)
{
    TranscriptSegment segment;
    segment.startTime = start;
    segment.endTime = end;
    segment.speaker = speaker;
    segment.text = text;
    return segment;
}

// The argument must not be empty, because back() needs a last character; the caller skips blank
// tokens first.
bool endsSentence(const QString &trimmed)
{
    const QChar last = trimmed.back();
    return last == QLatin1Char('.') || last == QLatin1Char('?') || last == QLatin1Char('!') || last == QLatin1Char(':');
}

// The separator is removed from the pieces, so a sentence split off at one loses its closing mark.
QStringList splitAll(const QStringList &pieces, const QString &separator)
{
    QStringList out;
    for (const QString &piece : pieces)
        out.append(piece.split(separator));
    return out;
}

} // namespace

// A given engine is used as it is. The download callback captures nothing, so it does not depend
// on this object's lifetime.
ParakeetTranscriptionService::ParakeetTranscriptionService(std::shared_ptr<ParakeetEngine> engine)
    : m_engine(engine ? std::move(engine)
                      : std::make_shared<ParakeetSherpaEngine>(modelFolder(), [](const CancelCheck &cancelled) {
                            return ModelFetch::ensureDownloaded(DownloadableModel::parakeet, modelFolder(), cancelled);
                        }))
{
}

ParakeetTranscriptionService::~ParakeetTranscriptionService()
{
    // Runs here because the engine, the recognisers and the mutex are destroyed once this body
    // ends.
    shutDown();
}

QString ParakeetTranscriptionService::modelFolder()
{
    return ModelLocations::parakeetModelFolder();
}

std::optional<TranscriptionError> ParakeetTranscriptionService::loadModel(const CancelCheck &cancelled)
{
    // Held for the whole load: a second caller waits, then finds m_manager set and does not load
    // the weights again.
    std::lock_guard lock(m_loadMutex);
    if (m_manager)
        return std::nullopt;
    EngineReply<std::shared_ptr<ParakeetRecognizer>> reply = m_engine->loadRecognizer(cancelled);
    // A reply can be ok and still carry a null recogniser, which counts as a failed load too, so
    // m_manager is never set to null here.
    if (!reply.ok() || !*reply.value)
        return TranscriptionError::modelLoadFailed(TranscriptionError::Engine::parakeet, reply.failure);
    m_manager = std::move(*reply.value);
    setModelLoaded();
    return std::nullopt;
}

// Needs m_manager to be set, as it is dereferenced without a check.
TranscriptionOutcome ParakeetTranscriptionService::transcribeWithModel(const QString &path,
                                                                       const std::optional<QString> &speakerLabel,
                                                                       const CancelCheck &cancelled)
{
    EngineReply<ParakeetResult> reply = m_manager->transcribe(path, cancelled);
    if (!reply.ok())
        return TranscriptionOutcome::failure(TranscriptionError::transcriptionFailed(reply.failure));

    const ParakeetResult &result = *reply.value;
    // An empty timing list is treated like a missing one; otherwise a result with text but no
    // timings would give no segments.
    QList<TranscriptSegment> segments = result.tokenTimings && !result.tokenTimings->isEmpty()
        ? segmentsFromTokenTimings(*result.tokenTimings, speakerLabel)
        : segmentsFromText(result.text, result.duration, speakerLabel);

    qCInfo(lcParakeet).noquote() << QStringLiteral("transcribe %1 speakerLabel=%2 segments=%3")
                                        .arg(QFileInfo(path).fileName(), speakerLabel.value_or(QStringLiteral("?")))
                                        .arg(segments.size());
    return {std::move(segments), std::nullopt};
}

TranscriptionOutcome ParakeetTranscriptionService::transcribeSamplesWithModel(const std::vector<float> &samples,
                                                                              const CancelCheck &cancelled)
{
    EngineReply<ParakeetResult> reply = speechDecoder()->transcribeSamples(samples, cancelled);
    if (!reply.ok())
        return TranscriptionOutcome::failure(TranscriptionError::transcriptionFailed(reply.failure));
    const ParakeetResult &result = *reply.value;
    return {result.tokenTimings && !result.tokenTimings->isEmpty()
                ? segmentsFromTokenTimings(*result.tokenTimings, std::nullopt)
                : segmentsFromText(result.text, result.duration, std::nullopt),
            std::nullopt};
}

std::shared_ptr<ParakeetRecognizer> ParakeetTranscriptionService::speechDecoder()
{
    return speechDecoderOf(m_manager, m_speechDecoder, m_loadMutex);
}

// The sentence buffer holds pointers into the caller's list, which stays unchanged during the
// call. Tokens " Hi", " you", "." and " Bye" give "Hi you." and "Bye", each timed from its first
// token's start to its last token's end.
QList<TranscriptSegment> ParakeetTranscriptionService::segmentsFromTokenTimings(
    const QList<ParakeetTokenTiming> &tokens, const std::optional<QString> &speakerLabel)
{
    QList<TranscriptSegment> segments;
    QList<const ParakeetTokenTiming *> sentence;

    auto closeSentence = [&] {
        if (sentence.isEmpty())
            return;
        QString joined;
        for (const ParakeetTokenTiming *token : sentence)
            joined += token->token;
        const QString text = joined.trimmed();
        const double start = sentence.front()->startTime;
        const double end = sentence.back()->endTime;
        // Emptied before the text is judged, so a dropped sentence cannot run into the next one.
        sentence.clear();
        if (!text.isEmpty() && !TranscriptionPostProcessor::isHallucination(text))
            segments.append(makeSegment(start, end, text, speakerLabel));
    };

    for (const ParakeetTokenTiming &token : tokens) {
        // The trimmed copy serves just the tests; the original token is joined, as its spaces
        // separate the words.
        const QString trimmed = trimSpacesAndTabs(token.token);
        if (trimmed.isEmpty())
            continue; // adds neither text nor time
        sentence.append(&token);
        if (endsSentence(trimmed))
            closeSentence();
    }
    // Speech may stop without a closing mark, and the tokens left over still form a segment.
    closeSentence();
    return segments;
}

// For "Yes. Go on!" over 18 seconds, the pieces are "Yes" and "Go on!". With 3 and 6 characters
// out of 9, they get 0 to 6 and 6 to 18 seconds.
QList<TranscriptSegment> ParakeetTranscriptionService::segmentsFromText(const QString &text, double duration,
                                                                        const std::optional<QString> &speakerLabel)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};

    QStringList pieces = splitAll(splitAll(trimmed.split(QStringLiteral(". ")), QStringLiteral("? ")),
                                  QStringLiteral("! "));
    QStringList sentences;
    QList<int> lengths;
    int total = 0;
    for (const QString &piece : pieces) {
        const QString sentence = piece.trimmed();
        if (sentence.isEmpty())
            continue;
        // Both lists grow together, so one index fits a sentence and its length.
        sentences.append(sentence);
        lengths.append(TranscriptionPostProcessor::characterCount(sentence));
        total += lengths.back();
    }
    // Avoids dividing by zero when no characters were counted.
    const double divisor = total > 0 ? double(total) : 1.0;

    QList<TranscriptSegment> segments;
    double cursor = 0;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const double end = cursor + (double(lengths[i]) / divisor) * duration;
        // A dropped filler phrase still takes its share of the time.
        if (!TranscriptionPostProcessor::isHallucination(sentences[i]))
            segments.append(makeSegment(cursor, end, sentences[i], speakerLabel));
        cursor = end;
    }
    return segments;
}

// A problem in preparing the decoder is reported as a failed model load, with the recogniser's own
// text.
std::optional<TranscriptionError> ParakeetTranscriptionService::prepareSpeechDecoder()
{
    if (const std::optional<QString> problem = speechDecoder()->prepareDecoding())
        return TranscriptionError::modelLoadFailed(TranscriptionError::Engine::parakeet, *problem);
    return std::nullopt;
}

void ParakeetTranscriptionService::endSpeechDecoder()
{
    // The copy keeps the decoder alive, so endDecoding() runs without holding the mutex that
    // loading needs. With no decoder yet, nothing happens.
    std::shared_ptr<ParakeetRecognizer> decoder;
    {
        std::lock_guard lock(m_loadMutex);
        decoder = m_speechDecoder;
    }
    if (decoder)
        decoder->endDecoding();
}
