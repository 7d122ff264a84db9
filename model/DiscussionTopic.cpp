#include "model/DiscussionTopic.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject DiscussionTopic::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void DiscussionTopic::writeJson(JsonRecordWriter &w) const
{
    w.string("title"_L1, title);
    w.list("points"_L1, points);
}

Result<DiscussionTopic> DiscussionTopic::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "DiscussionTopic");
    DiscussionTopic t{
        .title = r.string("title"_L1),
        .points = r.list<TopicPoint>("points"_L1),
    };
    return r.finish(std::move(t));
}

size_t qHash(const DiscussionTopic &t, size_t seed)
{
    return (HashFeed(seed) << t.id << t.title << t.points).result();
}
