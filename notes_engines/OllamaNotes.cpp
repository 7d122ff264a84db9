#include "notes_engines/OllamaNotes.h"

#include <QRegularExpression>

#include "notes_engines/GuidedGeneration.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/InsightReplyParser.h"
#include "notes_engines/OllamaLanguageModel.h"
#include "notes_engines/OnDeviceChunkExtraction.h"
#include "notes_engines/OnDeviceReduction.h"
#include "notes_engines/TokenEstimate.h"

using namespace Qt::StringLiterals;

namespace OllamaNotes {

namespace {

// The tokens of a part's transcript that a window leaves beside the rest of
// the part's request (its instructions, the words around the part, the reply).
int extractionBudget(const OllamaChat &chat, int window)
{
    const ReplyRoom room = partsRoom(window);
    return window
        - chat.requestTokens(OnDeviceChunkExtraction::instructions(room.mostKeyPoints), OnDeviceChunkExtraction::prompt({}),
                             room.extractionTokens);
}

// A part's budget for notes: what the window leaves, and at most an hour of
// the meeting (and a little, so that two hours make two parts).
int partBudget(const OllamaChat &chat, int window, const QString &transcript)
{
    const int budget = extractionBudget(chat, window);
    const std::optional<int> minutes = minutesOf(transcript);
    if (!minutes || *minutes <= 60)
        return budget;
    const qint64 hour = qint64(chat.tokensOf(transcript)) * 60 / *minutes;
    return int(std::min<qint64>(budget, hour + hour / 20));
}

int namesBudget(const OllamaChat &chat, int window, const QString &system)
{
    return window - chat.requestTokens(system, InsightPrompts::speakerNameMessage({}), kNamesReplyTokens);
}

// `part` again, in parts that fit `budget`, or nothing when it cannot get
// smaller: a window too small for parts, or a single line over the budget.
std::optional<QStringList> smallerParts(const OllamaChat &chat, const QString &part, int window, int budget)
{
    if (window < kSmallestWindow)
        return std::nullopt;
    const QStringList parts = splitIntoParts(part, budget, chat.family());
    if (parts.size() == 1 && chat.tokensOf(part) > budget)
        return std::nullopt;
    return parts;
}

// What failed in a step of the parts: the server's own failure when the
// model reported one, else the model's error.
InsightFailure stepFailure(const OllamaLanguageModel &model, const GenerationError &error)
{
    if (error.isCancellation())
        return OllamaChat::cancelled();
    if (auto server = model.serverFailure(); server && error.kind() == GenerationError::Kind::failed)
        return *server;
    return InsightFailure(error);
}

Expected<MeetingInsights, InsightFailure> extractInParts(const OllamaChat &chat, int window, const QString &transcript,
                                                         const std::optional<QString> &userNotes,
                                                         const std::function<bool()> &isCancelled)
{
    if (window < kSmallestWindow)
        return longerThanTheWindow(window);
    OllamaLanguageModel model(chat, window);
    GuidedGeneration generation(model, isCancelled);
    QStringList parts = splitIntoParts(transcript, partBudget(chat, window, transcript), chat.family());
    OllamaChat::log(u"[Brevicanto] OllamaProvider: the transcript (up to %1 tokens) does not fit one request of %2 tokens; "
        "extracting %3 parts"_s.arg(chat.tokensOf(transcript))
            .arg(window)
            .arg(parts.size()));
    QList<ChunkExtraction> extractions;
    while (!parts.isEmpty()) {
        const QString part = parts.takeFirst();
        Expected<QList<ChunkExtraction>, GenerationError> records =
            OnDeviceChunkExtraction::extractChunk(generation, part, 0, partsRoom(model.window()));
        if (records.ok()) {
            extractions += records.value();
            continue;
        }
        if (records.error().kind() != GenerationError::Kind::exceededContextWindowSize)
            return stepFailure(model, records.error());
        // The server keeps less than the part: the part is read again in smaller ones.
        const std::optional<QStringList> smaller =
            smallerParts(chat, part, model.window(), extractionBudget(chat, model.window()));
        if (!smaller)
            return longerThanTheWindow(model.window());
        OllamaChat::log(u"[Brevicanto] OllamaProvider: a part did not fit the server's window (%1); reading it as %2 parts of "
            "a %3-token window"_s.arg(records.error().detail())
                .arg(smaller->size())
                .arg(model.window()));
        parts = *smaller + parts;
    }
    Expected<MeetingInsights, GenerationError> insights =
        OnDeviceReduction::synthesizeOrFallback(generation, extractions, userNotes, partsRoom(model.window()));
    if (!insights.ok())
        return stepFailure(model, insights.error());
    return std::move(insights).value();
}

} // namespace

Expected<MeetingInsights, InsightFailure> extract(const OllamaChat &chat, const QString &transcript,
                                                  const std::optional<QString> &userNotes,
                                                  const std::function<bool()> &isCancelled)
{
    const QString system = InsightPrompts::insightsSystemPrompt();
    const QString user = InsightPrompts::userPrompt(transcript, userNotes);
    const int window = chat.window();
    if (chat.requestTokens(system, user, kNotesReplyTokens) > window)
        return extractInParts(chat, window, transcript, userNotes, isCancelled);

    const OllamaChat::Answer whole =
        chat.ask({.operation = u"extract"_s, .system = system, .user = user}, [](const QString &reader) {
            return InsightFailure(InsightProviderError::decoding(reader, OllamaChat::kEngine));
        });
    if (!whole.text) {
        // Notes of what was left of the prompt (its end, without the
        // instructions) are no notes of the meeting.
        OllamaChat::log(u"[Brevicanto] OllamaProvider: the server read %1 tokens of a prompt of up to %2: it cut the prompt"_s
                .arg(*whole.promptEvalCount)
                .arg(chat.requestTokens(system, user, 0)));
        return extractInParts(chat, OllamaChat::windowAfterCut(window, whole.promptEvalCount), transcript,
                              userNotes, isCancelled);
    }
    if (!whole.text->ok())
        return whole.text->error();
    Expected<MeetingInsights, InsightFailure> insights = InsightReplyParser::parseInsights(whole.text->value());
    if (!insights.ok())
        return InsightFailure(insights.error()).fromEngine(OllamaChat::kEngine);
    return insights;
}

Expected<SpeakerNameMap, InsightFailure> resolveSpeakerNames(const OllamaChat &chat, const QString &transcript,
                                                             const QStringList &invitees,
                                                             const std::function<bool()> &isCancelled)
{
    const QString system = InsightPrompts::speakerNamePrompt(invitees);
    const auto askNames = [&](const QString &operation, const QString &text) {
        return chat.ask({.operation = operation, .system = system, .user = InsightPrompts::speakerNameMessage(text)},
                        [](const QString &reader) { return InsightFailure::unreadableReply(reader, OllamaChat::kEngine); });
    };
    const auto namesIn = [](const QString &text) -> Expected<SpeakerNameMap, InsightFailure> {
        Expected<SpeakerNameMap, InsightFailure> mapping = InsightReplyParser::parseSpeakerMapping(text);
        if (!mapping.ok())
            return InsightFailure(mapping.error()).fromEngine(OllamaChat::kEngine);
        return mapping;
    };
    const auto fits = [&](const QString &text, int window) {
        return chat.requestTokens(system, InsightPrompts::speakerNameMessage(text), kNamesReplyTokens) <= window;
    };

    int window = chat.window();
    if (fits(transcript, window)) {
        const OllamaChat::Answer whole = askNames(u"resolveSpeakerNames"_s, transcript);
        if (whole.text && !whole.text->ok())
            return whole.text->error();
        if (whole.text)
            return namesIn(whole.text->value());
        window = OllamaChat::windowAfterCut(window, whole.promptEvalCount);
    }
    if (window < kSmallestWindow)
        return longerThanTheWindow(window);

    // Part by part, the introductions first; a part whose reply cannot be
    // read is passed over, as long as another gives names.
    QStringList parts = splitIntoParts(transcript, namesBudget(chat, window, system), chat.family());
    OllamaChat::log(u"[Brevicanto] OllamaProvider: resolving speaker names in %1 parts"_s.arg(parts.size()));
    SpeakerNameMap names;
    std::optional<InsightFailure> unread;
    while (!parts.isEmpty()) {
        if (isCancelled())
            return OllamaChat::cancelled();
        const QString part = parts.takeFirst();
        // A part made for a larger window than the server turned out to keep
        // is made smaller before it is sent.
        const bool sent = fits(part, window);
        const OllamaChat::Answer found = sent ? askNames(u"resolveSpeakerNames part"_s, part) : OllamaChat::Answer{};
        if (!found.text) {
            if (sent)
                window = OllamaChat::windowAfterCut(window, found.promptEvalCount);
            const std::optional<QStringList> smaller = smallerParts(chat, part, window, namesBudget(chat, window, system));
            if (!smaller)
                return longerThanTheWindow(window);
            parts = *smaller + parts;
            continue;
        }
        const Expected<SpeakerNameMap, InsightFailure> partNames =
            found.text->ok() ? namesIn(found.text->value()) : found.text->error();
        if (!partNames.ok()) {
            // The server itself failed: the parts after this one would too.
            if (partNames.error().source() == InsightFailure::Source::Transport || partNames.error().engineError())
                return partNames.error();
            if (!unread)
                unread = partNames.error();
            continue;
        }
        for (auto it = partNames.value().cbegin(); it != partNames.value().cend(); ++it) {
            if (!names.contains(it.key()))
                names.insert(it.key(), it.value());
        }
    }
    if (names.isEmpty() && unread)
        return *unread;
    return names;
}

ReplyRoom partsRoom(int window)
{
    const int reply = std::min(kNotesReplyTokens, window / 4);
    return {.extractionTokens = reply,
            .mostKeyPoints = reply / kLeastTokensPerKeyPoint,
            .synthesisTokens = std::min(kNotesReplyTokens, window / 2),
            .consolidationTokens = reply};
}

std::optional<int> minutesOf(const QString &transcript)
{
    static const QRegularExpression time(u"^\\[(\\d+):(\\d\\d)\\] "_s);
    const qsizetype last = transcript.lastIndexOf(u'\n', transcript.endsWith(u'\n') ? -2 : -1) + 1;
    const QRegularExpressionMatch match = time.match(transcript.mid(last));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt() + (match.captured(2).toInt() >= 30 ? 1 : 0);
}

QStringList splitIntoParts(const QString &transcript, int budget, TokenEstimate::Family family)
{
    const QStringList lines = transcript.split(u'\n');
    QList<qint64> tokens;
    qint64 total = 0;
    for (const QString &line : lines) {
        tokens.append(TokenEstimate::atMost(line, family) + 1);
        total += tokens.last();
    }
    // Where the parts start when each takes lines while they fit `cap`.
    const auto pack = [&](qint64 cap) {
        QList<qsizetype> starts{0};
        qint64 running = 0;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (running > 0 && running + tokens[i] > cap) {
                starts.append(i);
                running = 0;
            }
            running += tokens[i];
        }
        return starts;
    };
    // Filled to the budget, the parts are the fewest; as many filled to the
    // smallest size that still needs no more of them are about equally long.
    const qsizetype count = pack(budget).size();
    qint64 low = (total + count - 1) / count;
    qint64 high = std::max<qint64>(low, budget);
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if (pack(middle).size() <= count)
            high = middle;
        else
            low = middle + 1;
    }
    const QList<qsizetype> starts = pack(low);
    QStringList parts;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : lines.size();
        parts.append(lines.mid(starts[i], end - starts[i]).join(u'\n'));
    }
    return parts;
}

InsightFailure longerThanTheWindow(int window)
{
    return InsightFailure(InsightProviderError::transcriptTooLong(
        u"This meeting is longer than the Ollama model can read, even in parts: the server keeps only about %1 "
        "tokens of each request. Pick a model with a larger context window in Settings, or switch to OpenAI or "
        "Anthropic."_s.arg(window)));
}

} // namespace OllamaNotes
