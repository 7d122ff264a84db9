#include "model/MeetingFolder.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject MeetingFolder::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void MeetingFolder::writeJson(JsonRecordWriter &w) const
{
    w.string("id"_L1, id);
    w.string("name"_L1, name);
    w.integer("colorIndex"_L1, colorIndex);
    w.string("icon"_L1, icon);
    w.optionalString("parentId"_L1, parentId);
    w.unknownFields(unknownFields);
}

Result<MeetingFolder> MeetingFolder::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "MeetingFolder");
    MeetingFolder f{
        .id = r.string("id"_L1),
        .name = r.string("name"_L1),
        .colorIndex = r.intValue("colorIndex"_L1),
        .icon = r.string("icon"_L1),
        .parentId = r.optionalString("parentId"_L1),
        .unknownFields = r.unknownFields(),
    };
    return r.finish(std::move(f));
}

const QList<MeetingFolder> &MeetingFolder::defaults()
{
    static const QList<MeetingFolder> folders{
        {.id = u"eng-weekly"_s, .name = u"Eng/Weekly"_s, .colorIndex = 0},
        {.id = u"one-on-ones"_s, .name = u"1:1s"_s, .colorIndex = 1},
        {.id = u"customers"_s, .name = u"Customers"_s, .colorIndex = 2},
        {.id = u"hiring"_s, .name = u"Hiring"_s, .colorIndex = 3},
        {.id = u"personal"_s, .name = u"Personal"_s, .colorIndex = 4},
    };
    return folders;
}

size_t qHash(const MeetingFolder &f, size_t seed)
{
    return (HashFeed(seed) << f.id << f.name << f.colorIndex << f.icon << f.parentId).result();
}
