#pragma once

#include <QList>
#include <QString>

#include "model/MeetingFolder.h"

// The folders of the library as a tree, by position in the stored list.
//
// Nothing in the stored files ties a parent link to an existing folder, so
// the tree is made safe here, once: a folder whose parent is missing stands
// at the top, and a chain of parent links that loops is cut at its first
// folder in stored order, which then stands at the top. Every folder appears
// exactly once and walking the tree always ends. A parent link names the
// first folder with that identifier.
class FolderHierarchy
{
public:
    explicit FolderHierarchy(const QList<MeetingFolder> &folders);

    const QList<MeetingFolder> &folders() const { return m_folders; }
    // Positions of the folders at the top, in stored order.
    const QList<int> &roots() const { return m_roots; }
    // Positions of the folder's children, in stored order.
    const QList<int> &children(int folder) const { return m_children.at(folder); }
    // The position of the first folder with this identifier, or -1.
    int indexOf(const QString &id) const;
    // Levels above the folder (0 at the top).
    int depth(int folder) const;

private:
    QList<MeetingFolder> m_folders;
    QList<int> m_parent;
    QList<int> m_roots;
    QList<QList<int>> m_children;
};
