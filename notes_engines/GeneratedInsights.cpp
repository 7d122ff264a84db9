#include "notes_engines/GeneratedInsights.h"

#include "model/JsonRecordReader.h"
#include "notes_engines/GeneratedContent.h"
#include "notes_engines/GeneratedRecordBounds.h"

using namespace Qt::StringLiterals;
namespace Bounds = GeneratedRecordBounds;
using S = GenerationSchema;

GenerationSchema GeneratedSubPoint::schema()
{
    return S::object({S::required(u"text"_s, S::text(Bounds::kSubPointText))});
}

Result<GeneratedSubPoint> GeneratedSubPoint::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "GeneratedSubPoint");
    GeneratedSubPoint p{.text = r.string("text"_L1)};
    return r.finish(std::move(p));
}

QJsonObject GeneratedSubPoint::toJson() const
{
    return {{u"text"_s, text}};
}

GenerationSchema GeneratedPoint::schema()
{
    return S::object({
        S::required(u"text"_s, S::text(Bounds::kPointText, u"The point itself \u2014 be specific, capture what was actually said"_s)),
        S::optional(u"type"_s, S::text(Bounds::kCategory, u"Optional category: decision, action, concern, or info"_s)),
        S::optional(u"subPoints"_s, S::list(GeneratedSubPoint::schema(), Bounds::kSubPointsPerPoint,
                                            u"Optional sub-bullets for additional detail or context"_s)),
    });
}

Result<GeneratedPoint> GeneratedPoint::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "GeneratedPoint");
    GeneratedPoint p{.text = r.string("text"_L1),
                     .type = r.optionalString("type"_L1),
                     .subPoints = r.optionalList<GeneratedSubPoint>("subPoints"_L1)};
    return r.finish(std::move(p));
}

QJsonObject GeneratedPoint::toJson() const
{
    QJsonObject object{{u"text"_s, text}};
    GeneratedContent::insertPresent(object, u"type"_s, type);
    if (subPoints)
        object.insert(u"subPoints"_s, GeneratedContent::array(*subPoints));
    return object;
}

GenerationSchema GeneratedTopic::schema()
{
    return S::object({
        S::required(u"title"_s, S::text(Bounds::kTitle, u"Concise, descriptive title for this topic"_s)),
        S::required(u"points"_s, S::list(GeneratedPoint::schema(), Bounds::kPointsPerTopic,
                                         u"Key points discussed under this topic \u2014 decisions, action items, concerns, or important details"_s)),
    });
}

Result<GeneratedTopic> GeneratedTopic::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "GeneratedTopic");
    GeneratedTopic t{.title = r.string("title"_L1), .points = r.list<GeneratedPoint>("points"_L1)};
    return r.finish(std::move(t));
}

QJsonObject GeneratedTopic::toJson() const
{
    return {{u"title"_s, title}, {u"points"_s, GeneratedContent::array(points)}};
}

GenerationSchema GeneratedStep::schema()
{
    return S::object({
        S::required(u"description"_s, S::text(Bounds::kDescription, u"What needs to be done"_s)),
        S::optional(u"owner"_s,
                    S::text(Bounds::kOwner,
                            u"Person responsible, only when their name is clearly attributable from the transcript. Omit entirely otherwise \u2014 do NOT write 'Unknown', 'Not mentioned', 'TBD', 'Team', or any placeholder."_s)),
        S::optional(u"deadline"_s,
                    S::text(Bounds::kDeadline,
                            u"Concrete timeframe explicitly mentioned in the transcript, e.g. 'by Friday', 'next week', 'end of Q2'. Omit entirely if no deadline was mentioned \u2014 do NOT write 'Not mentioned', 'Immediate', 'ASAP', 'TBD', or any placeholder."_s)),
    });
}

Result<GeneratedStep> GeneratedStep::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "GeneratedStep");
    GeneratedStep s{.description = r.string("description"_L1),
                    .owner = r.optionalString("owner"_L1),
                    .deadline = r.optionalString("deadline"_L1)};
    return r.finish(std::move(s));
}

QJsonObject GeneratedStep::toJson() const
{
    QJsonObject object{{u"description"_s, description}};
    GeneratedContent::insertPresent(object, u"owner"_s, owner);
    GeneratedContent::insertPresent(object, u"deadline"_s, deadline);
    return object;
}

GenerationSchema GeneratedInsights::schema()
{
    return S::object({
        S::required(u"summary"_s, S::text(Bounds::kSummary, u"A 2-3 sentence overview of the meeting"_s)),
        S::required(u"discussionTopics"_s,
                    S::list(GeneratedTopic::schema(), Bounds::kTopics,
                            u"Major discussion topics. Each topic becomes a section with its key points."_s)),
        S::required(u"nextSteps"_s,
                    S::list(GeneratedStep::schema(), Bounds::kNextSteps,
                            u"Consolidated action items from the meeting with owner and deadline if mentioned"_s)),
    });
}

Result<GeneratedInsights> GeneratedInsights::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "GeneratedInsights");
    GeneratedInsights g{.summary = r.string("summary"_L1),
                        .discussionTopics = r.list<GeneratedTopic>("discussionTopics"_L1),
                        .nextSteps = r.list<GeneratedStep>("nextSteps"_L1)};
    return r.finish(std::move(g));
}

QJsonObject GeneratedInsights::toJson() const
{
    return {{u"summary"_s, summary}, {u"discussionTopics"_s, GeneratedContent::array(discussionTopics)}, {u"nextSteps"_s, GeneratedContent::array(nextSteps)}};
}
