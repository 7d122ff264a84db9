#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include "model/SubPoint.h"
#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// A key point under a discussion topic.
struct TopicPoint {
    // Never stored: every read gives the part a fresh identifier.
    QUuid id = QUuid::createUuid();
    QString text;
    // Any category text (the engines ask for "decision", "action", "concern"
    // or "info"); carried unchanged.
    std::optional<QString> type;
    // None and an empty list are distinct.
    std::optional<QList<SubPoint>> subPoints;

    bool operator==(const TopicPoint &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<TopicPoint> fromJson(const JsonField &value);
};

size_t qHash(const TopicPoint &value, size_t seed = 0);
