/*
 * Turns a meeting's identifier into drag data and back. toMimeData writes a JSON form and a text
 * form, and fromMimeData tries them in that order. Both readers end in parseIdentifier, so they
 * accept the same spellings of an identifier and fail with the same message.
 */
#include "sidebar/MeetingDragID.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include "platform/AppIdentity.h"

namespace {
constexpr auto kIdKey = "id";

// The identifier in its 36-character form, or none. Braces, the 32-digit
// form and the like are no identifier text here.
std::optional<QUuid> parseIdentifier(QStringView text)
{
    constexpr qsizetype kLength = 36;
    if (text.size() != kLength)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString returns a null id for text it can't read, but also for the null id written out in
    // full. Comparing the text tells the two apart, so the written null id is still accepted.
    if (id.isNull() && text != QUuid().toString(QUuid::WithoutBraces))
        return std::nullopt;
    return id;
}
} // namespace

QString MeetingDragID::typeIdentifier()
{
    // An identifier "a.b.c" gives "a.b.meeting"; with fewer than two parts, what there is gets
    // used.
    const QStringList parts = QString::fromLatin1(AppIdentity::kIdentifier).split(QLatin1Char('.'));
    return parts.mid(0, 2).join(QLatin1Char('.')) + QStringLiteral(".meeting");
}

QString MeetingDragID::mimeType()
{
    return QStringLiteral("application/x-") + typeIdentifier();
}

QString MeetingDragID::proxyPrefix()
{
    return QStringLiteral("brevicanto-meeting:");
}

QString MeetingDragID::proxyText() const
{
    // QUuid writes lower-case digits, hence the toUpper.
    return proxyPrefix() + id.toString(QUuid::WithoutBraces).toUpper();
}

Result<MeetingDragID> MeetingDragID::fromProxyText(const QString &text)
{
    const QString prefix = proxyPrefix();
    if (!text.startsWith(prefix, Qt::CaseSensitive))
        return Result<MeetingDragID>::failure(QCoreApplication::translate("MeetingDragID", "Not a meeting."));
    // The view points into the caller's text, so the rest is checked without a copy, and trailing
    // characters fail the length test.
    const std::optional<QUuid> id = parseIdentifier(QStringView(text).mid(prefix.size()));
    if (!id)
        return Result<MeetingDragID>::failure(QCoreApplication::translate("MeetingDragID", "Not a meeting."));
    return MeetingDragID{*id};
}

QByteArray MeetingDragID::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String(kIdKey), id.toString(QUuid::WithoutBraces).toUpper());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result<MeetingDragID> MeetingDragID::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // An unreadable document yields an empty object, so this lookup works before the check below.
    // Broken JSON, an array, a missing key and a non-string value then all end in the same
    // failure.
    const QJsonValue value = document.object().value(QLatin1String(kIdKey));
    const std::optional<QUuid> id =
        document.isObject() && value.isString() ? parseIdentifier(value.toString()) : std::nullopt;
    if (!id)
        return Result<MeetingDragID>::failure(QCoreApplication::translate("MeetingDragID", "Not a meeting."));
    return MeetingDragID{*id};
}

QMimeData *MeetingDragID::toMimeData() const
{
    // Created without a parent, so the caller owns it until a QDrag takes it over.
    auto *data = new QMimeData;
    data->setData(mimeType(), toJson());
    data->setText(proxyText());
    return data;
}

QList<MeetingDragID> MeetingDragID::fromMimeData(const QMimeData *data)
{
    if (!data)
        return {};
    // The first form that reads, in order of preference.
    if (data->hasFormat(mimeType())) {
        // JSON that is present but doesn't read falls through to the text form instead of ending
        // the drop.
        if (Result<MeetingDragID> payload = fromJson(data->data(mimeType())))
            return {*payload};
    }
    if (data->hasText()) {
        if (Result<MeetingDragID> payload = fromProxyText(data->text()))
            return {*payload};
    }
    return {};
}
