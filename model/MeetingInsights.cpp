#include "model/MeetingInsights.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject MeetingInsights::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void MeetingInsights::writeJson(JsonRecordWriter &w) const
{
    w.optionalString("summary"_L1, summary);
    w.optionalList("discussionTopics"_L1, discussionTopics);
    w.optionalList("nextSteps"_L1, nextSteps);
    w.optionalList("decisions"_L1, decisions);
    w.optionalList("actionItems"_L1, actionItems);
    w.optionalList("topics"_L1, topics);
    w.optionalList("openQuestions"_L1, openQuestions);
}

Result<MeetingInsights> MeetingInsights::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "MeetingInsights");
    MeetingInsights i{
        .summary = r.optionalString("summary"_L1),
        .discussionTopics = r.optionalList<DiscussionTopic>("discussionTopics"_L1),
        .nextSteps = r.optionalList<NextStep>("nextSteps"_L1),
        .decisions = r.optionalList<QString>("decisions"_L1),
        .actionItems = r.optionalList<ActionItem>("actionItems"_L1),
        .topics = r.optionalList<QString>("topics"_L1),
        .openQuestions = r.optionalList<QString>("openQuestions"_L1),
    };
    return r.finish(std::move(i));
}

size_t qHash(const MeetingInsights &i, size_t seed)
{
    return (HashFeed(seed) << i.summary << i.discussionTopics << i.nextSteps << i.decisions << i.actionItems
                           << i.topics << i.openQuestions)
        .result();
}
