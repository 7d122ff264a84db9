#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// The typed user-defaults store: small preferences kept in one JSON file under
// $XDG_CONFIG_HOME/Brevicanto/. Every value remembers the type it was stored
// with, so a getter asking for another type gets nullopt and the caller falls
// back to its default (text under a boolean key does not read as a boolean).
//
// Each setter writes the whole file at once through a temporary file that then
// replaces it, so a crash never leaves half a file. A file that exists but
// cannot be decoded is copied aside as "<name>.corrupt-<time>" before anything is
// written over it. All members are safe to call from any thread.
class DefaultsStore {
public:
    enum class Type { Bool, Int, Double, String, StringList, Date };

    // A store on the given file; the file need not exist yet.
    explicit DefaultsStore(QString filePath);

    DefaultsStore(const DefaultsStore &) = delete;
    DefaultsStore &operator=(const DefaultsStore &) = delete;

    // The application's store at defaultFilePath(), made on first use.
    static DefaultsStore &shared();
    // "$XDG_CONFIG_HOME/Brevicanto/defaults.json".
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    std::optional<Type> typeOf(const QString &key) const;
    QStringList keys() const;

    // Each getter gives nullopt when the key is absent or holds another type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> int64Value(const QString &key) const;
    // As int64Value, and nullopt as well when the value does not fit an int.
    std::optional<int> intValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;
    // Dates keep millisecond precision and come back in UTC.
    std::optional<QDateTime> dateValue(const QString &key) const;

    // Setters and remove() return false when the file could not be written; the
    // value is then held in memory for this run only (see lastError()).
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    // NaN and infinities are refused (JSON has no form for them).
    bool setDouble(const QString &key, double value);
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    // An invalid date removes the key.
    bool setDate(const QString &key, const QDateTime &value);
    bool remove(const QString &key);

    QString lastError() const;

private:
    struct Entry {
        Type type;
        QJsonValue value;
    };

    std::optional<Entry> entry(const QString &key, Type type) const;
    bool put(const QString &key, Type type, const QJsonValue &value);
    void load();
    bool writeLocked();

    const QString m_filePath;
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    // Stored items this version cannot read (a type it does not know, a
    // value that does not fit its type), written back as they were until
    // their key is set or removed.
    QJsonObject m_unread;
    QString m_lastError;
};
