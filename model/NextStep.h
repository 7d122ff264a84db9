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

// A consolidated follow-up of the meeting.
struct NextStep {
    // Never stored: every read gives the part a fresh identifier.
    QUuid id = QUuid::createUuid();
    QString description;
    std::optional<QString> owner;
    // A free-text time frame, not a date.
    std::optional<QString> deadline;
    std::optional<QString> status;

    bool operator==(const NextStep &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<NextStep> fromJson(const JsonField &value);
};

size_t qHash(const NextStep &value, size_t seed = 0);
