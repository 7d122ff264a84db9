#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include "model/DamagedText.h"
#include "platform/JsonField.h"
#include "platform/JsonMemberIndex.h"
#include "platform/Result.h"

#include <optional>
#include <array>
#include <type_traits>

// Strict reading of one stored record from its JSON object. Each accessor
// reads one key; the first key that is unreadable records the reason and
// every later accessor returns a placeholder, so a reader reads all fields
// in order and then asks finish() for the record or the first failure.
//
// "Missing" covers both an absent key and null. Keys not asked for are
// ignored. Required accessors fail on missing; optional ones return none;
// the *Or accessors return the given default.
class JsonRecordReader
{
public:
    JsonRecordReader(const JsonField &value, const char *recordName);
    // The index points into the reader itself.
    JsonRecordReader(const JsonRecordReader &) = delete;
    JsonRecordReader &operator=(const JsonRecordReader &) = delete;

    // While one lives on a thread, readers there read damaged text (bad bytes
    // shown as U+FFFD) as far as what is left of it tells: a key, a state's
    // name, a date or an id that is one value apart from the damage reads
    // as that value (DamagedText::mended). For a record found damaged only.
    class Mending
    {
    public:
        Mending();
        ~Mending();
        Mending(const Mending &) = delete;
        Mending &operator=(const Mending &) = delete;

    private:
        bool m_outer;
    };
    static bool mending();

    // The member of the record that a reader's failure names ("Meeting.endedAt
    // is not ..." names "endedAt"); empty for a failure of the record itself.
    static QString failedMember(const QString &error);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void fail(const QString &reason);

    QString string(QLatin1StringView key);
    std::optional<QString> optionalString(QLatin1StringView key);
    QString stringOr(QLatin1StringView key, const QString &fallback);

    // Finite numbers only; JSON text such as 1e999 is unreadable.
    double number(QLatin1StringView key);

    // Whole numbers within the type's range; 3.0 reads as 3, 3.5 does not.
    qint64 integer(QLatin1StringView key);
    std::optional<qint64> optionalInteger(QLatin1StringView key);

    // The same within the range of int.
    int intValue(QLatin1StringView key);
    std::optional<int> optionalInt(QLatin1StringView key);

    bool booleanOr(QLatin1StringView key, bool fallback);

    // The 8-4-4-4-12 textual form, in either case.
    QUuid uuid(QLatin1StringView key);

    QDateTime date(QLatin1StringView key);
    std::optional<QDateTime> optionalDate(QLatin1StringView key);

    std::optional<QUrl> optionalUrl(QLatin1StringView key);

    // Enumerations stored as their exact string value.
    template <typename E>
    E enumOr(QLatin1StringView key, E fallback, std::optional<E> (*fromString)(QStringView))
    {
        const JsonField v = lookup(key);
        if (isMissing(v))
            return fallback;
        if (v.isString()) {
            if (const std::optional<E> e = fromString(v.toString()))
                return *e;
            if (const std::optional<E> e = mended(v, fromString))
                return *e;
        }
        failKey(key, "is not a known value");
        return fallback;
    }

    template <typename E>
    E enumValue(QLatin1StringView key, std::optional<E> (*fromString)(QStringView))
    {
        if (isMissing(lookup(key))) {
            failKey(key, "is missing");
            return E{};
        }
        return enumOr(key, E{}, fromString);
    }

    // Lists of strings or of records (a record type reads with T::fromJson).
    template <typename T>
    QList<T> list(QLatin1StringView key)
    {
        const JsonField v = lookup(key);
        if (isMissing(v)) {
            failKey(key, "is missing");
            return {};
        }
        return readList<T>(key, v);
    }

    template <typename T>
    std::optional<QList<T>> optionalList(QLatin1StringView key)
    {
        const JsonField v = lookup(key);
        if (isMissing(v))
            return std::nullopt;
        QList<T> result = readList<T>(key, v);
        if (!ok())
            return std::nullopt;
        return result;
    }

    template <typename T>
    QList<T> listOr(QLatin1StringView key)
    {
        return optionalList<T>(key).value_or(QList<T>());
    }

    template <typename T>
    std::optional<T> optionalRecord(QLatin1StringView key)
    {
        const JsonField v = lookup(key);
        if (isMissing(v) || !ok())
            return std::nullopt;
        Result<T> r = T::fromJson(v);
        if (!r.ok()) {
            failKey(key, r.error());
            return std::nullopt;
        }
        return std::move(r).value();
    }

    // The raw value, for keys with a rule of their own.
    JsonField raw(QLatin1StringView key) const { return lookup(key); }

    // The members of the object that no accessor asked for (a newer
    // version's fields, a hand edit), so that a save writes them back. Read
    // after every other field. Costs one count unless there are some.
    QJsonObject unknownFields() const;

    template <typename T>
    Result<T> finish(T &&record) const
    {
        if (!ok())
            return Failure{m_error};
        return Result<T>(std::forward<T>(record));
    }

    static bool isMissing(const JsonField &v) { return v.isUndefined() || v.isNull(); }

private:
    JsonField lookup(QLatin1StringView key) const;
    // The member whose damaged key is `key` apart from the damage, while mending.
    JsonField mendedKey(QLatin1StringView key) const;
    template <typename Read>
    static auto mended(const JsonField &v, Read read) -> decltype(read(QStringView()))
    {
        if (!mending() || !v.isString())
            return {};
        return DamagedText::mended(v.toString(), read);
    }
    QLatin1StringView asked(size_t i) const { return QLatin1StringView(m_askedKeys[i], m_askedSizes[i]); }
    void failKey(QLatin1StringView key, const QString &why);
    void failKey(QLatin1StringView key, const char *why) { failKey(key, QString::fromLatin1(why)); }

    template <typename T>
    QList<T> readList(QLatin1StringView key, const JsonField &v)
    {
        if (!ok())
            return {};
        if (!v.isArray()) {
            failKey(key, "is not a list");
            return {};
        }
        const QList<JsonField> elements = v.elements();
        QList<T> result;
        result.reserve(elements.size());
        for (const JsonField &element : elements) {
            if constexpr (std::is_same_v<T, QString>) {
                if (!element.isString()) {
                    failKey(key, "holds an element that is not text");
                    return {};
                }
                result.append(element.toString());
            } else {
                Result<T> r = T::fromJson(element);
                if (!r.ok()) {
                    failKey(key, r.error());
                    return {};
                }
                result.append(std::move(r).value());
            }
        }
        return result;
    }

    JsonField m_object;
    JsonMemberIndex m_members;
    const char *m_recordName;
    QString m_error;
    // The keys asked for so far (in place: a reader lives for one record)
    // and how many of them the object holds.
    // Left uninitialised: a reader is made for every record and segment.
    static constexpr size_t kMaxKeys = 64;
    mutable std::array<const char *, kMaxKeys> m_askedKeys;
    mutable std::array<qsizetype, kMaxKeys> m_askedSizes;
    mutable size_t m_askedCount = 0;
    mutable qsizetype m_present = 0;
    // Damaged keys read as the keys they stand for: not unknown fields.
    mutable QStringList m_mendedKeys;
};
