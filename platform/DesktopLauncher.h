#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Finding and starting other desktop programs the freedesktop way. Programs
// are always started with an argument list, never through a shell, so a path
// with spaces or shell characters stays one argument.
namespace DesktopLauncher {

// The full path of an executable named `name` on $PATH, or empty.
QString findOnPath(const QString &name);

// The first desktop entry with one of `fileNames` (e.g. "claude-desktop.desktop")
// in $XDG_DATA_HOME/applications or $XDG_DATA_DIRS/*/applications, or empty.
QString findDesktopEntry(const QStringList &fileNames);

// The program of a desktop entry's Exec key (its first word, unquoted), or
// empty when the entry has none or is hidden.
QString desktopEntryProgram(const QString &desktopEntryPath);

// The environment every child starts with: ours without the variables that
// hold secrets (the API keys read from the environment), which no other
// program needs to see.
QProcessEnvironment childEnvironment();

// Starts `program` with `arguments` detached, in childEnvironment(). Returns an error text, empty on success.
QString startDetached(const QString &program, const QStringList &arguments);

// Opens `path` with the desktop's default application for its type (xdg-open).
QString openWithDefaultApplication(const QString &path);

} // namespace DesktopLauncher
