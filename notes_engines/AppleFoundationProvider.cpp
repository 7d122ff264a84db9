#include "notes_engines/AppleFoundationProvider.h"

#include "notes_engines/EngineWorkers.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/OnDeviceChunkExtraction.h"
#include "notes_engines/OnDeviceReduction.h"
#include "notes_engines/TextLength.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcAppleFoundationProvider, "AppleFoundationProvider")

using namespace Qt::StringLiterals;

namespace {

// One worker: the model's requests never overlap, and the GUI thread never
// waits on them. Quitting stops the request under way at its next token.
EngineWorkers &modelWorker()
{
    static EngineWorkers worker(u"AppleFoundationProvider"_s, 1);
    return worker;
}

template <typename T, typename Work>
QFuture<InsightResult<T>> runOnWorker(std::shared_ptr<LanguageModel> model, Work work)
{
    return modelWorker().run<InsightResult<T>>(
        [model = std::move(model), work = std::move(work)](const EngineWorkers::Context &context) {
            GuidedGeneration generation(*model, context.isCancelled);
            return work(generation);
        });
}

} // namespace

AppleFoundationProvider::AppleFoundationProvider(std::shared_ptr<LanguageModel> model) : m_model(std::move(model)) {}

QFuture<InsightResult<MeetingInsights>> AppleFoundationProvider::extract(const QString &transcript,
                                                                         const std::optional<QString> &userNotes) const
{
    return runOnWorker<MeetingInsights>(m_model, [transcript, userNotes](GuidedGeneration &generation) {
        return extractNow(generation, transcript, userNotes);
    });
}

QFuture<InsightResult<SpeakerNameMap>> AppleFoundationProvider::resolveSpeakerNames(const QString &transcript,
                                                                                    const QStringList &invitees) const
{
    return runOnWorker<SpeakerNameMap>(
        m_model, [transcript, invitees](GuidedGeneration &generation) -> InsightResult<SpeakerNameMap> {
            Expected<SpeakerNameMap, GenerationError> names = resolveSpeakerNamesNow(generation, transcript, invitees);
            if (!names.ok())
                return InsightFailure(names.error());
            return finishSpeakerNames(std::move(names).value());
        });
}

InsightResult<MeetingInsights> AppleFoundationProvider::extractNow(GuidedGeneration &generation,
                                                                   const QString &transcript,
                                                                   const std::optional<QString> &userNotes)
{
    const LanguageModelAvailability availability = generation.availability();
    if (!availability.isAvailable())
        return InsightFailure(InsightProviderError::unsupportedOS(unavailableMessage(availability)));
    const qsizetype length = TextLength::userPerceived(transcript);
    if (length > kMaximumTranscriptLength)
        return InsightFailure(InsightProviderError::transcriptTooLong(tooLongMessage(length)));

    Expected<MeetingInsights, GenerationError> insights = length <= kSinglePassLength
        ? extractSinglePass(generation, transcript, userNotes)
        : extractMapReduce(generation, transcript, userNotes);
    if (!insights.ok())
        return InsightFailure(insights.error());
    return std::move(insights).value();
}

Expected<MeetingInsights, GenerationError> AppleFoundationProvider::extractSinglePass(
    GuidedGeneration &generation, const QString &transcript, const std::optional<QString> &userNotes)
{
    Expected<GeneratedInsights, GenerationError> generated = generation.respond<GeneratedInsights>(
        InsightPrompts::insightsSystemPrompt(), InsightPrompts::userPrompt(transcript, userNotes),
        kSinglePassResponseTokens);
    if (!generated.ok())
        return generated.error();
    return makeMeetingInsights(generated.value());
}

Expected<MeetingInsights, GenerationError> AppleFoundationProvider::extractMapReduce(
    GuidedGeneration &generation, const QString &transcript, const std::optional<QString> &userNotes)
{
    const QStringList chunks = chunkTranscript(transcript);
    GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: map-reduce with %1 chunks (chars=%2)"_s.arg(chunks.size()).arg(
        TextLength::userPerceived(transcript)));
    QList<ChunkExtraction> extractions;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: extracting %1/%2 (chars=%3)"_s.arg(i + 1).arg(chunks.size()).arg(
            TextLength::userPerceived(chunks[i])));
        Expected<QList<ChunkExtraction>, GenerationError> records =
            OnDeviceChunkExtraction::extractChunk(generation, chunks[i], 0);
        if (!records.ok())
            return records.error();
        extractions += records.value();
    }
    return OnDeviceReduction::synthesizeOrFallback(generation, extractions, userNotes);
}

QStringList AppleFoundationProvider::chunkTranscript(const QString &text)
{
    QStringList chunks;
    QStringList current;
    qsizetype running = 0;
    for (const QString &line : text.split(u'\n')) {
        const qsizetype length = TextLength::userPerceived(line) + 1;
        if (!current.isEmpty() && running + length > kSinglePassLength) {
            chunks.append(current.join(u'\n'));
            current = {line};
            running = length;
        } else {
            current.append(line);
            running += length;
        }
    }
    if (!current.isEmpty())
        chunks.append(current.join(u'\n'));
    return chunks;
}

Expected<SpeakerNameMap, GenerationError> AppleFoundationProvider::resolveSpeakerNamesNow(
    GuidedGeneration &generation, const QString &transcript, const QStringList &invitees)
{
    if (!generation.availability().isAvailable())
        return SpeakerNameMap();
    if (TextLength::userPerceived(transcript) <= kSinglePassLength) {
        Expected<SpeakerNameMap, GenerationError> names = resolveSpeakerNamesInChunk(generation, transcript, invitees);
        if (!names.ok() && !names.error().isCancellation())
            return SpeakerNameMap();
        return names;
    }
    const QStringList chunks = chunkTranscript(transcript);
    SpeakerNameMap result;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        Expected<SpeakerNameMap, GenerationError> names = resolveSpeakerNamesInChunk(generation, chunks[i], invitees);
        if (!names.ok()) {
            if (names.error().isCancellation())
                return names.error();
            GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: speaker resolution failed on chunk %1/%2: %3"_s.arg(i + 1)
                    .arg(chunks.size())
                    .arg(names.error().description()));
            continue;
        }
        for (auto it = names.value().cbegin(); it != names.value().cend(); ++it) {
            if (!result.contains(it.key()))
                result.insert(it.key(), it.value());
        }
    }
    return result;
}

Expected<SpeakerNameMap, GenerationError> AppleFoundationProvider::resolveSpeakerNamesInChunk(
    GuidedGeneration &generation, const QString &text, const QStringList &invitees)
{
    Expected<GeneratedSpeakerMapping, GenerationError> generated = generation.respond<GeneratedSpeakerMapping>(
        InsightPrompts::speakerNamePrompt(invitees), InsightPrompts::speakerNameMessage(text),
        kSpeakerNameResponseTokens);
    if (!generated.ok())
        return generated.error();
    SpeakerNameMap names;
    for (const GeneratedSpeakerName &mapping : generated.value().mappings) {
        const QString label = mapping.label.trimmed();
        const QString name = mapping.name.trimmed();
        if (label.isEmpty() || name.isEmpty() || label == name || label.compare(u"You"_s, Qt::CaseInsensitive) == 0)
            continue;
        names.insert(label, name);
    }
    return names;
}

MeetingInsights AppleFoundationProvider::makeMeetingInsights(const GeneratedInsights &generated)
{
    QList<DiscussionTopic> topics;
    for (const GeneratedTopic &generatedTopic : generated.discussionTopics) {
        DiscussionTopic topic;
        topic.title = generatedTopic.title;
        for (const GeneratedPoint &generatedPoint : generatedTopic.points) {
            TopicPoint point;
            point.text = generatedPoint.text;
            point.type = generatedPoint.type;
            if (generatedPoint.subPoints) {
                QList<SubPoint> subPoints;
                for (const GeneratedSubPoint &generatedSubPoint : *generatedPoint.subPoints) {
                    SubPoint subPoint;
                    subPoint.text = generatedSubPoint.text;
                    subPoints.append(subPoint);
                }
                point.subPoints = subPoints;
            }
            topic.points.append(point);
        }
        topics.append(topic);
    }
    QList<NextStep> nextSteps;
    for (const GeneratedStep &generatedStep : generated.nextSteps) {
        NextStep step;
        step.description = generatedStep.description;
        step.owner = generatedStep.owner;
        step.deadline = generatedStep.deadline;
        nextSteps.append(step);
    }
    MeetingInsights insights;
    insights.summary = generated.summary;
    insights.discussionTopics = topics;
    insights.nextSteps = nextSteps;
    return insights;
}

QString AppleFoundationProvider::unavailableMessage(LanguageModelAvailability availability)
{
    switch (availability.status) {
    case LanguageModelAvailability::Status::deviceNotEligible:
        return u"The on-device model is not supported on this computer (it needs a processor with AVX2 and 8 GB of memory). Pick OpenAI or Anthropic in Settings."_s;
    case LanguageModelAvailability::Status::notEnabled:
        return u"The on-device model is not set up. Download it in Settings \u2192 Intelligence, or pick a different "
                 "provider in Settings."_s;
    case LanguageModelAvailability::Status::modelNotReady:
        return u"The on-device model is still downloading. Try again in a few minutes, or pick a different provider in Settings."_s;
    case LanguageModelAvailability::Status::available:
    case LanguageModelAvailability::Status::unavailable:
        break;
    }
    return u"The on-device model is unavailable. Pick a different provider in Settings."_s;
}

QString AppleFoundationProvider::tooLongMessage(qsizetype length)
{
    return u"This meeting (~%1 min) is too long for on-device summarization. Open Settings and switch to OpenAI or Anthropic for high-quality summaries of any length (requires an API key)."_s
        .arg(length / kCharactersPerMinute);
}
