#include "model/TopicPoint.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject TopicPoint::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void TopicPoint::writeJson(JsonRecordWriter &w) const
{
    w.string("text"_L1, text);
    w.optionalString("type"_L1, type);
    w.optionalList("subPoints"_L1, subPoints);
}

Result<TopicPoint> TopicPoint::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "TopicPoint");
    TopicPoint p{
        .text = r.string("text"_L1),
        .type = r.optionalString("type"_L1),
        .subPoints = r.optionalList<SubPoint>("subPoints"_L1),
    };
    return r.finish(std::move(p));
}

size_t qHash(const TopicPoint &p, size_t seed)
{
    return (HashFeed(seed) << p.id << p.text << p.type << p.subPoints).result();
}
