/*
 * Converts a stored voice to and from its JSON record and checks the embedding on the way in.
 * fromJson() reports a bad member to the reader and carries on to finish(), which gives the
 * result. Members it does not know travel through unknownFields.
 */
#include "model/SpeakerProfile.h"

#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// One bad element rejects the whole list, since dropping it would shift the values after it; an
// empty list is accepted.
std::optional<QList<float>> readEmbedding(const JsonField &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QList<JsonField> elements = value.elements();
    QList<float> embedding;
    embedding.reserve(elements.size());
    for (const JsonField &element : elements) {
        if (!element.isDouble())
            return std::nullopt;
        const double number = element.toDouble();
        // Checked before the cast because a double beyond float's range has no defined conversion:
        // 1e39 is a finite double but exceeds the float maximum of about 3.4e38.
        if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<float>::max()))
            return std::nullopt;
        embedding.append(float(number));
    }
    return embedding;
}

} // namespace

QJsonObject SpeakerProfile::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void SpeakerProfile::writeJson(JsonRecordWriter &w) const
{
    w.string("id"_L1, id);
    w.string("name"_L1, name);
    w.date("createdAt"_L1, createdAt);
    w.date("updatedAt"_L1, updatedAt);
    w.integer("meetingCount"_L1, meetingCount);
    w.boolean("isLocalUser"_L1, isLocalUser);
    w.optionalString("attendeeEmail"_L1, attendeeEmail);
    w.numbers("embedding"_L1, embedding);
    w.unknownFields(unknownFields);
}

Result<SpeakerProfile> SpeakerProfile::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "SpeakerProfile");
    SpeakerProfile p;
    p.id = r.string("id"_L1);
    p.name = r.string("name"_L1);
    if (r.ok()) {
        if (const std::optional<QList<float>> embedding = readEmbedding(r.raw("embedding"_L1)))
            p.embedding = *embedding;
        else
            r.fail(u"SpeakerProfile.embedding is not a list of finite numbers"_s);
    }
    p.createdAt = r.date("createdAt"_L1);
    p.updatedAt = r.date("updatedAt"_L1);
    p.meetingCount = r.integer("meetingCount"_L1);
    // toBool() gives false for a missing or mistyped value, so without this test such a record
    // would pass as not the local user.
    if (r.ok() && !r.raw("isLocalUser"_L1).isBool())
        r.fail(u"SpeakerProfile.isLocalUser is missing or not true or false"_s);
    p.isLocalUser = r.raw("isLocalUser"_L1).toBool();
    p.attendeeEmail = r.optionalString("attendeeEmail"_L1);
    p.unknownFields = r.unknownFields();
    return r.finish(std::move(p));
}

bool SpeakerProfile::isUsableEmbedding(const QList<float> &embedding)
{
    // An empty list passes, as all_of() finds nothing to refuse;
    // SpeakerProfileStore::cosineSimilarity() then scores it 0.
    return std::all_of(embedding.begin(), embedding.end(), [](float v) { return std::isfinite(v); });
}

size_t qHash(const SpeakerProfile &profile, size_t seed)
{
    return qHash(profile.id, seed);
}
