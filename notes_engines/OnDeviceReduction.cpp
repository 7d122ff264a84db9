/*
 * Reduces the chunk records of a meeting to one set of notes. synthesizeOrFallback first lets the
 * model write them; if the records overflow its context, consolidatePairs merges neighbours and
 * the synthesis is tried once more. When the model's answer is unusable, buildFallbackInsights
 * assembles the notes from the records without the model. Cancellation is passed on as an error,
 * so a stopped operation does not end in fallback notes.
 */
#include "notes_engines/OnDeviceReduction.h"

#include <QStringList>

#include <array>
#include <functional>

#include "notes_engines/OnDeviceSynthesis.h"

using namespace Qt::StringLiterals;

namespace OnDeviceReduction {

namespace {

QString describe(const SynthesisFailure &failure)
{
    if (const auto *error = std::get_if<GenerationError>(&failure))
        return error->description();
    // The failure holds one of two types, so what is not a GenerationError must be the quality
    // error; a third type would make this std::get throw.
    return std::get<SynthesisQualityError>(failure).reason;
}

bool isCancellation(const SynthesisFailure &failure)
{
    const auto *error = std::get_if<GenerationError>(&failure);
    return error && error->isCancellation();
}

// One heading of the fallback notes and the test for the points under it. The test expects the
// type in lower case, which buildFallbackInsights sees to.
struct FallbackTopicGroup {
    QString title;
    std::function<bool(const QString &lowerType)> takes;
};

// The three tests exclude one another and together cover every type, so each point lands in
// exactly one group. "action", unknown and missing types fall to "Discussion". The order here is
// the order of the topics in the notes.
const std::array<FallbackTopicGroup, 3> &fallbackTopicGroups()
{
    static const std::array<FallbackTopicGroup, 3> groups = {
        FallbackTopicGroup{u"Decisions"_s, [](const QString &type) { return type == u"decision"_s; }},
        FallbackTopicGroup{u"Concerns"_s, [](const QString &type) { return type == u"concern"_s; }},
        FallbackTopicGroup{u"Discussion"_s,
                           [](const QString &type) { return type != u"decision"_s && type != u"concern"_s; }},
    };
    return groups;
}

QString coverageNote(int skipped)
{
    return u"(%1 %2 of this meeting could not be analyzed on-device \u2014 switch to OpenAI or Anthropic in Settings for complete coverage.)"_s
        .arg(skipped)
        .arg(skipped == 1 ? u"portion"_s : u"portions"_s);
}

QString consolidationPrompt(const ChunkExtraction &first, const ChunkExtraction &second)
{
    return u"Per-segment extractions:\n\n"_s + OnDeviceSynthesis::renderExtractions({first, second});
}

} // namespace

const QString &consolidationInstructions()
{
    static const QString text = QStringList{
        u"Merge two per-segment meeting extractions into one condensed extraction. Preserve every essential fact \u2014 this is a compression step, not a summary."_s,
        QString(),
        u"Output structure: same as a single extraction \u2014 {segmentSummary, keyPoints, actionItems}."_s,
        QString(),
        u"Rules:"_s,
        u"- Merge related points across the two inputs. If the same fact appears in both, keep one bullet with the most specific phrasing."_s,
        u"- Preserve concrete details: names, numbers, dates, dollar amounts, technical specifics."_s,
        u"- Aggregate ALL action items from both inputs \u2014 do not drop any."_s,
        u"- segmentSummary: 1\u20132 sentences covering the merged content."_s,
    }.join(u'\n');
    return text;
}

Expected<MeetingInsights, GenerationError> synthesizeOrFallback(GuidedGeneration &generation,
                                                                const QList<ChunkExtraction> &extractions,
                                                                const std::optional<QString> &userNotes,
                                                                const ReplyRoom &room)
{
    // The failure is sorted below by kind: poor quality goes straight to the fallback, an overflow
    // is worth a smaller input, an unreadable or refused reply falls back, and the rest is
    // returned.
    Expected<MeetingInsights, SynthesisFailure> first =
        OnDeviceSynthesis::synthesizeWithRetry(generation, extractions, userNotes, room.synthesisTokens);
    if (first.ok())
        return std::move(first).value();

    if (const auto *quality = std::get_if<SynthesisQualityError>(&first.error())) {
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: synthesis quality check failed after retry (%1); using deterministic fallback"_s
                .arg(quality->reason));
        return buildFallbackInsights(extractions, userNotes);
    }
    // The quality error has returned above, so this std::get finds its type.
    const GenerationError &error = std::get<GenerationError>(first.error());

    if (GuidedGeneration::isContextOverflow(error)) {
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: synthesis overflowed; consolidating pairs and retrying"_s);
        // Merging happens once only. If the merged records still overflow, the fallback takes over
        // instead of another round.
        Expected<QList<ChunkExtraction>, GenerationError> consolidated = consolidatePairs(generation, extractions, room.consolidationTokens);
        if (!consolidated.ok())
            return consolidated.error();
        Expected<MeetingInsights, SynthesisFailure> second =
            OnDeviceSynthesis::synthesizeWithRetry(generation, consolidated.value(), userNotes, room.synthesisTokens);
        if (second.ok())
            return std::move(second).value();
        // This must come before the fallback, which would otherwise turn a cancelled operation
        // into finished notes. Other failures of the second try do end in the fallback, even kinds
        // that the first try would return.
        if (isCancellation(second.error()))
            return std::get<GenerationError>(second.error());
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: consolidation/retry path failed (%1); using deterministic fallback on original extractions"_s
                .arg(describe(second.error())));
        // The original records are used, not the merged ones, so details lost in merging still
        // reach the notes.
        return buildFallbackInsights(extractions, userNotes);
    }

    if (GuidedGeneration::isDecodingFailure(error) || GuidedGeneration::isRefusal(error)) {
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: synthesis decode/refusal failed; using deterministic fallback"_s);
        return buildFallbackInsights(extractions, userNotes);
    }
    // What is left, cancellation among it, says nothing about the records, so the caller gets the
    // error itself.
    return error;
}

// Merges records 0 and 1, 2 and 3, and so on, keeping the meeting's order: 5 records become 3 when
// both merges succeed. A failed pair stays as two records, so the result can be as long as the
// input.
Expected<QList<ChunkExtraction>, GenerationError> consolidatePairs(GuidedGeneration &generation,
                                                                   const QList<ChunkExtraction> &extractions,
                                                                   int replyTokens)
{
    QList<ChunkExtraction> output;
    for (qsizetype index = 0; index < extractions.size(); index += 2) {
        // An odd count leaves the last record without a partner; it is carried over unchanged.
        if (index + 1 >= extractions.size()) {
            output.append(extractions[index]);
            break;
        }
        const ChunkExtraction &first = extractions[index];
        const ChunkExtraction &second = extractions[index + 1];
        Expected<ChunkExtraction, GenerationError> merged = generation.respondRetryingDecodingFailure<ChunkExtraction>(
            consolidationInstructions(), consolidationPrompt(first, second), replyTokens,
            u"[Brevicanto] AppleFoundationProvider: consolidatePair decode failed; retrying once"_s);
        if (merged.ok()) {
            output.append(std::move(merged).value());
            continue;
        }
        // Cancellation is the one failure that ends the loop. After any other, the two inputs go
        // on unmerged, because a longer list is better than lost facts.
        if (merged.error().isCancellation())
            return merged.error();
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: consolidatePair failed (%1); keeping both inputs uncompressed"_s
                .arg(merged.error().description()));
        output.append(first);
        output.append(second);
    }
    return output;
}

// Works from the records alone and cannot fail: empty input gives empty notes, apart from the
// user's own.
MeetingInsights buildFallbackInsights(const QList<ChunkExtraction> &extractions,
                                      const std::optional<QString> &userNotes)
{
    // Placeholders hold no facts of the meeting. They are counted for the coverage note and kept
    // out of the summary, topics and steps.
    QList<ChunkExtraction> kept;
    int skipped = 0;
    for (const ChunkExtraction &extraction : extractions) {
        if (extraction.isPlaceholder())
            ++skipped;
        else
            kept.append(extraction);
    }

    QStringList summaries;
    for (const ChunkExtraction &extraction : kept) {
        // Only exact repeats are dropped; two summaries that differ by a word both stay.
        if (!extraction.segmentSummary.isEmpty() && !summaries.contains(extraction.segmentSummary))
            summaries.append(extraction.segmentSummary);
    }
    QString summary = summaries.join(u' ');
    // With 2 of 5 records skipped, the note follows the other 3 summaries and speaks of "2
    // portions". With all skipped, it is the whole summary, so the gap still shows.
    if (skipped > 0)
        summary = summary.isEmpty() ? coverageNote(skipped) : summary + u' ' + coverageNote(skipped);

    QList<DiscussionTopic> topics;
    const QString notes = userNotes.value_or(QString()).trimmed();
    // The user's notes go in first, as a topic of one point. Notes of blanks alone are empty after
    // trimming and add no topic.
    if (!notes.isEmpty()) {
        TopicPoint point;
        point.text = notes;
        point.type = u"info"_s;
        DiscussionTopic yourNotes;
        yourNotes.title = u"Your Notes"_s;
        yourNotes.points = {point};
        topics.append(yourNotes);
    }
    // The points of all records are gathered in meeting order before grouping, so each topic spans
    // the whole meeting and keeps that order.
    QList<TopicPoint> points;
    for (const ChunkExtraction &extraction : kept) {
        for (const ChunkPoint &keyPoint : extraction.keyPoints) {
            TopicPoint point;
            point.text = keyPoint.text;
            point.type = keyPoint.type;
            points.append(point);
        }
    }
    for (const FallbackTopicGroup &group : fallbackTopicGroups()) {
        DiscussionTopic topic;
        topic.title = group.title;
        for (const TopicPoint &point : points) {
            if (group.takes(point.type.value_or(QString()).toLower()))
                topic.points.append(point);
        }
        // A group that took no point is left out, so the notes have no empty headings.
        if (!topic.points.isEmpty())
            topics.append(topic);
    }

    // Steps are copied in meeting order and not compared, so an action recorded in two chunks
    // appears twice.
    QList<NextStep> nextSteps;
    for (const ChunkExtraction &extraction : kept) {
        for (const ChunkAction &action : extraction.actionItems) {
            NextStep step;
            step.description = action.description;
            step.owner = action.owner;
            step.deadline = action.deadline;
            nextSteps.append(step);
        }
    }

    MeetingInsights insights;
    insights.summary = summary;
    insights.discussionTopics = topics;
    insights.nextSteps = nextSteps;
    return insights;
}

} // namespace OnDeviceReduction
