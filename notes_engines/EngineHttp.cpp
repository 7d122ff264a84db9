#include "notes_engines/EngineHttp.h"

#include <QJsonArray>
#include <QJsonObject>

#include "model/JsonDecoder.h"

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

Expected<QByteArray, InsightFailure> successBody(const HttpResult &result, const Call &call)
{
    if (!result.ok())
        return InsightFailure(result.error(), call.engine, call.serverAddress);
    if (auto error = statusError(result.value(), call))
        return InsightFailure(*error);
    return result.value().body;
}

std::optional<InsightProviderError> statusError(const HttpResponse &response, const Call &call)
{
    if (!response.hasStatus() || response.isSuccess())
        return std::nullopt;
    InsightProviderError error = InsightProviderError::httpError(response.statusCode, response.body, call.engine);
    if (call.modelList)
        error = error.onModelList();
    if (!response.redirectedTo.isEmpty())
        error = error.redirectedTo(response.redirectedTo);
    return call.serverAddress.isEmpty() ? error : error.atUserAddress();
}

Result<QJsonValue> parseBody(const QByteArray &body)
{
    Result<QJsonDocument> document = JsonDecoder::parse(body);
    if (!document.ok())
        return Failure{document.error()};
    return document->isArray() ? QJsonValue(document->array()) : QJsonValue(document->object());
}

} // namespace EngineHttp
