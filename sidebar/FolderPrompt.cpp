/*
 * Picks the title and button text from the ids a prompt holds; an existing id wins, so renaming a
 * folder inside a parent still reads as a rename.
 */
#include "sidebar/FolderPrompt.h"

#include <QCoreApplication>

QString FolderPrompt::title() const
{
    if (isRename())
        return QCoreApplication::translate("FolderPrompt", "Rename folder");
    return parentId ? QCoreApplication::translate("FolderPrompt", "New subfolder")
                    : QCoreApplication::translate("FolderPrompt", "New folder");
}

QString FolderPrompt::primaryText() const
{
    return isRename() ? QCoreApplication::translate("FolderPrompt", "Rename")
                      : QCoreApplication::translate("FolderPrompt", "Create");
}
