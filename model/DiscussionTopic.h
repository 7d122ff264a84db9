#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include "model/TopicPoint.h"
#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// A topic discussed in the meeting, with its key points.
struct DiscussionTopic {
    // Never stored: every read gives the part a fresh identifier.
    QUuid id = QUuid::createUuid();
    QString title;
    QList<TopicPoint> points;

    bool operator==(const DiscussionTopic &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<DiscussionTopic> fromJson(const JsonField &value);
};

size_t qHash(const DiscussionTopic &value, size_t seed = 0);
