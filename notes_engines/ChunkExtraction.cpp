#include "notes_engines/ChunkExtraction.h"

#include "model/JsonRecordReader.h"
#include "notes_engines/GeneratedContent.h"
#include "notes_engines/GeneratedRecordBounds.h"

using namespace Qt::StringLiterals;
namespace Bounds = GeneratedRecordBounds;
using S = GenerationSchema;

namespace {

const QString kPlaceholderStart = u"(A portion of this meeting"_s;

} // namespace

GenerationSchema ChunkPoint::schema()
{
    return S::object({
        S::required(u"text"_s, S::text(Bounds::kPointText, u"The point \u2014 be specific, preserve concrete details"_s)),
        S::optional(u"type"_s, S::text(Bounds::kCategory, u"Category: decision, action, concern, or info"_s)),
    });
}

Result<ChunkPoint> ChunkPoint::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "ChunkPoint");
    ChunkPoint p{.text = r.string("text"_L1), .type = r.optionalString("type"_L1)};
    return r.finish(std::move(p));
}

QJsonObject ChunkPoint::toJson() const
{
    QJsonObject object{{u"text"_s, text}};
    GeneratedContent::insertPresent(object, u"type"_s, type);
    return object;
}

GenerationSchema ChunkAction::schema()
{
    return S::object({
        S::required(u"description"_s, S::text(Bounds::kDescription, u"What needs to be done"_s)),
        S::optional(u"owner"_s,
                    S::text(Bounds::kOwner,
                            u"Person responsible, only when their name is clearly attributable. Omit entirely otherwise \u2014 do NOT write 'Unknown', 'Not mentioned', 'TBD', or any placeholder."_s)),
        S::optional(u"deadline"_s,
                    S::text(Bounds::kDeadline,
                            u"Concrete timeframe explicitly mentioned, e.g. 'by Friday'. Omit entirely if no deadline was mentioned \u2014 do NOT write 'Not mentioned', 'Immediate', 'ASAP', or any placeholder."_s)),
    });
}

Result<ChunkAction> ChunkAction::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "ChunkAction");
    ChunkAction a{.description = r.string("description"_L1),
                  .owner = r.optionalString("owner"_L1),
                  .deadline = r.optionalString("deadline"_L1)};
    return r.finish(std::move(a));
}

QJsonObject ChunkAction::toJson() const
{
    QJsonObject object{{u"description"_s, description}};
    GeneratedContent::insertPresent(object, u"owner"_s, owner);
    GeneratedContent::insertPresent(object, u"deadline"_s, deadline);
    return object;
}

GenerationSchema ChunkExtraction::schema()
{
    return S::object({
        S::required(u"segmentSummary"_s,
                    S::text(Bounds::kSummary,
                            u"1-2 sentence factual summary of this segment. Anchors the synthesis pass; do not duplicate keyPoints."_s)),
        S::required(u"keyPoints"_s,
                    S::list(ChunkPoint::schema(), Bounds::kKeyPoints,
                            u"Specific points: decisions, facts, concerns, plans. Each is one self-contained idea. Preserve names, numbers, dates."_s)),
        S::required(u"actionItems"_s, S::list(ChunkAction::schema(), Bounds::kActionItems,
                                              u"Action items with owner if attributable. Empty if none."_s)),
    });
}

Result<ChunkExtraction> ChunkExtraction::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "ChunkExtraction");
    ChunkExtraction e{.segmentSummary = r.string("segmentSummary"_L1),
                      .keyPoints = r.list<ChunkPoint>("keyPoints"_L1),
                      .actionItems = r.list<ChunkAction>("actionItems"_L1)};
    return r.finish(std::move(e));
}

QJsonObject ChunkExtraction::toJson() const
{
    return {{u"segmentSummary"_s, segmentSummary},
            {u"keyPoints"_s, GeneratedContent::array(keyPoints)},
            {u"actionItems"_s, GeneratedContent::array(actionItems)}};
}

ChunkExtraction ChunkExtraction::placeholder(const QString &reason)
{
    return {.segmentSummary = kPlaceholderStart + u' ' + reason
                + u". For complete coverage of all content, switch to OpenAI or Anthropic in Settings.)"_s};
}

bool ChunkExtraction::isPlaceholder() const
{
    return keyPoints.isEmpty() && actionItems.isEmpty() && segmentSummary.startsWith(kPlaceholderStart);
}
