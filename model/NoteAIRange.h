#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "model/AISection.h"
#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// A run of consecutive lines of a meeting's notes that the AI wrote. Lines
// are counted from 0 in the notes split at line breaks; endLine is one past
// the run's last line, so lines 2, 3 and 4 are the range 2 to 5.
struct NoteAIRange {
    int startLine = 0;
    int endLine = 0;
    AISection section = AISection::summary;

    bool operator==(const NoteAIRange &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<NoteAIRange> fromJson(const JsonField &value);
};

size_t qHash(const NoteAIRange &value, size_t seed = 0);
