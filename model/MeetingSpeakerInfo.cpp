#include "model/MeetingSpeakerInfo.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QJsonObject MeetingSpeakerInfo::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void MeetingSpeakerInfo::writeJson(JsonRecordWriter &w) const
{
    w.string("id"_L1, id);
    w.string("name"_L1, name);
    w.number("talkTimeSeconds"_L1, talkTimeSeconds);
    w.integer("colorIndex"_L1, colorIndex);
}

Result<MeetingSpeakerInfo> MeetingSpeakerInfo::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "MeetingSpeakerInfo");
    MeetingSpeakerInfo info{
        .id = r.string("id"_L1),
        .name = r.string("name"_L1),
        .talkTimeSeconds = r.number("talkTimeSeconds"_L1),
        .colorIndex = r.integer("colorIndex"_L1),
    };
    return r.finish(std::move(info));
}

void MeetingSpeakerInfo::sortByTalkTimeDescending(QList<MeetingSpeakerInfo> &speakers)
{
    std::stable_sort(speakers.begin(), speakers.end(), [](const MeetingSpeakerInfo &a, const MeetingSpeakerInfo &b) {
        return a.talkTimeSeconds > b.talkTimeSeconds;
    });
}

size_t qHash(const MeetingSpeakerInfo &info, size_t seed)
{
    return (HashFeed(seed) << info.id << info.name << info.talkTimeSeconds << info.colorIndex).result();
}
