#include "notes_engines/OllamaProvider.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <algorithm>

#include "model/JsonRecordReader.h"
#include "notes_engines/ChatMessage.h"
#include "notes_engines/EngineHttp.h"
#include "notes_engines/ErrorRedaction.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/InsightReplyParser.h"
#include "notes_engines/TextLength.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/OrderedJsonWriter.h"

BREVICANTO_LOG_CATEGORY(lcOllamaProvider, "OllamaProvider")

using namespace Qt::StringLiterals;

namespace {

const QString kOllamaProviderEngine = QStringLiteral("Ollama");

struct ChatResponse {
    std::optional<QString> model;
    ChatMessage message;
    std::optional<bool> done;
    // Why the model stopped: "stop", or "length" when it reached its token limit.
    std::optional<QString> doneReason;

    static Result<ChatResponse> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "ChatResponse");
        std::optional<QString> model = r.optionalString("model"_L1);
        std::optional<QString> doneReason = r.optionalString("done_reason"_L1);
        const QJsonValue done = r.raw("done"_L1);
        if (r.ok() && !JsonRecordReader::isMissing(done) && !done.isBool())
            r.fail(QStringLiteral("ChatResponse.done is not a Boolean"));
        if (!r.ok())
            return Failure{r.error()};
        Result<ChatMessage> message = ChatMessage::member(value, "ChatResponse", "message");
        if (!message.ok())
            return Failure{message.error()};
        return ChatResponse{std::move(model), std::move(message).value(),
                            done.isBool() ? std::optional<bool>(done.toBool()) : std::nullopt, std::move(doneReason)};
    }

    // A reply cut at the token limit holds the start of the JSON only.
    std::optional<InsightFailure> cutFailure() const
    {
        if (doneReason == "length"_L1)
            return InsightFailure(InsightProviderError::replyCut(kOllamaProviderEngine, *doneReason));
        return std::nullopt;
    }
};

// The server's address as the user set it, without a password.
QString serverAddress(const QUrl &requestUrl)
{
    return requestUrl.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

// What a request to `url` asks of the server, for its errors: the client
// answers a login with the user name and password an address carries.
EngineHttp::Call callTo(const QUrl &url, bool modelList = false)
{
    return {.engine = kOllamaProviderEngine,
            .modelList = modelList,
            .serverAddress = serverAddress(url),
            .loginInAddress = !url.userName().isEmpty() && !url.password().isEmpty()};
}

struct Tag {
    QString name;

    static Result<Tag> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "Tag");
        Tag tag{.name = r.string("name"_L1)};
        return r.finish(std::move(tag));
    }
};

struct TagsResponse {
    QList<Tag> models;

    static Result<TagsResponse> fromJson(const QJsonValue &value)
    {
        JsonRecordReader r(value, "TagsResponse");
        TagsResponse response{.models = r.list<Tag>("models"_L1)};
        return r.finish(std::move(response));
    }

    QStringList sortedNames() const
    {
        QStringList names;
        for (const Tag &tag : models)
            names.append(tag.name);
        std::stable_sort(names.begin(), names.end());
        return names;
    }
};

QUrl tagsURL(const QString &baseURL)
{
    return QUrl(OllamaProvider::normalizedBaseURL(baseURL) + u"/api/tags", QUrl::StrictMode);
}

void log(const QString &line)
{
    qCInfo(lcOllamaProvider).noquote() << line;
}

// The error value as the HTTP-error line shows it; the body may echo
// secrets, so it is redacted and capped like anything else logged.
QString describeForLog(const InsightProviderError &error)
{
    return QStringLiteral("%1(status: %2, body: \"%3\")")
        .arg(error.kind() == InsightProviderError::Kind::WebPage ? QStringLiteral("webPage") : QStringLiteral("httpError"))
        .arg(error.status())
        .arg(ErrorRedaction::forStorage(error.body()));
}

} // namespace

OllamaProvider::OllamaProvider(QString baseURL, QString model, std::shared_ptr<HttpClient> client)
    : m_baseURL(std::move(baseURL)), m_model(std::move(model)), m_client(std::move(client))
{
}

std::shared_ptr<HttpClient> OllamaProvider::makeClient()
{
    return HttpClient::ephemeral({kChatTimeoutSeconds, 1800});
}

QUrl OllamaProvider::defaultChatAddress()
{
    return QUrl(QStringLiteral("http://127.0.0.1:11434/api/chat"));
}

QUrl OllamaProvider::chatURL() const
{
    const QUrl url(m_baseURL + u"/api/chat", QUrl::StrictMode);
    return url.isValid() ? url : defaultChatAddress();
}

QString OllamaProvider::normalizedBaseURL(const QString &text)
{
    QString base = text.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.endsWith(u"/v1"))
        base.chop(3);
    if (base.endsWith(u"/api"))
        base.chop(4);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

bool OllamaProvider::isUnencryptedRemote(const QString &baseURL)
{
    const QString normalized = normalizedBaseURL(baseURL);
    if (normalized.isEmpty())
        return false;
    QUrl url(normalized, QUrl::StrictMode);
    if (url.scheme().isEmpty())
        url = QUrl(u"http://" + normalized, QUrl::StrictMode);
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) == 0)
        return false;
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 || host.endsWith(u".localhost", Qt::CaseInsensitive))
        return false;
    const QHostAddress address(host);
    return !(!address.isNull() && address.isLoopback());
}

static QByteArray chatRequestBody(const QString &model, const QString &system, const QString &user)
{
    OrderedJsonWriter json;
    json.beginObject();
    json.key(u"model").value(model);
    json.key(u"messages");
    ChatMessage::writeConversation(json, system, user);
    json.key(u"stream").value(false);
    json.key(u"format").value(u"json");
    json.key(u"think").value(false);
    json.key(u"options").beginObject();
    json.key(u"num_ctx").value(OllamaProvider::kContextSize);
    json.key(u"temperature").value(0.0);
    json.endObject();
    json.endObject();
    return json.bytes();
}

QByteArray OllamaProvider::extractBody(const QString &transcript, const std::optional<QString> &userNotes) const
{
    return chatRequestBody(m_model, InsightPrompts::insightsSystemPrompt(),
                           InsightPrompts::userPrompt(transcript, userNotes));
}

QByteArray OllamaProvider::speakerNamesBody(const QString &transcript, const QStringList &invitees) const
{
    return chatRequestBody(m_model, InsightPrompts::speakerNamePrompt(invitees),
                           InsightPrompts::speakerNameMessage(transcript));
}

template <typename T, typename Finish>
QFuture<InsightResult<T>> OllamaProvider::postChat(const char *operation, const QString &startingLine,
                                                   const QByteArray &body, Finish finish) const
{
    log(startingLine);
    HttpRequest request = EngineHttp::request(chatURL(), "POST", EngineHttp::Asked::Reply);
    request.timeoutSeconds = kChatTimeoutSeconds;
    request.setHeader("Content-Type", "application/json");
    request.body = body;

    QElapsedTimer started;
    started.start();
    // A server address may carry a password: it never reaches the log.
    const QString address = request.url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo);
    const EngineHttp::Call call = callTo(request.url);
    return m_client->sendThen<InsightResult<T>>(
        request, [operation, started, address, call, finish](const HttpResult &result) -> InsightResult<T> {
            if (!result.ok()) {
                log(QStringLiteral("[Brevicanto] OllamaProvider: network failure calling %1 \u2014 %2. Is `ollama serve` running?")
                        .arg(address, result.error().localizedDescription()));
                return InsightFailure(result.error(), kOllamaProviderEngine, call.serverAddress);
            }
            if (auto error = EngineHttp::replyError(result.value(), call)) {
                log(QStringLiteral("[Brevicanto] OllamaProvider: HTTP error from %1 \u2014 %2")
                        .arg(address, describeForLog(*error)));
                return InsightFailure(*error);
            }
            log(QStringLiteral("[Brevicanto] OllamaProvider: %1 returned in %2s (response=%3 bytes)")
                    .arg(QLatin1StringView(operation))
                    .arg(started.elapsed() / 1000.0, 0, 'f', 1)
                    .arg(result.value().body.size()));
            // A reply ended right after its headers: the connection was dropped.
            if (result.value().body.trimmed().isEmpty())
                return InsightFailure(InsightProviderError::replyBrokenOff(kOllamaProviderEngine));
            return finish(EngineHttp::decode<ChatResponse>(result.value().body));
        });
}

QFuture<InsightResult<MeetingInsights>> OllamaProvider::extract(const QString &transcript,
                                                                const std::optional<QString> &userNotes) const
{
    const QString starting =
        QStringLiteral("[Brevicanto] OllamaProvider: extract starting (model=%1, transcript=%2 chars, num_ctx=%3). "
                       "First call after model load can take 30-60s; subsequent calls are faster.")
            .arg(m_model)
            .arg(TextLength::userPerceived(transcript))
            .arg(kContextSize);
    return postChat<MeetingInsights>(
        "extract", starting, extractBody(transcript, userNotes),
        [](Result<ChatResponse> response) -> InsightResult<MeetingInsights> {
            if (!response.ok())
                return InsightFailure(InsightProviderError::decoding(response.error(), kOllamaProviderEngine));
            if (auto cut = response->cutFailure())
                return *cut;
            auto insights = InsightReplyParser::parseInsights(response->message.content);
            if (!insights.ok())
                return InsightFailure(insights.error()).fromEngine(kOllamaProviderEngine);
            return insights;
        });
}

QFuture<InsightResult<SpeakerNameMap>> OllamaProvider::resolveSpeakerNames(const QString &transcript,
                                                                           const QStringList &invitees) const
{
    const QString starting =
        QStringLiteral("[Brevicanto] OllamaProvider: resolveSpeakerNames starting (model=%1, transcript=%2 chars, "
                       "num_ctx=%3). First call after model load can take 30-60s.")
            .arg(m_model)
            .arg(TextLength::userPerceived(transcript))
            .arg(kContextSize);
    return postChat<SpeakerNameMap>(
        "resolveSpeakerNames", starting, speakerNamesBody(transcript, invitees),
        [](Result<ChatResponse> response) -> InsightResult<SpeakerNameMap> {
            if (!response.ok())
                return InsightFailure::unreadableReply(response.error(), kOllamaProviderEngine);
            if (auto cut = response->cutFailure())
                return *cut;
            auto mapping = InsightReplyParser::parseSpeakerMapping(response->message.content);
            if (!mapping.ok())
                return InsightFailure(mapping.error()).fromEngine(kOllamaProviderEngine);
            return finishSpeakerNames(std::move(mapping));
        });
}

QFuture<QStringList> OllamaProvider::listModels(const QString &baseURL, double timeoutSeconds)
{
    const QUrl url = tagsURL(baseURL);
    if (!url.isValid())
        return QtFuture::makeReadyFuture(QStringList());
    HttpRequest request = EngineHttp::request(url, "GET", EngineHttp::Asked::ModelList);
    request.timeoutSeconds = timeoutSeconds;
    // A client for this probe alone; it lives until the reply is in.
    return HttpClient::ephemeral({timeoutSeconds, timeoutSeconds})
        ->sendThen<QStringList>(request, [](const HttpResult &result) {
            if (!result.ok() || !result.value().hasStatus() || !result.value().isSuccess())
                return QStringList();
            Result<TagsResponse> tags = EngineHttp::decode<TagsResponse>(result.value().body);
            return tags.ok() ? tags->sortedNames() : QStringList();
        });
}

QFuture<InsightResult<QList<LLMModelInfo>>> OllamaProvider::fetchModels(const QString &baseURL,
                                                                       std::shared_ptr<HttpClient> client)
{
    HttpRequest request = EngineHttp::request(tagsURL(baseURL), "GET", EngineHttp::Asked::ModelList);
    request.timeoutSeconds = kListingTimeoutSeconds;
    const EngineHttp::Call call = callTo(request.url, true);
    return client->sendThen<InsightResult<QList<LLMModelInfo>>>(
        request, [call](const HttpResult &result) -> InsightResult<QList<LLMModelInfo>> {
            const auto body = EngineHttp::successBody(result, call);
            if (!body.ok())
                return body.error();
            Result<TagsResponse> tags = EngineHttp::decode<TagsResponse>(body.value());
            if (!tags.ok())
                return InsightFailure(InsightProviderError::decoding(tags.error(), kOllamaProviderEngine));
            QList<LLMModelInfo> models;
            for (const QString &name : tags->sortedNames())
                models.append({name, name});
            return models;
        });
}
