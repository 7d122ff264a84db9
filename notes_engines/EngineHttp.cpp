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

Expected<QByteArray, InsightFailure> successBody(const HttpResult &result, const QString &engine)
{
    if (!result.ok())
        return InsightFailure(result.error());
    if (auto error = statusError(result.value(), engine))
        return InsightFailure(*error);
    return result.value().body;
}

std::optional<InsightProviderError> statusError(const HttpResponse &response, const QString &engine)
{
    if (response.hasStatus() && !response.isSuccess())
        return InsightProviderError::httpError(response.statusCode, response.body, engine);
    return std::nullopt;
}

Result<QJsonValue> parseBody(const QByteArray &body)
{
    Result<QJsonDocument> document = JsonDecoder::parse(body);
    if (!document.ok())
        return Failure{document.error()};
    return document->isArray() ? QJsonValue(document->array()) : QJsonValue(document->object());
}

} // namespace EngineHttp
