/*
 * Stores a line range and its section as a JSON record and hashes it. writeJson() and fromJson()
 * share three keys, so a key changed in one must change in the other.
 */
#include "model/NoteAIRange.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject NoteAIRange::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void NoteAIRange::writeJson(JsonRecordWriter &w) const
{
    w.integer("startLine"_L1, startLine);
    w.integer("endLine"_L1, endLine);
    w.enumValue("section"_L1, section);
}

Result<NoteAIRange> NoteAIRange::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "NoteAIRange");
    NoteAIRange range{
        .startLine = r.intValue("startLine"_L1),
        .endLine = r.intValue("endLine"_L1),
        .section = r.enumValue<AISection>("section"_L1, aiSectionFromString),
    };
    return r.finish(std::move(range));
}

size_t qHash(const NoteAIRange &range, size_t seed)
{
    // Feeds the three members the defaulted equality compares, so equal ranges hash alike.
    return (HashFeed(seed) << range.startLine << range.endLine << range.section).result();
}
