#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// The speaker count the user asked for the next diarization; without a
// number the diarization engine decides.
struct DiarizationHint {
    std::optional<int> numSpeakers;

    bool operator==(const DiarizationHint &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<DiarizationHint> fromJson(const JsonField &value);
};

size_t qHash(const DiarizationHint &value, size_t seed = 0);
