#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

#include "platform/Result.h"

// Strict decoding of JSON bytes into records. Every record type reads dates
// with ISO8601::parse (whole seconds and a zone, no fraction), so the library
// files and the notes engines' replies read dates alike.
class JsonDecoder
{
public:
    // The bytes as one record of type T (read with T::fromJson).
    template <typename T>
    Result<T> decode(const QByteArray &bytes) const
    {
        Result<QJsonDocument> doc = parse(bytes);
        if (!doc.ok())
            return Failure{doc.error()};
        return T::fromJson(doc->isArray() ? QJsonValue(doc->array()) : QJsonValue(doc->object()));
    }

    // The bytes as an array of T, failing when any element fails.
    template <typename T>
    Result<QList<T>> decodeArray(const QByteArray &bytes) const
    {
        Result<QJsonDocument> doc = parse(bytes);
        if (!doc.ok())
            return Failure{doc.error()};
        if (!doc->isArray())
            return Failure{QStringLiteral("the top level is not an array")};
        const QJsonArray array = doc->array();
        QList<T> records;
        records.reserve(array.size());
        for (const QJsonValue element : array) {
            Result<T> r = T::fromJson(element);
            if (!r.ok())
                return Failure{r.error()};
            records.append(std::move(r).value());
        }
        return records;
    }

    static Result<QJsonDocument> parse(const QByteArray &bytes);
};

// The one decoder shared by the library loads and the notes engines.
const JsonDecoder &sharedISO8601Decoder();
