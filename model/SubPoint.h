#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// A detail under a key point of the generated notes.
struct SubPoint {
    // Never stored: every read gives the part a fresh identifier.
    QUuid id = QUuid::createUuid();
    QString text;

    bool operator==(const SubPoint &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<SubPoint> fromJson(const JsonField &value);
};

size_t qHash(const SubPoint &value, size_t seed = 0);
