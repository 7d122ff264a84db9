/*
 * Asks a language model for the facts of one transcript piece and recovers when the reply cannot
 * be read. extractChunk is the entry for a whole chunk: it calls extractChunkWithRetry, and on a
 * decoding failure cuts the piece with splitChunkInHalf and calls itself on each half. The halves'
 * records are joined in text order, so one chunk can yield several. No state is kept between
 * calls; the depth argument alone bounds the recursion.
 */
#include "notes_engines/OnDeviceChunkExtraction.h"

#include "notes_engines/TextLength.h"

using namespace Qt::StringLiterals;

namespace OnDeviceChunkExtraction {

QString instructions(int mostKeyPoints)
{
    return QStringList{
        u"Extract structured facts from one segment of a longer meeting transcript. A later pass combines extractions across segments \u2014 be faithful and complete; do not summarize, organize, or merge ideas."_s,
        QString(),
        u"Output structure:"_s,
        u"- segmentSummary: 1\u20132 factual sentences anchoring this segment (do not duplicate the keyPoints)."_s,
        u"- keyPoints: array of {text, type}. Each point is one self-contained idea. type is one of \"decision\", \"action\", \"concern\", or \"info\"."_s,
        u"- actionItems: array of {description, owner, deadline}. Owner only if clearly attributable; otherwise null. Deadline like \"by Friday\" only if explicitly mentioned; otherwise null. Do NOT use placeholder strings like \"Not mentioned\", \"Unknown\", \"TBD\", \"Immediate\". Empty array if no actions."_s,
        QString(),
        u"Rules:"_s,
        u"- Capture decisions, action items, concerns, important facts, concrete specifics (names, numbers, dates, dollar amounts, technical details)."_s,
        u"- Preserve meaningful phrasing; don't paraphrase aggressively or generalize."_s,
        u"- For sparse segments, fewer points is fine \u2014 do not pad."_s,
        u"- Keep each keyPoint to one tight sentence (roughly \u226425 words). At most %1 keyPoints per segment \u2014 pick the most important if more candidates exist."_s.arg(mostKeyPoints),
        u"- Do not restate segmentSummary as a keyPoint. keyPoints must add specifics the summary does not already cover."_s,
    }.join(u'\n');
}

QString prompt(const QString &piece)
{
    return u"Meeting segment:\n\n"_s + piece;
}

// A single attempt at the default reply room: a decoding failure is neither retried nor split
// here.
Expected<ChunkExtraction, GenerationError> requestChunkExtraction(GuidedGeneration &generation, const QString &piece)
{
    return generation.respond<ChunkExtraction>(instructions(), prompt(piece), kMaximumResponseTokens);
}

Expected<ChunkExtraction, GenerationError> extractChunkWithRetry(GuidedGeneration &generation, const QString &piece,
                                                                 const ReplyRoom &room)
{
    // The point limit in the instructions and the token limit come from the same room. Raising the
    // first alone could ask for more than the reply can hold.
    return generation.respondRetryingDecodingFailure<ChunkExtraction>(
        instructions(room.mostKeyPoints), prompt(piece), room.extractionTokens,
        u"[Brevicanto] AppleFoundationProvider: chunk decode failed; retrying once before split"_s);
}

// A chunk whose every piece fails to decode is tried whole, then as 2 halves, then as 4 quarters.
// With one retry each, that is at most 14 requests, and it ends in 4 placeholders.
Expected<QList<ChunkExtraction>, GenerationError> extractChunk(GuidedGeneration &generation, const QString &piece,
                                                               int depth, const ReplyRoom &room)
{
    Expected<ChunkExtraction, GenerationError> attempt = extractChunkWithRetry(generation, piece, room);
    if (attempt.ok())
        return QList<ChunkExtraction>{std::move(attempt).value()};
    const GenerationError &error = attempt.error();

    if (GuidedGeneration::isDecodingFailure(error)) {
        const QStringList halves = splitChunkInHalf(piece);
        // Depth 0 and 1 may split, so the quarters at depth 2 may not. A list of one means the
        // piece was too short or had a single line; recursing on it would repeat the same request.
        if (depth > kDeepestSplitDepth || halves.size() != 2) {
            GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: chunk decode failed and cannot split further; using placeholder"_s);
            return QList<ChunkExtraction>{
                ChunkExtraction::placeholder(u"could not be analyzed by the on-device model"_s)};
        }
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: chunk decode failed at depth %1; splitting (%2 \u2192 %3 + %4 chars) and retrying"_s
                .arg(depth)
                .arg(TextLength::userPerceived(piece))
                .arg(TextLength::userPerceived(halves[0]))
                .arg(TextLength::userPerceived(halves[1])));
        Expected<QList<ChunkExtraction>, GenerationError> first = extractChunk(generation, halves[0], depth + 1, room);
        // A failure that reaches this point is one that splitting cannot cure, such as a
        // cancellation, so the second half is not asked for.
        if (!first.ok())
            return first;
        Expected<QList<ChunkExtraction>, GenerationError> second = extractChunk(generation, halves[1], depth + 1, room);
        // The first half's records are dropped here: the caller gets the whole piece or an error,
        // not a part that looks complete.
        if (!second.ok())
            return second;
        return first.value() + second.value();
    }

    // A refusal is not retried in halves; the whole piece becomes one placeholder. When it comes
    // from a half, the other half still keeps its records.
    if (GuidedGeneration::isRefusal(error)) {
        GuidedGeneration::log(u"[Brevicanto] AppleFoundationProvider: chunk refused by safety classifier at depth %1; using placeholder"_s
                .arg(depth));
        return QList<ChunkExtraction>{ChunkExtraction::placeholder(u"was flagged by the on-device safety filter"_s)};
    }
    return error;
}

QStringList splitChunkInHalf(const QString &piece)
{
    const QStringList lines = piece.split(u'\n');
    if (lines.size() < 2 || TextLength::userPerceived(piece) < kSplitMinimumLength)
        return {piece};
    // The cut goes by line count, not length: 5 lines give 2 and 3. With at least 2 lines neither
    // half is without lines, and joining the halves with a line feed restores the piece.
    const qsizetype middle = lines.size() / 2;
    return {lines.first(middle).join(u'\n'), lines.sliced(middle).join(u'\n')};
}

} // namespace OnDeviceChunkExtraction
