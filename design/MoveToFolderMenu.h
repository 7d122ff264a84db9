#pragma once

#include <QList>
#include <QMenu>
#include <QString>

#include <functional>
#include <optional>

#include "model/MeetingFolder.h"

class FolderHierarchy;

// "Move to folder": "None", then the folder tree as nested menus. A folder
// with subfolders opens a submenu whose first item, "Move to “name”",
// chooses it. The menu only reports the choice (the folder's identifier, or
// none for "None"), once per choice; it marks no folder as current.
class MoveToFolderMenu : public QMenu
{
    Q_OBJECT

public:
    using OnSelect = std::function<void(const std::optional<QString> &folderId)>;

    MoveToFolderMenu(const QList<MeetingFolder> &folders, OnSelect onSelect, QWidget *parent = nullptr);

private:
    void addFolder(QMenu &menu, const FolderHierarchy &tree, int folder);
    void addChoice(QMenu &menu, const QString &text, const std::optional<QString> &folderId, bool withIcon);

    OnSelect m_onSelect;
};
