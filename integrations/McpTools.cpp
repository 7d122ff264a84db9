#include "integrations/McpTools.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace McpTools {

namespace {

enum class Type { Integer, String, Boolean };

struct Parameter {
    const char *name;
    Type type;
    bool required;
    const char *description;
    // The range of an integer.
    int minimum = 0;
    int maximum = std::numeric_limits<int>::max();
};

struct Tool {
    const char *name;
    const char *description;
    QList<Parameter> parameters;
};

const QList<Tool> &tools()
{
    static const QList<Tool> all{
        {"list_meetings",
         "List recorded meetings, newest first.",
         {{"limit", Type::Integer, false, "How many meetings to return (1-200, default 20).", 1, 200},
          {"offset", Type::Integer, false, "How many of the newest meetings to skip."}}},
        {"search_meetings",
         "Find meetings whose title, notes, summary, attendees, speakers or transcript contain the words.",
         {{"query", Type::String, true, "Words to look for (all must occur)."},
          {"limit", Type::Integer, false, "How many meetings to return (1-200, default 20).", 1, 200}}},
        {"get_meeting",
         "Read one meeting's notes, summary and transcript.",
         {{"id", Type::String, true, "The meeting's identifier from list or search."},
          {"includeTranscript", Type::Boolean, false, "Include the timed transcript (default true)."}}},
    };
    return all;
}

const Tool *find(const QString &name)
{
    for (const Tool &tool : tools())
        if (name == QLatin1String(tool.name))
            return &tool;
    return nullptr;
}

QLatin1String typeName(Type type)
{
    switch (type) {
    case Type::Integer:
        return QLatin1String("integer");
    case Type::String:
        return QLatin1String("string");
    case Type::Boolean:
        return QLatin1String("boolean");
    }
    return QLatin1String("string");
}

bool fits(const QJsonValue &value, Type type)
{
    switch (type) {
    case Type::Integer:
        return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
    case Type::String:
        return value.isString();
    case Type::Boolean:
        return value.isBool();
    }
    return false;
}

bool inRange(const QJsonValue &value, const Parameter &p)
{
    return p.type != Type::Integer || (value.toDouble() >= p.minimum && value.toDouble() <= p.maximum);
}

} // namespace

QJsonObject list()
{
    QJsonArray array;
    for (const Tool &tool : tools()) {
        QJsonObject properties;
        QJsonArray required;
        for (const Parameter &p : tool.parameters) {
            QJsonObject property{{QStringLiteral("type"), typeName(p.type)},
                                 {QStringLiteral("description"), QLatin1String(p.description)}};
            if (p.type == Type::Integer) {
                property.insert(QStringLiteral("minimum"), p.minimum);
                property.insert(QStringLiteral("maximum"), p.maximum);
            }
            properties.insert(QLatin1String(p.name), property);
            if (p.required)
                required.append(QLatin1String(p.name));
        }
        QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
        if (!required.isEmpty())
            schema.insert(QStringLiteral("required"), required);
        array.append(QJsonObject{{QStringLiteral("name"), QLatin1String(tool.name)},
                                 {QStringLiteral("description"), QLatin1String(tool.description)},
                                 {QStringLiteral("inputSchema"), schema}});
    }
    return {{QStringLiteral("tools"), array}};
}

bool exists(const QString &name)
{
    return find(name) != nullptr;
}

std::optional<QString> argumentError(const QString &toolName, const QJsonObject &arguments)
{
    const Tool *tool = find(toolName);
    if (!tool)
        return QStringLiteral("Unknown tool: ") + toolName;
    for (const Parameter &p : tool->parameters) {
        const QString name = QLatin1String(p.name);
        const auto it = arguments.constFind(name);
        if (it == arguments.constEnd()) {
            if (p.required)
                return QStringLiteral("Missing required argument \"%1\" of %2.").arg(name, toolName);
            continue;
        }
        if (!fits(*it, p.type))
            return QStringLiteral("Argument \"%1\" of %2 must be %3 %4.")
                .arg(name, toolName, p.type == Type::Integer ? QStringLiteral("an") : QStringLiteral("a"), typeName(p.type));
        if (!inRange(*it, p))
            return QStringLiteral("Argument \"%1\" of %2 must be from %3 to %4.")
                .arg(name, toolName)
                .arg(p.minimum)
                .arg(p.maximum);
    }
    return std::nullopt;
}

} // namespace McpTools
