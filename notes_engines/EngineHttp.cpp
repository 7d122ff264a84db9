#include "notes_engines/EngineHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/JsonDecoder.h"
#include "notes_engines/ServerSentEvents.h"

namespace EngineHttp {

QUrl endpoint(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

HttpRequest request(const QUrl &url, const QByteArray &method, Asked asked)
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.mostBodyBytes = asked == Asked::ModelList ? qsizetype(16) << 20 : qsizetype(64) << 20;
    request.expectsText = true;
    return request;
}

namespace {

InsightProviderError forCall(InsightProviderError error, const Call &call)
{
    if (call.modelList)
        error = error.onModelList();
    return call.serverAddress.isEmpty() ? error : error.atUserAddress(call.loginInAddress);
}

// An error document sent with a success status: {"error": {...}} or {"error": "..."}.
std::optional<InsightProviderError> errorDocument(const QByteArray &body, const Call &call)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (!error.isObject() && (!error.isString() || error.toString().isEmpty()))
        return std::nullopt;
    return forCall(InsightProviderError::httpError(EngineErrorText::streamErrorStatus(document.object()), body,
                                                   call.engine),
                   call);
}

// httpError when the reply carries an HTTP status outside 200 to 299; none
// otherwise (a reply without a status counts as a success).
std::optional<InsightProviderError> statusError(const HttpResponse &response, const Call &call)
{
    if (!response.hasStatus() || response.isSuccess())
        return std::nullopt;
    InsightProviderError error = InsightProviderError::httpError(response.statusCode, response.body, call.engine);
    if (!response.redirectedTo.isEmpty())
        error = error.redirectedTo(response.redirectedTo, response.redirectLoop);
    return forCall(error, call);
}

} // namespace

Expected<QByteArray, InsightFailure> successBody(const HttpResult &result, const Call &call)
{
    if (!result.ok())
        return InsightFailure(result.error(), call.engine, call.serverAddress);
    if (auto error = replyError(result.value(), call))
        return InsightFailure(*error);
    return result.value().body;
}

std::optional<InsightProviderError> replyError(const HttpResponse &response, const Call &call)
{
    if (auto error = statusError(response, call))
        return error;
    if (ServerSentEvents::isEventStream(response.body))
        return std::nullopt; // its events tell of errors themselves
    const QString text = EngineErrorText::bodyText(response.body);
    if (EngineErrorText::isMarkup(text))
        return forCall(InsightProviderError::webPage(call.engine, text), call);
    return errorDocument(response.body, call);
}

Result<QJsonValue> parseBody(const QByteArray &body)
{
    Result<QJsonDocument> document = JsonDecoder::parse(body);
    if (!document.ok())
        return Failure{document.error()};
    return document->isArray() ? QJsonValue(document->array()) : QJsonValue(document->object());
}

} // namespace EngineHttp
