/*
 * Reads, writes and hashes a detail of the notes, whose JSON record has the single key "text".
 */
#include "model/SubPoint.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject SubPoint::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void SubPoint::writeJson(JsonRecordWriter &w) const
{
    w.string("text"_L1, text);
}

Result<SubPoint> SubPoint::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "SubPoint");
    SubPoint p{.text = r.string("text"_L1)};
    return r.finish(std::move(p));
}

size_t qHash(const SubPoint &p, size_t seed)
{
    // The id is fed too, as equality compares it, so reading a record again gives an unequal
    // SubPoint.
    return (HashFeed(seed) << p.id << p.text).result();
}
