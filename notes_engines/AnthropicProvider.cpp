#include "notes_engines/AnthropicProvider.h"

#include <QJsonObject>

#include "model/JsonDecoder.h"
#include "model/JsonRecordReader.h"
#include "notes_engines/EngineHttp.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/InsightReplyParser.h"
#include "notes_engines/ServerSentEvents.h"
#include "platform/HttpClient.h"
#include "platform/OrderedJsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

const QString kEngine = QStringLiteral("Anthropic");
constexpr double kModelListTimeoutSeconds = 60;
const QByteArray kApiVersion = "2023-06-01";

struct ResponseBlock {
    QString type;
    std::optional<QString> text;

    static Result<ResponseBlock> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "ResponseBlock");
        ResponseBlock block{.type = r.string("type"_L1), .text = r.optionalString("text"_L1)};
        return r.finish(std::move(block));
    }
};

struct MessagesResponse {
    QString id;
    QList<ResponseBlock> content;
    std::optional<QString> stopReason;

    static Result<MessagesResponse> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "MessagesResponse");
        MessagesResponse response{.id = r.string("id"_L1),
                                  .content = r.list<ResponseBlock>("content"_L1),
                                  .stopReason = r.optionalString("stop_reason"_L1)};
        return r.finish(std::move(response));
    }

    // Every block's text in order, nothing between them.
    QString answerText() const
    {
        QString text;
        for (const ResponseBlock &block : content)
            text += block.text.value_or(QString());
        return text;
    }
};

// The answer, whether it came whole or as a stream of events.
struct MessagesAnswer {
    QString text;
    QString stopReason;
    // An error the server reported inside the stream.
    std::optional<InsightProviderError> streamError;
    // The stream ended before its message_stop event.
    bool brokenOff = false;
};

Result<MessagesAnswer> readStreamedAnswer(const QByteArray &body)
{
    MessagesAnswer answer;
    bool started = false;
    bool stopped = false;
    const QList<ServerSentEvents::Event> events = ServerSentEvents::parse(body);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ServerSentEvents::Event &event = events[i];
        Result<QJsonDocument> document = JsonDecoder::parse(event.data);
        if (!document.ok() && event.name == "error") {
            answer.streamError = InsightProviderError::httpError(500, event.data, kEngine);
            return answer;
        }
        if (!document.ok()) {
            // Only the last event can have been cut short by a dropped connection.
            if (i + 1 < events.size() || !started)
                return Failure{document.error()};
            break;
        }
        const QJsonObject object = document->object();
        const QString type = object.value("type"_L1).toString();
        // Servers that speak this API name an error by the event, its data,
        // or both; the data may hold only a code and a message.
        if (type == "error"_L1 || event.name == "error") {
            // The error's type says which status it stands for.
            answer.streamError =
                InsightProviderError::httpError(EngineErrorText::streamErrorStatus(object), event.data, kEngine);
            return answer;
        }
        if (type == "message_start"_L1) {
            started = true;
        } else if (type == "content_block_start"_L1) {
            answer.text += object.value("content_block"_L1).toObject().value("text"_L1).toString();
        } else if (type == "content_block_delta"_L1) {
            answer.text += object.value("delta"_L1).toObject().value("text"_L1).toString();
        } else if (type == "message_delta"_L1) {
            const QJsonValue reason = object.value("delta"_L1).toObject().value("stop_reason"_L1);
            if (reason.isString())
                answer.stopReason = reason.toString();
        } else if (type == "message_stop"_L1) {
            stopped = true;
        }
    }
    if (!started)
        return Failure{QStringLiteral("The stream has no message_start event.")};
    answer.brokenOff = !stopped;
    return answer;
}

Result<MessagesAnswer> readAnswer(const QByteArray &body)
{
    // A reply ended right after its headers: the connection was dropped.
    if (body.trimmed().isEmpty())
        return MessagesAnswer{.brokenOff = true};
    if (ServerSentEvents::isEventStream(body))
        return readStreamedAnswer(body);
    Result<MessagesResponse> response = EngineHttp::decode<MessagesResponse>(body);
    if (!response.ok())
        return Failure{response.error()};
    return MessagesAnswer{response->answerText(), response->stopReason.value_or(QString()), std::nullopt, false};
}

std::optional<InsightFailure> answerFailure(const MessagesAnswer &answer)
{
    if (answer.streamError)
        return InsightFailure(*answer.streamError);
    if (answer.stopReason == "max_tokens"_L1)
        return InsightFailure(InsightProviderError::replyCut(kEngine, answer.stopReason));
    if (answer.stopReason == "refusal"_L1)
        return InsightFailure(InsightProviderError::replyRefused(kEngine, answer.stopReason));
    if (answer.brokenOff)
        return InsightFailure(InsightProviderError::replyBrokenOff(kEngine));
    return std::nullopt;
}

struct Model {
    QString id;
    std::optional<QString> displayName;
    std::optional<QString> type;

    static Result<Model> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "Model");
        Model model{.id = r.string("id"_L1),
                    .displayName = r.optionalString("display_name"_L1),
                    .type = r.optionalString("type"_L1)};
        return r.finish(std::move(model));
    }
};

struct ModelsResponse {
    QList<Model> data;

    static Result<ModelsResponse> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "ModelsResponse");
        ModelsResponse response{.data = r.list<Model>("data"_L1)};
        return r.finish(std::move(response));
    }
};

QByteArray messagesBody(const QString &model, int maxTokens, const QString &system, const QString &user,
                        double temperature)
{
    OrderedJsonWriter json;
    json.beginObject();
    json.key(u"model").value(model);
    json.key(u"max_tokens").value(maxTokens);
    json.key(u"stream").value(true);
    // The system block is marked for prompt caching; the user message never is.
    json.key(u"system").beginArray().beginObject();
    json.key(u"type").value(u"text");
    json.key(u"text").value(system);
    json.key(u"cache_control").beginObject().key(u"type").value(u"ephemeral").endObject();
    json.endObject().endArray();
    json.key(u"messages").beginArray().beginObject();
    json.key(u"role").value(u"user");
    json.key(u"content").beginArray().beginObject();
    json.key(u"type").value(u"text");
    json.key(u"text").value(user);
    json.endObject().endArray();
    json.endObject().endArray();
    json.key(u"temperature").value(temperature);
    json.endObject();
    return json.bytes();
}

} // namespace

AnthropicProvider::AnthropicProvider(QString apiKey, QString model, std::shared_ptr<HttpClient> client, QUrl apiBase)
    : m_apiKey(std::move(apiKey)),
      m_model(std::move(model)),
      m_client(std::move(client)),
      m_messagesAddress(EngineHttp::endpoint(apiBase, QStringLiteral("/v1/messages")))
{
}

QUrl AnthropicProvider::defaultApiBase()
{
    return QUrl(QStringLiteral("https://api.anthropic.com"));
}

QByteArray AnthropicProvider::extractBody(const QString &transcript, const std::optional<QString> &userNotes) const
{
    return messagesBody(m_model, 4096, InsightPrompts::insightsSystemPrompt(),
                        InsightPrompts::userPrompt(transcript, userNotes), 0.2);
}

QByteArray AnthropicProvider::speakerNamesBody(const QString &transcript, const QStringList &invitees) const
{
    return messagesBody(m_model, 1024, InsightPrompts::speakerNamePrompt(invitees),
                        InsightPrompts::speakerNameMessage(transcript), 0);
}

HttpRequest AnthropicProvider::messagesRequest(const QByteArray &body) const
{
    HttpRequest request = EngineHttp::request(m_messagesAddress, "POST", EngineHttp::Asked::Reply);
    // The reply streams, so the client's time-out counts silence between pieces.
    request.setHeader("Content-Type", "application/json");
    request.setHeader("x-api-key", m_apiKey.toUtf8());
    request.setHeader("anthropic-version", kApiVersion);
    request.body = body;
    return request;
}

QFuture<InsightResult<MeetingInsights>> AnthropicProvider::extract(const QString &transcript,
                                                                   const std::optional<QString> &userNotes) const
{
    return m_client->sendThen<InsightResult<MeetingInsights>>(
        messagesRequest(extractBody(transcript, userNotes)),
        [](const HttpResult &result) -> InsightResult<MeetingInsights> {
            const auto body = EngineHttp::successBody(result, {.engine = kEngine});
            if (!body.ok())
                return body.error();
            Result<MessagesAnswer> answer = readAnswer(body.value());
            if (!answer.ok())
                return InsightFailure(InsightProviderError::decoding(answer.error(), kEngine));
            if (auto failure = answerFailure(*answer))
                return *failure;
            auto insights = InsightReplyParser::parseInsights(answer->text);
            if (!insights.ok())
                return InsightFailure(insights.error()).fromEngine(kEngine);
            return insights;
        });
}

QFuture<InsightResult<SpeakerNameMap>> AnthropicProvider::resolveSpeakerNames(const QString &transcript,
                                                                              const QStringList &invitees) const
{
    return m_client->sendThen<InsightResult<SpeakerNameMap>>(
        messagesRequest(speakerNamesBody(transcript, invitees)),
        [](const HttpResult &result) -> InsightResult<SpeakerNameMap> {
            const auto body = EngineHttp::successBody(result, {.engine = kEngine});
            if (!body.ok())
                return body.error();
            Result<MessagesAnswer> answer = readAnswer(body.value());
            if (!answer.ok())
                return InsightFailure::unreadableReply(answer.error(), kEngine);
            if (auto failure = answerFailure(*answer))
                return *failure;
            auto mapping = InsightReplyParser::parseSpeakerMapping(answer->text);
            if (!mapping.ok())
                return InsightFailure(mapping.error()).fromEngine(kEngine);
            return finishSpeakerNames(std::move(mapping));
        });
}

QFuture<InsightResult<QList<LLMModelInfo>>> AnthropicProvider::fetchModels(const QString &apiKey,
                                                                          std::shared_ptr<HttpClient> client,
                                                                          const QUrl &apiBase)
{
    HttpRequest request = EngineHttp::request(EngineHttp::endpoint(apiBase, QStringLiteral("/v1/models")), "GET",
                                              EngineHttp::Asked::ModelList);
    request.timeoutSeconds = kModelListTimeoutSeconds;
    request.setHeader("x-api-key", apiKey.toUtf8());
    request.setHeader("anthropic-version", kApiVersion);
    return client->sendThen<InsightResult<QList<LLMModelInfo>>>(
        request, [](const HttpResult &result) -> InsightResult<QList<LLMModelInfo>> {
            const auto body = EngineHttp::successBody(result, {.engine = kEngine, .modelList = true});
            if (!body.ok())
                return body.error();
            Result<ModelsResponse> response = EngineHttp::decode<ModelsResponse>(body.value());
            if (!response.ok())
                return InsightFailure(InsightProviderError::decoding(response.error(), kEngine));
            QList<LLMModelInfo> models;
            for (const Model &model : response->data)
                models.append({model.id, model.displayName.value_or(model.id)});
            return models;
        });
}
