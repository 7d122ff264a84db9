#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// A request to name a folder: a new one (at the top, or under `parentId`) or
// a new name for `existingId`. Every request has its own id, so each opens
// its own sheet.
struct FolderPrompt {
    QUuid id = QUuid::createUuid();
    std::optional<QString> parentId;
    std::optional<QString> existingId;
    QString initialName;

    bool isRename() const { return existingId.has_value(); }
    // "Rename folder", "New subfolder" or "New folder".
    QString title() const;
    // "Rename" or "Create".
    QString primaryText() const;

    static FolderPrompt newFolder() { return {}; }
    static FolderPrompt newSubfolder(const QString &parentId) { return {QUuid::createUuid(), parentId, {}, {}}; }
    static FolderPrompt rename(const QString &folderId, const std::optional<QString> &parentId, const QString &name)
    {
        return {QUuid::createUuid(), parentId, folderId, name};
    }
};
