#include "model/Attendee.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject Attendee::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void Attendee::writeJson(JsonRecordWriter &w) const
{
    w.string("name"_L1, name);
    w.optionalString("email"_L1, email);
}

Result<Attendee> Attendee::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "Attendee");
    Attendee a{.name = r.string("name"_L1), .email = r.optionalString("email"_L1)};
    return r.finish(std::move(a));
}

size_t qHash(const Attendee &a, size_t seed)
{
    return (HashFeed(seed) << a.name << a.email).result();
}
