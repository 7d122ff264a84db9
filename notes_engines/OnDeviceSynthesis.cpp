/*
 * Turns the chunk extractions and the user's notes into one prompt, asks the model for structured
 * insights, and accepts the reply after its summary, point and sub-point texts pass a length and
 * markup check. The extractions are rendered as labelled plain text, and those labels are also
 * what the check looks for in the reply, since their presence means the model copied its input
 * instead of summarizing it. A failed attempt travels back as a SynthesisFailure holding either a
 * generation error or a quality error, and the retry decides by which of the two it finds.
 */
#include "notes_engines/OnDeviceSynthesis.h"

#include <QStringList>

#include <array>

#include "notes_engines/AppleFoundationProvider.h"
#include "notes_engines/TextLength.h"

using namespace Qt::StringLiterals;

namespace OnDeviceSynthesis {

namespace {

// Section labels, placeholder values and record syntax that a faithful
// summary never contains, in the order they are reported.
const std::array<QString, 15> &leakMarkers()
{
    // The function-local static is built on the first call and lives until the program ends, so
    // the returned reference stays valid.
    static const std::array<QString, 15> markers = {
        u"Notes:"_s,     u"Tasks:"_s,  u"Recap:"_s,           u"Points:"_s,    u"Actions:"_s,
        u"Summary:"_s,   u"(Immediate)"_s, u"(ASAP)"_s,       u"(TBD)"_s,      u"(Not mentioned)"_s,
        u"(Unknown)"_s,  u"]}, {"_s,   u"}, {"_s,             u"]}]"_s,        u"}]}"_s,
    };
    return markers;
}

// Writes one extraction as lines of text, for example "Summary: ...", "Points:", "- (decision)
// Ship on Friday", "Actions:", "- Send the deck [Owner] (Monday)". The labels here are also named
// in instructions() and listed in leakMarkers(), so a changed label has to change in all three
// places.
QString renderBlock(const ChunkExtraction &extraction)
{
    QString block = u"Summary: "_s + extraction.segmentSummary + u'\n';
    if (!extraction.keyPoints.isEmpty()) {
        block += u"Points:\n"_s;
        for (const ChunkPoint &point : extraction.keyPoints) {
            // A missing type and an empty one both become "info". The dereference is reached only
            // when the type holds non-empty text.
            const QString type = point.type.value_or(QString()).isEmpty() ? u"info"_s : *point.type;
            block += u"- ("_s + type + u") "_s + point.text + u'\n';
        }
    }
    // The heading is left out along with its list, so the model never sees an "Actions:" label
    // with nothing under it.
    if (!extraction.actionItems.isEmpty()) {
        block += u"Actions:\n"_s;
        for (const ChunkAction &action : extraction.actionItems) {
            block += u"- "_s + action.description;
            // Owner and deadline are each written only when present and non-empty, which keeps
            // empty "[]" or "()" out of the prompt.
            if (action.owner && !action.owner->isEmpty())
                block += u" ["_s + *action.owner + u']';
            if (action.deadline && !action.deadline->isEmpty())
                block += u" ("_s + *action.deadline + u')';
            block += u'\n';
        }
    }
    return block;
}

} // namespace

const QString &instructions()
{
    // The empty QString entries become blank lines between the sections once the list is joined
    // with newlines.
    static const QString text = QStringList{
        u"Synthesize the final meeting summary from structured extractions plus optional user notes. The raw transcript is not shown \u2014 every fact must come from the extractions. Extraction blocks are separated by `---`; these are processing artifacts, not topic boundaries."_s,
        QString(),
        u"Output structure:"_s,
        u"- summary: 2\u20133 sentence overview of the meeting's purpose and outcome."_s,
        u"- discussionTopics: array of {title, points} where each topic groups related ideas. Each point has {text, type, subPoints?} with type \"decision\"|\"action\"|\"concern\"|\"info\" and optional sub-bullets for tightly-coupled details."_s,
        u"- nextSteps: array of {description, owner, deadline} consolidating ALL action items across the meeting."_s,
        QString(),
        u"Rules:"_s,
        u"- Identify major themes and group related points under each. Themes typically cross extraction-block boundaries."_s,
        u"- Topic titles MUST describe the theme (e.g. \"Travel stories\", \"KPI reassignments\", \"Merge timing\"). NEVER use \"Segment 1\", \"Segment 2\", \"Part 1\", or any title that references the extraction structure \u2014 those leak processing details into the user-facing output."_s,
        u"- Use sub-points sparingly for critical specifics (numbers, dates, names) that support a parent point."_s,
        u"- If user notes are provided, integrate them into the appropriate topics \u2014 they represent what the user found important."_s,
        u"- Preserve concrete details from the extractions; don't generalize them away."_s,
        u"- Use fewer topics for sparse meetings; a single topic is fine."_s,
        u"- For `owner` and `deadline` in nextSteps: use null when not mentioned. Do NOT write placeholder strings like \"Not mentioned\", \"Unknown\", \"TBD\", \"Immediate\"."_s,
        QString(),
        u"Field-length and formatting rules (strict \u2014 violating these breaks the UI):"_s,
        u"- Each `text` field \u2014 `summary`, every `points[].text`, every `subPoints[].text`, every `nextSteps[].description` \u2014 is ONE concise sentence (\u226430 words). Never concatenate multiple ideas into one field. If you have multiple points, emit multiple array entries."_s,
        u"- Do NOT echo the input format in your output. The input uses markers like `Summary:`, `Points:`, `Actions:`, `(decision)`, `[Owner]`, `(deadline)` \u2014 none of these may appear in your output text fields."_s,
        u"- Do NOT include literal JSON syntax (`{`, `}`, `]`, `[`) inside text fields."_s,
    }.join(u'\n');
    return text;
}

QString renderExtractions(const QList<ChunkExtraction> &extractions)
{
    QStringList blocks;
    int skipped = 0;
    for (const ChunkExtraction &extraction : extractions) {
        if (extraction.isPlaceholder())
            ++skipped;
        else
            blocks.append(renderBlock(extraction));
    }
    // Each block already ends in a newline, so the separator puts a blank line before "---". The
    // instructions describe this same marker to the model.
    QString text = blocks.join(u"\n---\n"_s);
    // With five extractions of which two are placeholders, three blocks are followed by a note
    // about "2 portions"; a single placeholder gives "1 portion". If all are placeholders, the
    // note is the whole text after two newlines.
    if (skipped > 0) {
        text += u"\n\n[Note: %1 %2 of the transcript could not be analyzed on-device. Do not include this note in the output.]"_s
                    .arg(skipped)
                    .arg(skipped == 1 ? u"portion"_s : u"portions"_s);
    }
    return text;
}

QString prompt(const QList<ChunkExtraction> &extractions, const std::optional<QString> &userNotes)
{
    QString text = u"Per-segment extractions:\n\n"_s + renderExtractions(extractions);
    // Absent, empty and whitespace-only notes all end up empty here, so the notes heading is added
    // only when there is something below it.
    const QString notes = userNotes.value_or(QString()).trimmed();
    if (!notes.isEmpty())
        text += u"\n\nUser's notes (taken during the meeting):\n\n"_s + notes;
    return text;
}

// Returns the first problem found in one text, or nullopt when it passes. The label names the
// field in the reason, which synthesizeWithRetry writes to the log.
std::optional<SynthesisQualityError> checkTextField(const QString &text, int limit, const QString &label)
{
    const qsizetype length = TextLength::userPerceived(text);
    // The limit itself is allowed: with 1200, a length of 1200 passes and 1201 fails.
    if (length > limit) {
        return SynthesisQualityError{label + u" text is %1 chars (limit %2) \u2014 passthrough corruption suspected"_s
                                                 .arg(length)
                                                 .arg(limit)};
    }
    for (const QString &marker : leakMarkers()) {
        // The match is case-sensitive and finds the marker anywhere in the text, so "Notes:" fails
        // the field while "notes:" does not.
        if (text.contains(marker)) {
            return SynthesisQualityError{label + u" text contains leak marker \""_s + marker
                                         + u"\" \u2014 passthrough corruption suspected"_s};
        }
    }
    return std::nullopt;
}

// Stops at the first failing field, going through the summary and then each point followed by its
// own sub-points. Indexes in the labels start at zero, as in "topic[0].points[2].subPoints[1]".
std::optional<SynthesisQualityError> checkSynthesisQuality(const QString &summary,
                                                           const QList<GeneratedTopic> &discussionTopics)
{
    if (auto failure = checkTextField(summary, kSummaryLimit, u"summary"_s))
        return failure;
    for (qsizetype i = 0; i < discussionTopics.size(); ++i) {
        const QList<GeneratedPoint> &points = discussionTopics[i].points;
        for (qsizetype j = 0; j < points.size(); ++j) {
            const QString pointLabel = u"topic[%1].points[%2]"_s.arg(i).arg(j);
            if (auto failure = checkTextField(points[j].text, kPointLimit, pointLabel))
                return failure;
            // An absent sub-point list is read as an empty one, so the inner loop simply does not
            // run.
            const QList<GeneratedSubPoint> subPoints = points[j].subPoints.value_or(QList<GeneratedSubPoint>());
            for (qsizetype k = 0; k < subPoints.size(); ++k) {
                if (auto failure =
                        checkTextField(subPoints[k].text, kSubPointLimit, pointLabel + u".subPoints[%1]"_s.arg(k)))
                    return failure;
            }
        }
    }
    return std::nullopt;
}

// Makes a single request. The quality check runs on the generated structure before it is
// converted, so a rejected reply never becomes MeetingInsights.
Expected<MeetingInsights, SynthesisFailure> synthesizeOnce(GuidedGeneration &generation,
                                                           const QList<ChunkExtraction> &extractions,
                                                           const std::optional<QString> &userNotes, int replyTokens)
{
    Expected<GeneratedInsights, GenerationError> generated =
        generation.respond<GeneratedInsights>(instructions(), prompt(extractions, userNotes), replyTokens);
    if (!generated.ok())
        return SynthesisFailure(generated.error());
    if (auto failure = checkSynthesisQuality(generated.value().summary, generated.value().discussionTopics))
        return SynthesisFailure(*failure);
    return AppleFoundationProvider::makeMeetingInsights(generated.value());
}

// Makes at most two requests with the same prompt and token limit. The second result is returned
// as it is, success or failure.
Expected<MeetingInsights, SynthesisFailure> synthesizeWithRetry(GuidedGeneration &generation,
                                                                const QList<ChunkExtraction> &extractions,
                                                                const std::optional<QString> &userNotes, int replyTokens)
{
    Expected<MeetingInsights, SynthesisFailure> first = synthesizeOnce(generation, extractions, userNotes, replyTokens);
    if (first.ok())
        return first;
    if (const auto *error = std::get_if<GenerationError>(&first.error())) {
        // Generation errors other than decoding failures go back at once and unchanged, so the
        // caller can still tell what kind of error it was.
        if (!GuidedGeneration::isDecodingFailure(*error))
            return first;
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: synthesis decode failed; retrying once before fallback"_s);
    } else {
        // The first failure was not a GenerationError, so it must hold the quality error that
        // std::get reads here.
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: synthesis quality check failed (%1); retrying once before fallback"_s
                .arg(std::get<SynthesisQualityError>(first.error()).reason));
    }
    return synthesizeOnce(generation, extractions, userNotes, replyTokens);
}

} // namespace OnDeviceSynthesis
