#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The extension's tools as it declares them (name, description, input
// schema), and the check of a call's arguments against that schema.
namespace McpTools {

// The "tools" array of tools/list.
QJsonObject list();

bool exists(const QString &name);

// Why `arguments` do not fit the tool's input schema (a missing required
// argument, a value of another type), naming the argument; none when they fit.
std::optional<QString> argumentError(const QString &tool, const QJsonObject &arguments);

} // namespace McpTools
