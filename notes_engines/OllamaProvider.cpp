/*
 * Sends transcripts to an Ollama server for notes or speaker names, and reads the server's list of
 * models. Notes and names share one path: runChat logs a line, then a worker asks for the model's
 * facts, builds an OllamaChat from them and hands it to the matching function of OllamaNotes. The
 * model listings skip those workers and decode the reply in a callback of the HTTP client; one
 * turns failures into an empty list, the other reports them. Both listings normalise the address
 * they are given, while chatURL relies on the constructor having received a normalised one.
 */
#include "notes_engines/OllamaProvider.h"

#include <QHostAddress>

#include <algorithm>

#include "model/JsonRecordReader.h"
#include "notes_engines/EngineHttp.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/OllamaChat.h"
#include "notes_engines/OllamaNotes.h"
#include "notes_engines/EngineWorkers.h"
#include "notes_engines/TextLength.h"
#include "platform/HttpClient.h"

using namespace Qt::StringLiterals;

namespace {

// Operations at once: a meeting's names and notes run one after the other,
// so more than a few means several meetings wait on one server.
EngineWorkers &chatWorkers()
{
    // A function-local static is built once, so the limit of 4 holds for all providers together,
    // not for each.
    static EngineWorkers pool(u"OllamaProvider"_s, 4);
    return pool;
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

    // The comparison goes by character code, so capitals come before small letters: "Phi" sorts
    // ahead of "llama". Repeated names are kept.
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
    // Strict parsing leaves a malformed address invalid instead of repairing it, and listModels
    // tests for exactly that.
    return QUrl(OllamaProvider::normalizedBaseURL(baseURL) + u"/api/tags", QUrl::StrictMode);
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
    // The base is joined as it stands, so a trailing slash left on it would double the one here.
    // An address that does not parse falls back to the local server.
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

// Builds the body for the whole transcript in one request; nothing here checks that it fits the
// model's window or sends it.
QByteArray OllamaProvider::extractBody(const QString &transcript, const std::optional<QString> &userNotes) const
{
    return OllamaChat::body(m_model, {.operation = u"extract"_s,
                                      .system = InsightPrompts::insightsSystemPrompt(),
                                      .user = InsightPrompts::userPrompt(transcript, userNotes)});
}

QByteArray OllamaProvider::speakerNamesBody(const QString &transcript, const QStringList &invitees) const
{
    return OllamaChat::body(m_model, {.operation = u"resolveSpeakerNames"_s,
                                      .system = InsightPrompts::speakerNamePrompt(invitees),
                                      .user = InsightPrompts::speakerNameMessage(transcript)});
}

template <typename T, typename Operation>
QFuture<InsightResult<T>> OllamaProvider::runChat(const QString &startingLine, Operation operation) const
{
    OllamaChat::log(startingLine);
    // The address, model and client are captured by value, not through this, so the work can
    // outlast the provider that started it. Asking for the model's facts waits on the server,
    // which is why it happens inside the worker, under the same cancellation as the chat.
    return chatWorkers().run<InsightResult<T>>(
        [url = chatURL(), model = m_model, client = m_client, operation = std::move(operation)](
            const EngineWorkers::Context &work) {
            // What the server says of the model first: its window and tokenizer shape the plan.
            const OllamaChat chat(url, model, client, work.operation,
                                  OllamaModelFacts::ask(url, model, *client, work.operation));
            return InsightResult<T>(operation(chat, work.isCancelled));
        });
}

QFuture<InsightResult<MeetingInsights>> OllamaProvider::extract(const QString &transcript,
                                                                const std::optional<QString> &userNotes) const
{
    return runChat<MeetingInsights>(
        QStringLiteral("[Brevicanto] OllamaProvider: extract starting (model=%1, transcript=%2 chars, num_ctx=%3). "
                       "First call after model load can take 30-60s; subsequent calls are faster.")
            .arg(m_model)
            .arg(TextLength::userPerceived(transcript))
            .arg(kContextSize),
        [transcript, userNotes](const OllamaChat &chat, const std::function<bool()> &isCancelled) {
            return OllamaNotes::extract(chat, transcript, userNotes, isCancelled);
        });
}

QFuture<InsightResult<SpeakerNameMap>> OllamaProvider::resolveSpeakerNames(const QString &transcript,
                                                                           const QStringList &invitees) const
{
    return runChat<SpeakerNameMap>(
        QStringLiteral("[Brevicanto] OllamaProvider: resolveSpeakerNames starting (model=%1, transcript=%2 chars, "
                       "num_ctx=%3). First call after model load can take 30-60s.")
            .arg(m_model)
            .arg(TextLength::userPerceived(transcript))
            .arg(kContextSize),
        [transcript, invitees](const OllamaChat &chat, const std::function<bool()> &isCancelled) {
            // The names are finished while still on the worker, so the future delivers them ready
            // for use.
            return finishSpeakerNames(OllamaNotes::resolveSpeakerNames(chat, transcript, invitees, isCancelled));
        });
}

QFuture<QStringList> OllamaProvider::listModels(const QString &baseURL, double timeoutSeconds)
{
    const QUrl url = tagsURL(baseURL);
    // An address that does not parse gives a finished future at once, with no request made.
    if (!url.isValid())
        return QtFuture::makeReadyFuture(QStringList());
    HttpRequest request = EngineHttp::request(url, "GET", EngineHttp::Asked::ModelList);
    request.timeoutSeconds = timeoutSeconds;
    // A client for this probe alone; it lives until the reply is in.
    return HttpClient::ephemeral({timeoutSeconds, timeoutSeconds})
        ->sendThen<QStringList>(request, [](const HttpResult &result) {
            // The order matters: value() may be read only after ok(), and the status is judged
            // only once there is one.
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
    const EngineHttp::Call call = OllamaChat::callTo(request.url, true);
    // The callback runs after this function has returned, so it keeps its own copy of the call for
    // wording a failure.
    return client->sendThen<InsightResult<QList<LLMModelInfo>>>(
        request, [call](const HttpResult &result) -> InsightResult<QList<LLMModelInfo>> {
            const auto body = EngineHttp::successBody(result, call);
            if (!body.ok())
                return body.error();
            Result<TagsResponse> tags = EngineHttp::decode<TagsResponse>(body.value());
            // A reply that arrived but could not be read is reported as a decoding failure, apart
            // from the transport and status failures that successBody returns above.
            if (!tags.ok())
                return InsightFailure(InsightProviderError::decoding(tags.error(), OllamaChat::kEngine));
            QList<LLMModelInfo> models;
            // The listing is read for names alone, so the same string fills both fields of an
            // entry.
            for (const QString &name : tags->sortedNames())
                models.append({name, name});
            return models;
        });
}
