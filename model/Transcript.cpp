#include "model/Transcript.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

#include <cmath>

using namespace Qt::StringLiterals;

QString Transcript::timestamp(double seconds)
{
    // Stored times are finite and not negative; anything else shows as 00:00
    // rather than as a malformed stamp.
    constexpr double kLimit = 9.2e18;
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::min(seconds, kLimit)) : 0;
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

QString Transcript::transcriptText() const
{
    QString out;
    for (const TranscriptSegment &s : segments) {
        if (&s != &segments.front())
            out += u'\n';
        out += u'[' + timestamp(s.startTime) + "] "_L1 + s.speaker.value_or(u"Unknown"_s) + ": "_L1 + s.text;
    }
    return out;
}

QString Transcript::plainText() const
{
    QString out;
    for (const TranscriptSegment &s : segments) {
        if (&s != &segments.front())
            out += u' ';
        out += s.text;
    }
    return out;
}

QJsonObject Transcript::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void Transcript::writeJson(JsonRecordWriter &w) const
{
    w.list("segments"_L1, segments);
    w.unknownFields(unknownFields);
}

Result<Transcript> Transcript::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "Transcript");
    Transcript t{.segments = r.list<TranscriptSegment>("segments"_L1)};
    t.unknownFields = r.unknownFields();
    return r.finish(std::move(t));
}

size_t qHash(const Transcript &t, size_t seed)
{
    return (HashFeed(seed) << t.segments).result();
}
