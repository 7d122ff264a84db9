/*
 * Picks one file's entry out of the hub's JSON listing and turns it into the size and digest its
 * download is checked against.
 */
#include "speech/HubFileInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

std::optional<HubFileInfo> HubFileInfo::fromTreeListing(const QByteArray &json, const QString &fileName)
{
    // Input that does not parse, or whose root is not an array, becomes an empty array here, so
    // the result is nullopt.
    const QJsonArray entries = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // An entry without a "type" counts as a file.
        if (entry.value(QStringLiteral("path")).toString() != fileName
            || entry.value(QStringLiteral("type")).toString(QStringLiteral("file")) != QLatin1String("file"))
            continue;
        HubFileInfo info;
        info.size = entry.value(QStringLiteral("size")).toInteger(-1);
        const QJsonValue lfsValue = entry.value(QStringLiteral("lfs"));
        if (lfsValue.isObject()) {
            const QJsonObject lfs = lfsValue.toObject();
            // The size in the LFS object wins; the entry's own size is the fallback.
            info.size = lfs.value(QStringLiteral("size")).toInteger(info.size);
            const QString oid = lfs.value(QStringLiteral("oid")).toString().toLower();
            static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
            // An oid of another form leaves the digest empty, and the size is still returned.
            if (sha256.match(oid).hasMatch())
                info.sha256Hex = oid.toLatin1();
        } else {
            const QString oid = entry.value(QStringLiteral("oid")).toString().toLower();
            static const QRegularExpression sha1(QStringLiteral("^[0-9a-f]{40}$"));
            if (sha1.match(oid).hasMatch())
                info.gitBlobHex = oid.toLatin1();
        }
        if (info.size < 0)
            return std::nullopt;
        return info;
    }
    return std::nullopt;
}
