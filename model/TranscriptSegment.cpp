#include "model/TranscriptSegment.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject TranscriptSegment::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void TranscriptSegment::writeJson(JsonRecordWriter &w) const
{
    // In key order, the order of the file: the text then stays where it is written.
    w.number("endTime"_L1, endTime);
    w.uuid("id"_L1, id);
    w.optionalString("speaker"_L1, speaker);
    w.optionalString("speakerProfileId"_L1, speakerProfileId);
    w.number("startTime"_L1, startTime);
    w.string("text"_L1, text);
    w.unknownFields(unknownFields);
}

Result<TranscriptSegment> TranscriptSegment::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "TranscriptSegment");
    TranscriptSegment s{
        .id = r.uuid("id"_L1),
        .startTime = r.number("startTime"_L1),
        .endTime = r.number("endTime"_L1),
        .speaker = r.optionalString("speaker"_L1),
        .speakerProfileId = r.optionalString("speakerProfileId"_L1),
        .text = r.string("text"_L1),
        .unknownFields = r.unknownFields(),
    };
    return r.finish(std::move(s));
}

size_t qHash(const TranscriptSegment &s, size_t seed)
{
    return (HashFeed(seed) << s.id << s.startTime << s.endTime << s.speaker << s.speakerProfileId << s.text).result();
}
