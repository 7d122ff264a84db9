#include "model/FolderHierarchy.h"

#include <algorithm>
#include <vector>

FolderHierarchy::FolderHierarchy(const QList<MeetingFolder> &folders)
    : m_folders(folders), m_parent(folders.size(), -1), m_children(folders.size())
{
    const int count = int(folders.size());
    for (int i = 0; i < count; ++i) {
        if (folders[i].parentId)
            m_parent[i] = indexOf(*folders[i].parentId);
    }
    // Each folder has at most one parent, so a loop is found by walking up;
    // it is cut at its earliest member. 0 = unseen, 1 = on the current walk, 2 = done.
    std::vector<char> seen(std::size_t(count), 0);
    for (int start = 0; start < count; ++start) {
        QList<int> walk;
        int at = start;
        while (at >= 0 && seen[at] == 0) {
            seen[at] = 1;
            walk.append(at);
            at = m_parent[at];
        }
        if (at >= 0 && seen[at] == 1) {
            const int cut = *std::min_element(walk.begin() + walk.indexOf(at), walk.end());
            m_parent[cut] = -1;
        }
        for (const int done : walk)
            seen[done] = 2;
    }
    for (int i = 0; i < count; ++i) {
        if (m_parent[i] < 0)
            m_roots.append(i);
        else
            m_children[m_parent[i]].append(i);
    }
}

int FolderHierarchy::indexOf(const QString &id) const
{
    for (int i = 0; i < m_folders.size(); ++i) {
        if (m_folders[i].id == id)
            return i;
    }
    return -1;
}

int FolderHierarchy::depth(int folder) const
{
    int depth = 0;
    for (int at = m_parent.at(folder); at >= 0; at = m_parent.at(at))
        ++depth;
    return depth;
}
