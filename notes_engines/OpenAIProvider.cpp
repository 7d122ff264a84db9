/*
 * Sends chat requests for meeting notes and speaker names to an OpenAI-style server and turns the
 * replies into results; it also lists the server's models. Both chat calls build their body with
 * chatBody, then pass the reply through readOpenAIAnswer, which reduces a streamed or a whole
 * reply to one ChatAnswer. openAIAnswerFailure must see that answer before its content is parsed,
 * because a refused, cut or interrupted reply can still carry partial text. Failures come back as
 * values inside the future's result, labelled with the engine's name.
 */
#include "notes_engines/OpenAIProvider.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>

#include "model/JsonDecoder.h"
#include "model/JsonRecordReader.h"
#include "notes_engines/ChatMessage.h"
#include "notes_engines/EngineHttp.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/InsightReplyParser.h"
#include "notes_engines/ServerSentEvents.h"
#include "platform/HttpClient.h"
#include "platform/OrderedJsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

const QString kOpenAIProviderEngine = QStringLiteral("OpenAI");
// Applies to the model list alone; chat requests keep the time-out that EngineHttp::request gives
// them.
constexpr double kOpenAIProviderModelListTimeoutSeconds = 60;
// Room for the notes of a long meeting; reasoning models spend part of it thinking.
constexpr int kInsightsTokenLimit = 16384;
// Both token limits are sent as max_completion_tokens. A reply that reaches its limit finishes
// with "length" and is reported as cut.
constexpr int kSpeakerNamesTokenLimit = 4096;

// Whether a message, or a stream's delta, says the model refused: its
// "refusal" text stands where the content would (the content is then null).
bool saysRefused(const QJsonValue &message)
{
    // A missing, null or empty "refusal" counts as no refusal, so ordinary messages that carry the
    // field as null pass.
    const QJsonValue refusal = message.toObject().value("refusal"_L1);
    return refusal.isString() && !refusal.toString().isEmpty();
}

// One entry of a whole, unstreamed reply. For a refusal the message stays default-constructed and
// the flag tells the reason.
struct Choice {
    ChatMessage message;
    std::optional<QString> finishReason;
    bool refused = false;

    static Result<Choice> fromJson(const QJsonValue &value)
    {
        // A finish reason that is null, missing or not a string is taken as absent instead of
        // failing the decode.
        const QJsonValue reason = value.toObject().value("finish_reason"_L1);
        std::optional<QString> finishReason = reason.isString() ? std::optional<QString>(reason.toString()) : std::nullopt;
        // Checked before the message is decoded, so a refusal with null content is reported as a
        // refusal and does not depend on that decode succeeding.
        if (saysRefused(value.toObject().value("message"_L1)))
            return Choice{{}, std::move(finishReason), true};
        Result<ChatMessage> message = ChatMessage::member(value, "Choice", "message");
        if (!message.ok())
            return Failure{message.error()};
        return Choice{std::move(message).value(), std::move(finishReason)};
    }
};

struct OpenAIChatResponse {
    QList<Choice> choices;

    static Result<OpenAIChatResponse> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "ChatResponse");
        OpenAIChatResponse response{.choices = r.list<Choice>("choices"_L1)};
        return r.finish(std::move(response));
    }
};

// The first choice's answer, whether it came whole or as a stream of deltas.
struct ChatAnswer {
    // Tells a reply without choices from one whose content is empty; the two chat calls treat a
    // missing choice differently.
    bool hasChoice = false;
    QString content;
    QString finishReason;
    // An error the server reported inside the stream.
    std::optional<InsightProviderError> streamError;
    // The stream ended before it closed.
    bool brokenOff = false;
    // The model refused, in the message or in a delta.
    bool refused = false;
};

// Rebuilds the answer from the events of a received body by joining the content deltas: pieces
// {"a" and :1} give {"a":1}. A reported server error is returned inside the answer, while
// malformed JSON before the last event fails the read itself.
Result<ChatAnswer> readOpenAIStreamedAnswer(const QByteArray &body)
{
    ChatAnswer answer;
    // A whole stream closes with a finish reason and "[DONE]".
    bool closed = false;
    const QList<ServerSentEvents::Event> events = ServerSentEvents::parse(body);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ServerSentEvents::Event &event = events[i];
        // The end marker is not JSON, so it has to be caught before the parser sees it.
        if (event.data.trimmed() == "[DONE]") {
            closed = true;
            continue;
        }
        Result<QJsonDocument> document = JsonDecoder::parse(event.data);
        // An error event may hold plain text. With no JSON to take a code from, it is reported as
        // status 500 with its raw data.
        if (!document.ok() && event.name == "error") {
            answer.streamError = InsightProviderError::httpError(500, event.data, kOpenAIProviderEngine);
            return answer;
        }
        if (!document.ok()) {
            // Only the last event can have been cut short by a dropped connection.
            if (i + 1 < events.size())
                return Failure{document.error()};
            // Keeps the text gathered so far. If a finish reason came earlier the answer still
            // counts as whole; otherwise it is marked as broken off below.
            break;
        }
        const QJsonObject chunk = document->object();
        if (chunk.contains("error"_L1) || event.name == "error") {
            // The stream had already answered 200: the error's own code says
            // what it stands for, else it is the server's.
            answer.streamError = InsightProviderError::httpError(EngineErrorText::streamErrorStatus(chunk), event.data,
                                                                 kOpenAIProviderEngine);
            return answer;
        }
        const QJsonArray choices = chunk.value("choices"_L1).toArray();
        // Chunks without choices add no text and leave hasChoice as it was.
        if (choices.isEmpty())
            continue;
        const QJsonObject choice = choices.first().toObject();
        answer.hasChoice = true;
        // A delta without string content, such as one that only names the role, yields an empty
        // string and adds nothing.
        answer.content += choice.value("delta"_L1).toObject().value("content"_L1).toString();
        // Once set, the flag stays set, since later deltas need not repeat the refusal.
        answer.refused = answer.refused || saysRefused(choice.value("delta"_L1));
        if (choice.value("finish_reason"_L1).isString()) {
            answer.finishReason = choice.value("finish_reason"_L1).toString();
            // A finish reason closes the stream on its own, so a missing "[DONE]" after it does
            // not make the answer broken off.
            closed = true;
        }
    }
    answer.brokenOff = !closed;
    return answer;
}

// Accepts both reply forms, because a server may answer with one whole JSON object although the
// request asks for a stream. An empty choices list gives an answer with hasChoice false, not an
// error.
Result<ChatAnswer> readOpenAIAnswer(const QByteArray &body)
{
    // A reply ended right after its headers: the connection was dropped.
    if (body.trimmed().isEmpty())
        return ChatAnswer{.brokenOff = true};
    if (ServerSentEvents::isEventStream(body))
        return readOpenAIStreamedAnswer(body);
    Result<OpenAIChatResponse> response = EngineHttp::decode<OpenAIChatResponse>(body);
    if (!response.ok())
        return Failure{response.error()};
    ChatAnswer answer;
    if (!response->choices.isEmpty()) {
        const Choice &choice = response->choices.first();
        // The values follow the declaration order of ChatAnswer's fields, so reordering that
        // struct means changing this line too.
        answer = {true, choice.message.content, choice.finishReason.value_or(QString()), std::nullopt, false,
                  choice.refused};
    }
    return answer;
}

// Returns the failure that makes the content unusable, or nullopt. The order decides which cause
// is named: a refusal that finished with "length" is reported as refused, not as cut. A missing
// choice is left to the callers.
std::optional<InsightFailure> openAIAnswerFailure(const ChatAnswer &answer)
{
    if (answer.streamError)
        return InsightFailure(*answer.streamError);
    // Asked again, the model refuses the same transcript again.
    if (answer.refused)
        return InsightFailure(InsightProviderError::replyRefused(kOpenAIProviderEngine, u"refusal"_s));
    // Caught here because the JSON of a cut reply is probably incomplete and would otherwise
    // surface as a parsing error.
    if (answer.finishReason == "length"_L1)
        return InsightFailure(InsightProviderError::replyCut(kOpenAIProviderEngine, answer.finishReason));
    if (answer.finishReason == "content_filter"_L1)
        return InsightFailure(InsightProviderError::replyFiltered(kOpenAIProviderEngine, answer.finishReason));
    if (answer.brokenOff)
        return InsightFailure(InsightProviderError::replyBrokenOff(kOpenAIProviderEngine));
    return std::nullopt;
}

struct OpenAIModel {
    QString id;
    std::optional<QString> ownedBy;

    static Result<OpenAIModel> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "Model");
        OpenAIModel model{.id = r.string("id"_L1), .ownedBy = r.optionalString("owned_by"_L1)};
        return r.finish(std::move(model));
    }
};

struct OpenAIModelsResponse {
    QList<OpenAIModel> data;

    static Result<OpenAIModelsResponse> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "ModelsResponse");
        OpenAIModelsResponse response{.data = r.list<OpenAIModel>("data"_L1)};
        return r.finish(std::move(response));
    }
};

// Builds the JSON body shared by both chat calls. The writer is driven step by step, so each key
// must be followed directly by its value.
QByteArray chatBody(const QString &model, const QString &system, const QString &user, double temperature,
                    int tokenLimit)
{
    OrderedJsonWriter json;
    json.beginObject();
    json.key(u"model").value(model);
    json.key(u"messages");
    ChatMessage::writeConversation(json, system, user);
    // JSON mode makes the model answer with a JSON object. OpenAI rejects such a request unless
    // its messages mention JSON, so the prompts have to keep that word.
    json.key(u"response_format").beginObject().key(u"type").value(u"json_object").endObject();
    // OpenAI's o-series reasoning models do not accept a custom temperature, so it is left out for
    // names starting with a lowercase "o": "o3-mini" goes without, "gpt-4o" keeps it.
    if (!model.startsWith(u'o'))
        json.key(u"temperature").value(temperature);
    json.key(u"max_completion_tokens").value(tokenLimit);
    json.key(u"stream").value(true);
    json.endObject();
    return json.bytes();
}

} // namespace

OpenAIProvider::OpenAIProvider(QString apiKey, QString model, std::shared_ptr<HttpClient> client, QUrl apiBase)
    : m_apiKey(std::move(apiKey)),
      m_model(std::move(model)),
      m_client(std::move(client)),
      m_chatCompletionsAddress(EngineHttp::endpoint(apiBase, QStringLiteral("/v1/chat/completions")))
{
}

QUrl OpenAIProvider::defaultApiBase()
{
    return QUrl(QStringLiteral("https://api.openai.com"));
}

// The low temperature of 0.2 leaves the wording of the notes a little freedom; the speaker names
// use 0 to keep the mapping as steady as possible.
QByteArray OpenAIProvider::extractBody(const QString &transcript, const std::optional<QString> &userNotes) const
{
    return chatBody(m_model, InsightPrompts::insightsSystemPrompt(), InsightPrompts::userPrompt(transcript, userNotes),
                    0.2, kInsightsTokenLimit);
}

QByteArray OpenAIProvider::speakerNamesBody(const QString &transcript, const QStringList &invitees) const
{
    return chatBody(m_model, InsightPrompts::speakerNamePrompt(invitees),
                    InsightPrompts::speakerNameMessage(transcript), 0, kSpeakerNamesTokenLimit);
}

HttpRequest OpenAIProvider::chatRequest(const QByteArray &body) const
{
    HttpRequest request = EngineHttp::request(m_chatCompletionsAddress, "POST", EngineHttp::Asked::Reply);
    // The reply streams, so the client's time-out counts silence between pieces.
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    request.body = body;
    return request;
}

// The body is built before sending and the reply handler captures nothing, so the handler does not
// need the provider to exist when the reply arrives.
QFuture<InsightResult<MeetingInsights>> OpenAIProvider::extract(const QString &transcript,
                                                                const std::optional<QString> &userNotes) const
{
    return m_client->sendThen<InsightResult<MeetingInsights>>(
        chatRequest(extractBody(transcript, userNotes)),
        [](const HttpResult &result) -> InsightResult<MeetingInsights> {
            const auto body = EngineHttp::successBody(result, {.engine = kOpenAIProviderEngine});
            if (!body.ok())
                return body.error();
            Result<ChatAnswer> answer = readOpenAIAnswer(body.value());
            if (!answer.ok())
                return InsightFailure(InsightProviderError::decoding(answer.error(), kOpenAIProviderEngine));
            // Must come before the hasChoice test: an empty body has no choice either, and would
            // otherwise be reported as missing content instead of a broken-off reply.
            if (auto failure = openAIAnswerFailure(*answer))
                return *failure;
            if (!answer->hasChoice)
                return InsightFailure(InsightProviderError::decoding(QStringLiteral("No message content"), kOpenAIProviderEngine));
            auto insights = InsightReplyParser::parseInsights(answer->content);
            // The parser receives only the text, so the engine's name is added to its error here.
            if (!insights.ok())
                return InsightFailure(insights.error()).fromEngine(kOpenAIProviderEngine);
            return insights;
        });
}

// Follows the same path as extract, with its own prompt, parser and last step, finishSpeakerNames.
QFuture<InsightResult<SpeakerNameMap>> OpenAIProvider::resolveSpeakerNames(const QString &transcript,
                                                                           const QStringList &invitees) const
{
    return m_client->sendThen<InsightResult<SpeakerNameMap>>(
        chatRequest(speakerNamesBody(transcript, invitees)),
        [](const HttpResult &result) -> InsightResult<SpeakerNameMap> {
            const auto body = EngineHttp::successBody(result, {.engine = kOpenAIProviderEngine});
            if (!body.ok())
                return body.error();
            Result<ChatAnswer> answer = readOpenAIAnswer(body.value());
            if (!answer.ok())
                return InsightFailure::unreadableReply(answer.error(), kOpenAIProviderEngine);
            if (auto failure = openAIAnswerFailure(*answer))
                return *failure;
            // No choice means no names were found, so the result is an empty map and not a failure
            // as in extract.
            if (!answer->hasChoice)
                return SpeakerNameMap();
            auto mapping = InsightReplyParser::parseSpeakerMapping(answer->content);
            if (!mapping.ok())
                return InsightFailure(mapping.error()).fromEngine(kOpenAIProviderEngine);
            return finishSpeakerNames(std::move(mapping));
        });
}

// Works from its arguments alone, so a key or server address can be tried without being the one a
// provider was built with.
QFuture<InsightResult<QList<LLMModelInfo>>> OpenAIProvider::fetchModels(const QString &apiKey,
                                                                       std::shared_ptr<HttpClient> client,
                                                                       const QUrl &apiBase)
{
    HttpRequest request = EngineHttp::request(EngineHttp::endpoint(apiBase, QStringLiteral("/v1/models")), "GET",
                                              EngineHttp::Asked::ModelList);
    request.timeoutSeconds = kOpenAIProviderModelListTimeoutSeconds;
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    return client->sendThen<InsightResult<QList<LLMModelInfo>>>(
        request, [](const HttpResult &result) -> InsightResult<QList<LLMModelInfo>> {
            const auto body = EngineHttp::successBody(result, {.engine = kOpenAIProviderEngine, .modelList = true});
            if (!body.ok())
                return body.error();
            Result<OpenAIModelsResponse> response = EngineHttp::decode<OpenAIModelsResponse>(body.value());
            if (!response.ok())
                return InsightFailure(InsightProviderError::decoding(response.error(), kOpenAIProviderEngine));
            QList<LLMModelInfo> models;
            // The id fills both fields of the entry, as no other name is taken from the server's
            // list.
            for (const OpenAIModel &model : response->data)
                models.append({model.id, model.id});
            // QString's "<" compares code units, so uppercase ids come before lowercase ones.
            // Entries with equal ids keep the server's order.
            std::stable_sort(models.begin(), models.end(),
                             [](const LLMModelInfo &a, const LLMModelInfo &b) { return a.id < b.id; });
            return models;
        });
}
