#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// On disk: { "<key>": { "type": "<tag>", "value": <json> }, ... }
struct TypeTag {
    DefaultsStore::Type type;
    QLatin1String tag;
};

constexpr TypeTag kTags[] = {
    {DefaultsStore::Type::Bool, QLatin1String("bool")},
    {DefaultsStore::Type::Int, QLatin1String("int")},
    {DefaultsStore::Type::Double, QLatin1String("double")},
    {DefaultsStore::Type::String, QLatin1String("string")},
    {DefaultsStore::Type::StringList, QLatin1String("stringList")},
    {DefaultsStore::Type::Date, QLatin1String("date")},
};

QLatin1String tagOf(DefaultsStore::Type type)
{
    for (const TypeTag &t : kTags) {
        if (t.type == type)
            return t.tag;
    }
    return QLatin1String("");
}

std::optional<DefaultsStore::Type> typeOfTag(const QString &tag)
{
    for (const TypeTag &t : kTags) {
        if (tag == t.tag)
            return t.type;
    }
    return std::nullopt;
}

// Whether a decoded JSON value has the shape its tag promises; entries that do
// not are dropped on load, so they read as absent.
bool valueFits(DefaultsStore::Type type, const QJsonValue &value)
{
    switch (type) {
    case DefaultsStore::Type::Bool:
        return value.isBool();
    case DefaultsStore::Type::Int:
        return value.toVariant().typeId() == QMetaType::LongLong;
    case DefaultsStore::Type::Double:
        return value.isDouble();
    case DefaultsStore::Type::String:
        return value.isString();
    case DefaultsStore::Type::StringList: {
        if (!value.isArray())
            return false;
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isString(); });
    }
    case DefaultsStore::Type::Date:
        return value.isString() && QDateTime::fromString(value.toString(), Qt::ISODateWithMs).isValid();
    }
    return false;
}

} // namespace

DefaultsStore::DefaultsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

DefaultsStore &DefaultsStore::shared()
{
    static DefaultsStore store(defaultFilePath());
    return store;
}

QString DefaultsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Brevicanto/defaults.json");
}

void DefaultsStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isObject()) {
        // Keep what the user had before the next write replaces the file.
        const QString aside = m_filePath + QStringLiteral(".corrupt-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        QFile::copy(m_filePath, aside);
        m_lastError = QStringLiteral("unreadable defaults file, kept as ") + aside;
        return;
    }

    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        const std::optional<Type> type = typeOfTag(item.value(QLatin1String("type")).toString());
        const QJsonValue value = item.value(QLatin1String("value"));
        if (type && valueFits(*type, value))
            m_entries.insert(it.key(), Entry{*type, value});
        else
            m_unread.insert(it.key(), it.value());
    }
}

bool DefaultsStore::writeLocked()
{
    QJsonObject root = m_unread;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        QJsonObject item;
        item.insert(QLatin1String("type"), tagOf(it->type));
        item.insert(QLatin1String("value"), it->value);
        root.insert(it.key(), item);
    }

    // Settings hold calendar subscription addresses, which can carry a
    // password or a secret token: the file and its folder are the owner's alone.
    constexpr QFileDevice::Permissions kOwnerFolder =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, kOwnerFolder);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastError = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        m_lastError = file.errorString();
        return false;
    }
    return true;
}

bool DefaultsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.contains(key);
}

std::optional<DefaultsStore::Type> DefaultsStore::typeOf(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return it->type;
}

QStringList DefaultsStore::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.keys();
}

std::optional<DefaultsStore::Entry> DefaultsStore::entry(const QString &key, Type type) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend() || it->type != type)
        return std::nullopt;
    return *it;
}

std::optional<bool> DefaultsStore::boolValue(const QString &key) const
{
    if (const auto e = entry(key, Type::Bool))
        return e->value.toBool();
    return std::nullopt;
}

std::optional<qint64> DefaultsStore::int64Value(const QString &key) const
{
    if (const auto e = entry(key, Type::Int))
        return e->value.toInteger();
    return std::nullopt;
}

std::optional<int> DefaultsStore::intValue(const QString &key) const
{
    const std::optional<qint64> value = int64Value(key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

std::optional<double> DefaultsStore::doubleValue(const QString &key) const
{
    if (const auto e = entry(key, Type::Double))
        return e->value.toDouble();
    return std::nullopt;
}

std::optional<QString> DefaultsStore::stringValue(const QString &key) const
{
    if (const auto e = entry(key, Type::String))
        return e->value.toString();
    return std::nullopt;
}

std::optional<QStringList> DefaultsStore::stringListValue(const QString &key) const
{
    const auto e = entry(key, Type::StringList);
    if (!e)
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &v : e->value.toArray())
        list.append(v.toString());
    return list;
}

std::optional<QDateTime> DefaultsStore::dateValue(const QString &key) const
{
    if (const auto e = entry(key, Type::Date))
        return QDateTime::fromString(e->value.toString(), Qt::ISODateWithMs).toUTC();
    return std::nullopt;
}

bool DefaultsStore::put(const QString &key, Type type, const QJsonValue &value)
{
    QMutexLocker lock(&m_mutex);
    m_entries.insert(key, Entry{type, value});
    m_unread.remove(key);
    return writeLocked();
}

bool DefaultsStore::setBool(const QString &key, bool value)
{
    return put(key, Type::Bool, value);
}

bool DefaultsStore::setInt(const QString &key, qint64 value)
{
    return put(key, Type::Int, value);
}

bool DefaultsStore::setDouble(const QString &key, double value)
{
    if (!std::isfinite(value)) {
        QMutexLocker lock(&m_mutex);
        m_lastError = QStringLiteral("a non-finite number cannot be stored");
        return false;
    }
    return put(key, Type::Double, value);
}

bool DefaultsStore::setString(const QString &key, const QString &value)
{
    return put(key, Type::String, value);
}

bool DefaultsStore::setStringList(const QString &key, const QStringList &value)
{
    return put(key, Type::StringList, QJsonArray::fromStringList(value));
}

bool DefaultsStore::setDate(const QString &key, const QDateTime &value)
{
    if (!value.isValid())
        return remove(key);
    return put(key, Type::Date, value.toUTC().toString(Qt::ISODateWithMs));
}

bool DefaultsStore::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const bool unread = m_unread.contains(key);
    m_unread.remove(key);
    if (!m_entries.remove(key) && !unread)
        return true;
    return writeLocked();
}

QString DefaultsStore::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}
