#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QDateTime>
#include <QUuid>

#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// An action item of the meeting's flat lists.
struct ActionItem {
    // Never stored: every read gives the part a fresh identifier.
    QUuid id = QUuid::createUuid();
    QString description;
    std::optional<QString> owner;
    std::optional<QDateTime> dueDate;
    std::optional<QString> status;

    bool operator==(const ActionItem &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<ActionItem> fromJson(const JsonField &value);
};

size_t qHash(const ActionItem &value, size_t seed = 0);
