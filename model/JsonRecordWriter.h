#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include "model/JsonRecordStream.h"

#include <optional>
#include <type_traits>

// Writes one record, either into a QJsonObject (toJson()) or straight into
// the text of a library file (JsonRecordStream), with the same result: the
// text of the object equals QJsonDocument's indented form of the object.
// A record type writes its fields with writeJson(JsonRecordWriter &).
//
// Optional values are left out when absent, never written as null. Whatever
// is written reads back: a number that is not finite is written as 0 and a
// date the date form cannot hold is clamped (each logged once per run), so
// one bad value never makes a whole library file unsavable. Keys come out
// sorted, as QJsonObject keeps them.
class JsonRecordWriter
{
public:
    // Builds a QJsonObject (take()).
    JsonRecordWriter() = default;
    // Writes the object's text into `stream` at `depth` (one level per
    // enclosing object), its closing brace indented by `indent` levels.
    JsonRecordWriter(JsonRecordStream &stream, int depth, int indent);

    template <typename T>
    static QJsonObject object(const T &record)
    {
        JsonRecordWriter w;
        record.writeJson(w);
        return w.take();
    }
    // The record's members named in `only` (others are not even built).
    template <typename T>
    static QJsonObject object(const T &record, const QStringList &only)
    {
        JsonRecordWriter w;
        w.m_only = &only;
        record.writeJson(w);
        return w.take();
    }

    void string(QLatin1StringView key, const QString &value);
    void optionalString(QLatin1StringView key, const std::optional<QString> &value)
    {
        if (value)
            string(key, *value);
    }

    void number(QLatin1StringView key, double value);
    void integer(QLatin1StringView key, qint64 value);
    void optionalInteger(QLatin1StringView key, const std::optional<qint64> &value)
    {
        if (value)
            integer(key, *value);
    }
    void boolean(QLatin1StringView key, bool value);
    // A list of numbers, each written as number() writes it.
    void numbers(QLatin1StringView key, const QList<float> &values);

    // Upper-case 8-4-4-4-12 form.
    void uuid(QLatin1StringView key, const QUuid &value);
    void date(QLatin1StringView key, const QDateTime &value);
    void optionalDate(QLatin1StringView key, const std::optional<QDateTime> &value)
    {
        if (value)
            date(key, *value);
    }
    void optionalUrl(QLatin1StringView key, const std::optional<QUrl> &value)
    {
        if (value)
            string(key, value->toString(QUrl::FullyEncoded));
    }

    template <typename E>
    void enumValue(QLatin1StringView key, E value)
    {
        string(key, toString(value));
    }

    template <typename T>
    void list(QLatin1StringView key, const QList<T> &values)
    {
        if (skips(key))
            return;
        if (m_stream) {
            std::string &text = member(key);
            JsonRecordStream::beginList(text);
            for (const T &value : values) {
                JsonRecordStream::beginElement(text, m_indent + 2);
                if constexpr (std::is_same_v<T, QString>)
                    JsonRecordStream::appendQuoted(text, value);
                else
                    writeChild(value, m_indent + 2);
                JsonRecordStream::endElement(text, &value == &values.back());
            }
            JsonRecordStream::endList(text, m_indent + 1);
            return;
        }
        QJsonArray array;
        for (const T &value : values) {
            if constexpr (std::is_same_v<T, QString>)
                array.append(value);
            else
                array.append(value.toJson());
        }
        m_object.insert(key, array);
    }
    template <typename T>
    void optionalList(QLatin1StringView key, const std::optional<QList<T>> &values)
    {
        if (values)
            list(key, *values);
    }

    template <typename T>
    void optionalRecord(QLatin1StringView key, const std::optional<T> &value)
    {
        if (!value || skips(key))
            return;
        if (m_stream) {
            member(key);
            writeChild(*value, m_indent + 1);
        } else {
            m_object.insert(key, value->toJson());
        }
    }

    // Members the record keeps without knowing them, as they were read.
    void unknownFields(const QJsonObject &fields);

    QJsonObject take() { return std::move(m_object); }

    // Ends a streamed object, its members sorted.
    void finish();

    // The date text written for `value`, clamped into what the reader takes.
    static QString dateText(const QDateTime &value);
    // The number written for `value`: itself when finite, else 0.
    static double finiteNumber(double value);

private:
    bool skips(QLatin1StringView key) const { return m_only && !m_only->contains(key); }
    bool skips(const QString &key) const { return m_only && !m_only->contains(key); }

    // Starts the streamed member `key`; the text its value goes into.
    std::string &member(QLatin1StringView key);
    std::string &member(const QString &key);
    // Notes a member starting here, under `key` (UTF-8).
    void addMember(std::string_view key);

    template <typename T>
    void writeChild(const T &record, int indent)
    {
        JsonRecordWriter child(*m_stream, m_depth + 1, indent);
        record.writeJson(child);
        child.finish();
    }

    QJsonObject m_object;
    const QStringList *m_only = nullptr; // the members to build; all when null
    JsonRecordStream *m_stream = nullptr;
    // The members of the object being streamed, and where its first one starts.
    JsonRecordStream::Level *m_level = nullptr;
    size_t m_start = 0;
    int m_depth = 0;
    int m_indent = 0;
};

template <typename T>
bool JsonRecordStream::writeArray(const QList<T> &records, QIODevice &out)
{
    JsonRecordStream stream(out);
    beginList(stream.m_buffer);
    for (const T &record : records) {
        beginElement(stream.m_buffer, 1);
        JsonRecordWriter writer(stream, 1, 1);
        record.writeJson(writer);
        writer.finish();
        endElement(stream.m_buffer, &record == &records.back());
        if (!stream.flush(1 << 20))
            return false;
    }
    stream.m_buffer += "]\n";
    return stream.flush(0);
}
