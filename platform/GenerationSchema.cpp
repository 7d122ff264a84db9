/*
 * Builds trees of bounded schemas and writes them out as JSON Schema text. Each factory fills only
 * the fields its kind uses; toJsonSchema() then hands the root to write(), which recurses through
 * list elements and object properties into one shared writer. Children are held as shared pointers
 * to const, so copying a schema shares its subtrees.
 */
#include "platform/GenerationSchema.h"

#include "platform/OrderedJsonWriter.h"

namespace {

void write(OrderedJsonWriter &out, const GenerationSchema &schema)
{
    out.beginObject();
    if (schema.guide())
        out.key(u"description").value(*schema.guide());
    switch (schema.kind()) {
    case GenerationSchema::Kind::text:
        out.key(u"type").value("string");
        out.key(u"maxLength").value(schema.bound());
        break;
    case GenerationSchema::Kind::list:
        out.key(u"type").value("array");
        // The key is left open here: the nested call supplies its value by writing one whole
        // object. element() is set only by list(), so it may be dereferenced in this case alone.
        out.key(u"items");
        write(out, *schema.element());
        out.key(u"maxItems").value(schema.bound());
        break;
    case GenerationSchema::Kind::object: {
        out.key(u"type").value("object");
        out.key(u"properties").beginObject();
        for (const GenerationSchema::Property &property : schema.properties()) {
            out.key(property.name);
            write(out, *property.schema);
        }
        out.endObject();
        out.key(u"required").beginArray();
        // A second pass over the same properties, since the names go into an array of their own.
        // With a required "a" and an optional "b", both appear under "properties" but only "a"
        // here; with no required ones the array is written empty.
        for (const GenerationSchema::Property &property : schema.properties()) {
            if (!property.optional)
                out.value(property.name);
        }
        out.endArray();
        out.key(u"additionalProperties").boolean(false);
        break;
    }
    }
    out.endObject();
}

} // namespace

GenerationSchema GenerationSchema::text(int maxLength, std::optional<QString> guide)
{
    GenerationSchema schema;
    schema.m_kind = Kind::text;
    schema.m_bound = maxLength;
    schema.m_guide = std::move(guide);
    return schema;
}

GenerationSchema GenerationSchema::list(GenerationSchema element, int maxItems, std::optional<QString> guide)
{
    GenerationSchema schema;
    schema.m_kind = Kind::list;
    schema.m_bound = maxItems;
    schema.m_guide = std::move(guide);
    schema.m_element = std::make_shared<const GenerationSchema>(std::move(element));
    return schema;
}

GenerationSchema GenerationSchema::object(QList<Property> properties)
{
    GenerationSchema schema;
    schema.m_kind = Kind::object;
    schema.m_properties = std::move(properties);
    return schema;
}

GenerationSchema GenerationSchema::guided(std::optional<QString> guide) const
{
    // The original keeps its guide; passing nullopt gives a copy without a "description".
    GenerationSchema copy = *this;
    copy.m_guide = std::move(guide);
    return copy;
}

GenerationSchema::Property GenerationSchema::required(QString name, GenerationSchema schema)
{
    return {std::move(name), std::make_shared<const GenerationSchema>(std::move(schema)), false};
}

GenerationSchema::Property GenerationSchema::optional(QString name, GenerationSchema schema)
{
    return {std::move(name), std::make_shared<const GenerationSchema>(std::move(schema)), true};
}

QByteArray GenerationSchema::toJsonSchema() const
{
    OrderedJsonWriter out;
    write(out, *this);
    return out.bytes();
}
