#include "model/JsonRecordReader.h"

#include "model/ISO8601.h"

#include <cmath>
#include <utility>
#include <limits>

JsonRecordReader::JsonRecordReader(const JsonField &value, const char *recordName)
    : m_object(value), m_members(m_object), m_recordName(recordName)
{
    if (!value.isObject())
        fail(QStringLiteral("%1 is not a JSON object").arg(QLatin1StringView(recordName)));
}

namespace {

thread_local bool t_mending = false;

} // namespace

JsonRecordReader::Mending::Mending() : m_outer(std::exchange(t_mending, true)) {}

JsonRecordReader::Mending::~Mending()
{
    t_mending = m_outer;
}

bool JsonRecordReader::mending()
{
    return t_mending;
}

QString JsonRecordReader::failedMember(const QString &error)
{
    // failKey()'s form: "<record>.<key> <why>".
    const qsizetype dot = error.indexOf(u'.');
    const qsizetype space = error.indexOf(u' ');
    if (dot < 0 || space < dot)
        return {};
    return error.sliced(dot + 1, space - dot - 1);
}

JsonField JsonRecordReader::mendedKey(QLatin1StringView key) const
{
    // A parsed record whose keys hold no U+FFFD has none to mend: told from
    // its keys' bytes, as a record in another encoding asks this for every
    // member it lacks.
    bool marked = false;
    const bool parsed = m_object.forEachMember([&](std::string_view name, const JsonField &) {
        marked = name.find("\xEF\xBF\xBD") != std::string_view::npos;
        return !marked;
    });
    if (parsed && !marked)
        return {};
    const QJsonObject object = m_object.toQJsonValue().toObject();
    const QString wanted(key);
    QString found;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!DamagedText::marked(it.key()) || !DamagedText::sameApartFromDamage(it.key(), wanted))
            continue;
        if (!found.isNull())
            return {}; // two keys it could be
        found = it.key();
    }
    if (found.isNull())
        return {};
    if (!m_mendedKeys.contains(found))
        m_mendedKeys << found;
    return JsonField(object.value(found));
}

void JsonRecordReader::fail(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = reason;
}

void JsonRecordReader::failKey(QLatin1StringView key, const QString &why)
{
    fail(QStringLiteral("%1.%2 %3").arg(QLatin1StringView(m_recordName), key, why));
}

JsonField JsonRecordReader::lookup(QLatin1StringView key) const
{
    // After the first failure nothing more is read.
    if (!ok())
        return {};
    JsonField value = m_members.member(key);
    if (value.isUndefined() && t_mending && m_object.isObject())
        value = mendedKey(key);
    // A key is asked again right after itself at most (a required value
    // checked before it is read).
    if (m_askedCount == 0 || asked(m_askedCount - 1) != key) {
        Q_ASSERT(m_askedCount < kMaxKeys);
        if (m_askedCount < kMaxKeys) {
            m_askedKeys[m_askedCount] = key.data();
            m_askedSizes[m_askedCount++] = key.size();
        }
        if (!value.isUndefined())
            ++m_present;
    }
    return value;
}

QJsonObject JsonRecordReader::unknownFields() const
{
    if (!ok() || m_members.count() == m_present)
        return {};
    QJsonObject unknown = m_object.toQJsonValue().toObject();
    for (size_t i = 0; i < m_askedCount; ++i)
        unknown.remove(asked(i));
    for (const QString &key : m_mendedKeys)
        unknown.remove(key);
    return unknown;
}

QString JsonRecordReader::string(QLatin1StringView key)
{
    const JsonField v = lookup(key);
    if (v.isString())
        return v.toString();
    failKey(key, isMissing(v) ? "is missing" : "is not text");
    return {};
}

std::optional<QString> JsonRecordReader::optionalString(QLatin1StringView key)
{
    const JsonField v = lookup(key);
    if (isMissing(v))
        return std::nullopt;
    if (v.isString())
        return v.toString();
    failKey(key, "is not text");
    return std::nullopt;
}

QString JsonRecordReader::stringOr(QLatin1StringView key, const QString &fallback)
{
    return optionalString(key).value_or(fallback);
}

double JsonRecordReader::number(QLatin1StringView key)
{
    const JsonField v = lookup(key);
    if (v.isDouble() && std::isfinite(v.toDouble()))
        return v.toDouble();
    failKey(key, isMissing(v) ? "is missing" : "is not a finite number");
    return 0;
}

std::optional<qint64> JsonRecordReader::optionalInteger(QLatin1StringView key)
{
    const JsonField v = lookup(key);
    if (isMissing(v))
        return std::nullopt;
    if (v.isDouble()) {
        // toInteger() gives the default for a fraction or an out-of-range value.
        const qint64 i = v.toInteger(0);
        if (i != 0 || v.toDouble() == 0)
            return i;
    }
    failKey(key, "is not a whole number");
    return std::nullopt;
}

qint64 JsonRecordReader::integer(QLatin1StringView key)
{
    if (isMissing(lookup(key))) {
        failKey(key, "is missing");
        return 0;
    }
    return optionalInteger(key).value_or(0);
}

std::optional<int> JsonRecordReader::optionalInt(QLatin1StringView key)
{
    const std::optional<qint64> v = optionalInteger(key);
    if (v && (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())) {
        failKey(key, "is out of range");
        return std::nullopt;
    }
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

int JsonRecordReader::intValue(QLatin1StringView key)
{
    if (isMissing(lookup(key))) {
        failKey(key, "is missing");
        return 0;
    }
    return optionalInt(key).value_or(0);
}

bool JsonRecordReader::booleanOr(QLatin1StringView key, bool fallback)
{
    const JsonField v = lookup(key);
    if (isMissing(v))
        return fallback;
    if (v.isBool())
        return v.toBool();
    failKey(key, "is not true or false");
    return fallback;
}

QUuid JsonRecordReader::uuid(QLatin1StringView key)
{
    const JsonField v = lookup(key);
    if (v.isString())
        if (const std::optional<QUuid> id = v.toUuid())
            return *id;
    const auto readId = [](QStringView text) -> std::optional<QUuid> {
        const QUuid id = QUuid::fromString(text);
        return text.size() == 36 && !id.isNull() ? std::optional(id) : std::nullopt;
    };
    if (const std::optional<QUuid> id = mended(v, readId))
        return *id;
    failKey(key, isMissing(v) ? "is missing" : "is not a UUID");
    return {};
}

std::optional<QDateTime> JsonRecordReader::optionalDate(QLatin1StringView key)
{
    const JsonField v = lookup(key);
    if (isMissing(v))
        return std::nullopt;
    if (v.isString())
        if (std::optional<QDateTime> d = ISO8601::parse(v.toString()))
            return d;
    if (std::optional<QDateTime> d = mended(v, ISO8601::parse))
        return d;
    failKey(key, "is not an ISO 8601 date-time with whole seconds");
    return std::nullopt;
}

QDateTime JsonRecordReader::date(QLatin1StringView key)
{
    if (isMissing(lookup(key))) {
        failKey(key, "is missing");
        return {};
    }
    return optionalDate(key).value_or(QDateTime());
}

std::optional<QUrl> JsonRecordReader::optionalUrl(QLatin1StringView key)
{
    const JsonField v = lookup(key);
    if (isMissing(v))
        return std::nullopt;
    if (v.isString()) {
        const QUrl url(v.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            return url;
    }
    failKey(key, "is not a valid address");
    return std::nullopt;
}
