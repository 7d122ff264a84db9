#include "model/ActionItem.h"

#include "model/HashFeed.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"

using namespace Qt::StringLiterals;

QJsonObject ActionItem::toJson() const
{
    return JsonRecordWriter::object(*this);
}

void ActionItem::writeJson(JsonRecordWriter &w) const
{
    w.string("description"_L1, description);
    w.optionalString("owner"_L1, owner);
    w.optionalDate("dueDate"_L1, dueDate);
    w.optionalString("status"_L1, status);
}

Result<ActionItem> ActionItem::fromJson(const JsonField &value)
{
    JsonRecordReader r(value, "ActionItem");
    ActionItem a{
        .description = r.string("description"_L1),
        .owner = r.optionalString("owner"_L1),
        .dueDate = r.optionalDate("dueDate"_L1),
        .status = r.optionalString("status"_L1),
    };
    return r.finish(std::move(a));
}

size_t qHash(const ActionItem &a, size_t seed)
{
    return (HashFeed(seed) << a.id << a.description << a.owner << a.dueDate << a.status).result();
}
