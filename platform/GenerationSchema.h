#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The shape of one record a language model is asked to fill in: texts, lists
// and objects whose properties keep their declared order. Every text and list
// carries an upper bound, so output constrained to the schema always ends by
// itself. A property's guide becomes its "description".
class GenerationSchema {
public:
    enum class Kind { text, list, object };

    struct Property {
        QString name;
        std::shared_ptr<const GenerationSchema> schema;
        bool optional = false;
    };

    static GenerationSchema text(int maxLength, std::optional<QString> guide = std::nullopt);
    static GenerationSchema list(GenerationSchema element, int maxItems, std::optional<QString> guide = std::nullopt);
    static GenerationSchema object(QList<Property> properties);
    // A copy that describes itself with `guide` (for nested records used as properties).
    GenerationSchema guided(std::optional<QString> guide) const;

    static Property required(QString name, GenerationSchema schema);
    static Property optional(QString name, GenerationSchema schema);

    Kind kind() const { return m_kind; }
    const std::optional<QString> &guide() const { return m_guide; }
    int bound() const { return m_bound; }
    const QList<Property> &properties() const { return m_properties; }
    const GenerationSchema *element() const { return m_element.get(); }

    // JSON Schema text with members in declared order; objects admit no
    // other properties and list the non-optional ones under "required".
    QByteArray toJsonSchema() const;

private:
    GenerationSchema() = default;

    Kind m_kind = Kind::text;
    std::optional<QString> m_guide;
    int m_bound = 0; // maxLength of a text, maxItems of a list
    QList<Property> m_properties;
    std::shared_ptr<const GenerationSchema> m_element;
};
