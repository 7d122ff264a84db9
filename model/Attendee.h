#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// An invitee of the calendar event a meeting recorded.
struct Attendee {
    QString name;
    std::optional<QString> email;

    bool operator==(const Attendee &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<Attendee> fromJson(const JsonField &value);
};

size_t qHash(const Attendee &value, size_t seed = 0);
