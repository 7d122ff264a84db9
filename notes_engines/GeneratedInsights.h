#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "platform/GenerationSchema.h"
#include "platform/Result.h"

// The meeting's notes as the on-device model fills them in (the single pass
// and the synthesis). Each record offers the schema it is generated from,
// construction from the generated content and conversion back to it; an
// absent optional field is left out of the content.

struct GeneratedSubPoint {
    QString text;

    static GenerationSchema schema();
    static Result<GeneratedSubPoint> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const GeneratedSubPoint &) const = default;
};

struct GeneratedPoint {
    QString text;
    std::optional<QString> type;
    std::optional<QList<GeneratedSubPoint>> subPoints;

    static GenerationSchema schema();
    static Result<GeneratedPoint> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const GeneratedPoint &) const = default;
};

struct GeneratedTopic {
    QString title;
    QList<GeneratedPoint> points;

    static GenerationSchema schema();
    static Result<GeneratedTopic> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const GeneratedTopic &) const = default;
};

struct GeneratedStep {
    QString description;
    std::optional<QString> owner;
    std::optional<QString> deadline;

    static GenerationSchema schema();
    static Result<GeneratedStep> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const GeneratedStep &) const = default;
};

struct GeneratedInsights {
    QString summary;
    QList<GeneratedTopic> discussionTopics;
    QList<GeneratedStep> nextSteps;

    static GenerationSchema schema();
    static Result<GeneratedInsights> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const GeneratedInsights &) const = default;
};
