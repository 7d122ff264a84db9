#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// A voice met before: the name it is shown with, the embedding that
// recognises it and some bookkeeping. Stored in "speakers.json".
//
// Unlike the other records, a profile is identified by its `id` alone:
// equality and hashing look at nothing else.
struct SpeakerProfile {
    // Upper-case UUID text for profiles this program makes.
    QString id;
    QString name;
    // Always finite values; see isUsableEmbedding().
    QList<float> embedding;
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 meetingCount = 1;
    // The profile of the computer's own user; only a stored value sets it.
    bool isLocalUser = false;
    // The calendar invitee this voice belongs to.
    std::optional<QString> attendeeEmail;
    // Members this version does not know, written back as they were read.
    QJsonObject unknownFields;

    bool operator==(const SpeakerProfile &other) const { return id == other.id; }

    // Every key but "attendeeEmail" is required; an embedding holding a value
    // that is not a finite 32-bit float makes the profile unreadable.
    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<SpeakerProfile> fromJson(const JsonField &value);

    // Whether an embedding may enter a profile: every value finite. NaN or an
    // infinity would make the profile unmatchable and the file unwritable.
    static bool isUsableEmbedding(const QList<float> &embedding);
};

size_t qHash(const SpeakerProfile &profile, size_t seed = 0);
