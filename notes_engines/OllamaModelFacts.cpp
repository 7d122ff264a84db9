/*
 * Asks the server once, blocking the calling thread, for a model's details and picks out its
 * context length and tokenizer family. Failure at any stage yields default facts instead of an
 * error, so a caller cannot tell a failed request from a server that says nothing.
 */
#include "notes_engines/OllamaModelFacts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "notes_engines/EngineHttp.h"
#include "platform/OrderedJsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

// A model's facts come fast: the server reads them from the model's file.
constexpr double kShowTimeoutSeconds = 30;

} // namespace

OllamaModelFacts OllamaModelFacts::fromShowReply(const QByteArray &body)
{
    // Qt gives empty objects for malformed JSON or a missing key, so a bad body falls through to
    // unknown facts.
    const QJsonObject info = QJsonDocument::fromJson(body).object().value(u"model_info"_s).toObject();
    OllamaModelFacts facts;
    facts.family = TokenEstimate::familyOf(info.value(u"tokenizer.ggml.model"_s).toString());
    const QString architecture = info.value(u"general.architecture"_s).toString();
    // The key carries the architecture's own name: for "llama" it is "llama.context_length".
    const QJsonValue length = info.value(architecture + u".context_length"_s);
    // The cap comes before the cast to keep the value within int: 4294967296 becomes 1000000000,
    // while 0 leaves the length unset.
    if (!architecture.isEmpty() && length.isDouble() && length.toDouble() >= 1)
        facts.contextLength = int(std::min(length.toDouble(), 1e9));
    return facts;
}

OllamaModelFacts OllamaModelFacts::ask(const QUrl &chatUrl, const QString &model, const HttpClient &client,
                                       QFuture<void> abortWhenCanceled)
{
    QUrl url = chatUrl;
    QString path = url.path();
    // Expects a path ending in "chat": "/api/chat" is chopped to "/api/" and becomes "/api/show".
    path.chop(u"chat"_s.size());
    url.setPath(path + u"show"_s);
    HttpRequest request = EngineHttp::request(url, "POST", EngineHttp::Asked::ModelList);
    request.timeoutSeconds = kShowTimeoutSeconds;
    request.setHeader("Content-Type", "application/json");
    OrderedJsonWriter json;
    json.beginObject().key(u"model").value(model).endObject();
    request.body = json.bytes();
    QFuture<HttpResult> exchange = client.send(request, std::move(abortWhenCanceled));
    exchange.waitForFinished();
    // A cancelled exchange can finish without a result, and result() may be called only when there
    // is one.
    if (exchange.resultCount() == 0)
        return {};
    const HttpResult result = exchange.result();
    if (!result.ok() || !result.value().hasStatus() || !result.value().isSuccess())
        return {};
    return fromShowReply(result.value().body);
}
