#include "model/DiarizationHint.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject DiarizationHint::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void DiarizationHint::writeJson(JsonRecordWriter &w) const
{
    if (numSpeakers)
        w.integer("numSpeakers"_L1, *numSpeakers);
}

Result<DiarizationHint> DiarizationHint::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "DiarizationHint");
    DiarizationHint h{.numSpeakers = r.optionalInt("numSpeakers"_L1)};
    return r.finish(std::move(h));
}

size_t qHash(const DiarizationHint &h, size_t seed)
{
    return (HashFeed(seed) << h.numSpeakers).result();
}
