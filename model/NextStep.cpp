/*
 * Reads, writes and hashes a follow-up as a JSON record; writeJson() and fromJson() must keep the
 * same four keys, or a member is lost between a save and a load.
 */
#include "model/NextStep.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject NextStep::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void NextStep::writeJson(JsonRecordWriter &w) const
{
    w.string("description"_L1, description);
    w.optionalString("owner"_L1, owner);
    w.optionalString("deadline"_L1, deadline);
    w.optionalString("status"_L1, status);
}

Result<NextStep> NextStep::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "NextStep");
    NextStep s{
        .description = r.string("description"_L1),
        .owner = r.optionalString("owner"_L1),
        .deadline = r.optionalString("deadline"_L1),
        .status = r.optionalString("status"_L1),
    };
    return r.finish(std::move(s));
}

size_t qHash(const NextStep &s, size_t seed)
{
    // The id takes part, as it does in equality, so two reads of the same JSON give unequal
    // values.
    return (HashFeed(seed) << s.id << s.description << s.owner << s.deadline << s.status).result();
}
