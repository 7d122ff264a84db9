#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "platform/GenerationSchema.h"
#include "platform/Result.h"

// What the on-device model takes from one segment of a long transcript (and
// what a pairwise consolidation merges two of into). The engine also builds
// placeholders of its own for segments it could not analyse.

struct ChunkPoint {
    QString text;
    std::optional<QString> type;

    static GenerationSchema schema();
    static Result<ChunkPoint> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const ChunkPoint &) const = default;
};

struct ChunkAction {
    QString description;
    std::optional<QString> owner;
    std::optional<QString> deadline;

    static GenerationSchema schema();
    static Result<ChunkAction> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const ChunkAction &) const = default;
};

struct ChunkExtraction {
    QString segmentSummary;
    QList<ChunkPoint> keyPoints;
    QList<ChunkAction> actionItems;

    static GenerationSchema schema();
    static Result<ChunkExtraction> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const ChunkExtraction &) const = default;

    // Stand-in for a portion that could not be analysed: empty lists and a
    // summary "(A portion of this meeting <reason>. For complete coverage ...)".
    static ChunkExtraction placeholder(const QString &reason);
    // Recognised by its empty lists and the beginning of its summary.
    bool isPlaceholder() const;
};
