#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "sidebar/SidebarEntry.h"

class AppState;

// The rows of the folders section, top to bottom: each top-level folder and,
// while it is expanded, its subfolders (each the same way, one level deeper)
// and then its own meetings, newest first; after the folders, the meetings
// that belong to no folder, newest first. A meeting whose folder no longer
// exists counts as belonging to none, so every meeting has its place; the
// folder tree itself is made safe by FolderHierarchy.
class SidebarFolderEntries
{
public:
    static QList<SidebarEntry> build(const AppState &state, const QSet<QString> &expandedIds);
};
