#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

#include "notes_engines/InsightFailure.h"
#include "notes_engines/InsightProviderError.h"
#include "platform/Expected.h"
#include "platform/HttpClient.h"
#include "platform/Result.h"

// What the three HTTP engines do alike with their requests and replies.
namespace EngineHttp {

// `base` with `path` appended to its path (one slash between).
QUrl endpoint(const QUrl &base, const QString &path);

// What a request asks an engine for, which bounds its reply.
enum class Asked { Reply, ModelList };
// A GET or POST to `url` whose reply is held to text of the size what is
// asked for can take: the longest notes come as a few megabytes of streamed
// events, the longest model lists as one or two; the bounds are many times
// that, so only an address that sends without end (or sends no text at all)
// meets them.
HttpRequest request(const QUrl &url, const QByteArray &method, Asked asked);

// What a request asked for, so that a failure can say what to check.
struct Call {
    QString engine;           // "OpenAI", ...
    bool modelList = false;   // the engine's list of models, not a chat
    QString serverAddress;    // a server the user set up (Ollama); empty for a cloud service
    bool loginInAddress = false; // that address carries a user name and password
};

// The reply body when the exchange got an answer with a status in 200 to 299
// (or no status at all) that is no replyError; otherwise the transport
// failure or the engine's error.
Expected<QByteArray, InsightFailure> successBody(const HttpResult &result, const Call &call);

// httpError when the reply carries an HTTP status outside 200 to 299 (a
// reply without a status counts as a success); else what a successful status
// carries in place of a reply: a web page (a network's sign-in page, a web
// server at a wrong address), or an error document ({"error": ...}), read as
// the status its code stands for.
std::optional<InsightProviderError> replyError(const HttpResponse &response, const Call &call);

// Reads the body as one record of type T (T::fromJson); the failure is the
// JSON reader's description.
template <typename T>
Result<T> decode(const QByteArray &body);

// The body as a JSON value (object or array), or the reader's description.
Result<QJsonValue> parseBody(const QByteArray &body);

template <typename T>
Result<T> decode(const QByteArray &body)
{
    Result<QJsonValue> value = parseBody(body);
    if (!value.ok())
        return Failure{value.error()};
    return T::fromJson(*value);
}

} // namespace EngineHttp
