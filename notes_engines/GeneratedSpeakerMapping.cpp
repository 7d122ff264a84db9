#include "notes_engines/GeneratedSpeakerMapping.h"

#include "model/JsonRecordReader.h"
#include "notes_engines/GeneratedContent.h"
#include "notes_engines/GeneratedRecordBounds.h"

using namespace Qt::StringLiterals;
namespace Bounds = GeneratedRecordBounds;
using S = GenerationSchema;

GenerationSchema GeneratedSpeakerName::schema()
{
    return S::object({
        S::required(u"label"_s,
                    S::text(Bounds::kSpeakerLabel,
                            u"The generic speaker label exactly as it appears in the transcript, e.g. 'Speaker 6'. Do not invent labels."_s)),
        S::required(u"name"_s, S::text(Bounds::kSpeakerName,
                                       u"The real name as spoken in the meeting (first name is fine), e.g. 'Eric'."_s)),
    });
}

Result<GeneratedSpeakerName> GeneratedSpeakerName::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "GeneratedSpeakerName");
    GeneratedSpeakerName n{.label = r.string("label"_L1), .name = r.string("name"_L1)};
    return r.finish(std::move(n));
}

QJsonObject GeneratedSpeakerName::toJson() const
{
    return {{u"label"_s, label}, {u"name"_s, name}};
}

GenerationSchema GeneratedSpeakerMapping::schema()
{
    return S::object({
        S::required(u"mappings"_s,
                    S::list(GeneratedSpeakerName::schema(), Bounds::kSpeakerMappings,
                            u"Each identified mapping from a generic speaker label (e.g. 'Speaker 6') to the real name spoken in the transcript. Omit entries you are not confident about. Empty array if no names can be identified."_s)),
    });
}

Result<GeneratedSpeakerMapping> GeneratedSpeakerMapping::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "GeneratedSpeakerMapping");
    GeneratedSpeakerMapping m{.mappings = r.list<GeneratedSpeakerName>("mappings"_L1)};
    return r.finish(std::move(m));
}

QJsonObject GeneratedSpeakerMapping::toJson() const
{
    return {{u"mappings"_s, GeneratedContent::array(mappings)}};
}
