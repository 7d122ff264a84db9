#pragma once

#include <QList>

#include "model/TranscriptSegment.h"
#include "platform/JsonField.h"

class JsonRecordWriter;

// The batch transcript of a meeting: its segments in reading order. Texts
// derived from it follow that order and never sort.
struct Transcript {
    QList<TranscriptSegment> segments;
    // Members this version does not know, written back as they were read.
    QJsonObject unknownFields;

    bool operator==(const Transcript &) const = default;

    // One "[mm:ss] Speaker: text" line per segment, joined by line feeds.
    // Minutes are not folded into hours; a missing speaker is "Unknown".
    QString transcriptText() const;
    // The segment texts joined by single spaces, untrimmed.
    QString plainText() const;

    // "mm:ss" for a start time, fraction dropped: 59.9 gives "00:59", 6000 "100:00".
    static QString timestamp(double seconds);

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<Transcript> fromJson(const JsonField &value);
};

size_t qHash(const Transcript &transcript, size_t seed = 0);
