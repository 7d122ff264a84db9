/*
 * Builds the whole menu in the constructor by walking the folder tree depth first, with folders
 * passed around as indexes into tree.folders(). A folder without children becomes an action and
 * one with children a submenu. The actions are made in addChoice(), which ties a folder's
 * identifier to the callback.
 */
#include "design/MoveToFolderMenu.h"

#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "model/FolderHierarchy.h"

namespace {
constexpr qreal kSymbolSize = 13;

QIcon folderIcon()
{
    return PLSymbol::icon(QStringLiteral("folder.fill"), kSymbolSize, PLColor::ink2());
}
} // namespace

MoveToFolderMenu::MoveToFolderMenu(const QList<MeetingFolder> &folders, OnSelect onSelect, QWidget *parent)
    : QMenu(tr("Move to folder"), parent), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("moveToFolderMenu"));
    addChoice(*this, tr("None"), std::nullopt, false);
    const FolderHierarchy tree(folders);
    // Without folders the menu ends after "None", with no separator hanging below it.
    if (tree.roots().isEmpty())
        return;
    addSeparator();
    for (const int root : tree.roots())
        addFolder(*this, tree, root);
}

void MoveToFolderMenu::addFolder(QMenu &menu, const FolderHierarchy &tree, int folder)
{
    const MeetingFolder &entry = tree.folders().at(folder);
    const QList<int> &children = tree.children(folder);
    if (children.isEmpty()) {
        addChoice(menu, entry.name, entry.id, true);
        return;
    }
    // Names are shown as stored; "&" is no mnemonic in them.
    QString name = entry.name;
    // replace() changes the string in place, hence the copy: "R&D" becomes "R&&D", which Qt shows
    // as "R&D". The text for addChoice() below stays unescaped, since that method doubles the "&"
    // itself.
    QMenu *submenu = menu.addMenu(folderIcon(), name.replace(QLatin1Char('&'), QStringLiteral("&&")));
    addChoice(*submenu, tr("Move to “%1”").arg(entry.name), entry.id, false);
    submenu->addSeparator();
    for (const int child : children)
        addFolder(*submenu, tree, child);
}

void MoveToFolderMenu::addChoice(QMenu &menu, const QString &text, const std::optional<QString> &folderId,
                                 bool withIcon)
{
    QString label = text;
    QAction *action = menu.addAction(label.replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (withIcon)
        action->setIcon(folderIcon());
    // The identifier is captured by value because the tree is gone once the constructor returns.
    // `this` is the outermost menu, so choices in submenus reach the same callback.
    connect(action, &QAction::triggered, this, [this, folderId] {
        // Calling an empty std::function would throw.
        if (m_onSelect)
            m_onSelect(folderId);
    });
}
