#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include "model/ActionItem.h"
#include "model/DiscussionTopic.h"
#include "model/NextStep.h"
#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// The structured notes a notes engine generates for a meeting. Every field
// is optional; an absent list differs from an empty one.
struct MeetingInsights {
    std::optional<QString> summary;
    std::optional<QList<DiscussionTopic>> discussionTopics;
    std::optional<QList<NextStep>> nextSteps;
    std::optional<QList<QString>> decisions;
    std::optional<QList<ActionItem>> actionItems;
    std::optional<QList<QString>> topics;
    std::optional<QList<QString>> openQuestions;

    bool operator==(const MeetingInsights &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<MeetingInsights> fromJson(const JsonField &value);
};

size_t qHash(const MeetingInsights &value, size_t seed = 0);
