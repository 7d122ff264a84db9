#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "platform/JsonField.h"
#include "platform/Result.h"

class JsonRecordWriter;

// One identified speaker of a meeting.
struct MeetingSpeakerInfo {
    // The matched stored speaker profile's identifier.
    QString id;
    QString name;
    double talkTimeSeconds = 0;
    // Position in the six-colour speaker palette; readers take it modulo six.
    qint64 colorIndex = 0;

    bool operator==(const MeetingSpeakerInfo &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<MeetingSpeakerInfo> fromJson(const JsonField &value);

    // Largest talk time first; equal talk times keep their order.
    static void sortByTalkTimeDescending(QList<MeetingSpeakerInfo> &speakers);
};

size_t qHash(const MeetingSpeakerInfo &info, size_t seed = 0);
