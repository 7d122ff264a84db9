#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "platform/GenerationSchema.h"
#include "platform/Result.h"

// The on-device model's answer to a speaker-name request.

struct GeneratedSpeakerName {
    QString label;
    QString name;

    static GenerationSchema schema();
    static Result<GeneratedSpeakerName> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const GeneratedSpeakerName &) const = default;
};

struct GeneratedSpeakerMapping {
    QList<GeneratedSpeakerName> mappings;

    static GenerationSchema schema();
    static Result<GeneratedSpeakerMapping> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const GeneratedSpeakerMapping &) const = default;
};
