#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// One recognised stretch of speech, timed in seconds from the start of the
// meeting's recording.
struct TranscriptSegment {
    QUuid id = QUuid::createUuid();
    double startTime = 0;
    double endTime = 0;
    // A track label, a generic "Speaker N", "You" or a person's name.
    std::optional<QString> speaker;
    // The stored speaker profile attributed to this segment's speaker.
    std::optional<QString> speakerProfileId;
    QString text;
    // Members this version does not know, written back as they were read.
    QJsonObject unknownFields;

    bool operator==(const TranscriptSegment &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<TranscriptSegment> fromJson(const JsonField &value);
};

size_t qHash(const TranscriptSegment &segment, size_t seed = 0);
