/*
 * Turns the folder tree and the meetings into one flat list of rows. Each meeting is first filed
 * under its folder's position in the tree and each group sorted; then the tree is walked depth
 * first from its roots, every folder putting its row in the list before what it holds. The list is
 * built anew on each call, so it reflects the state and the expanded ids as they are at that
 * moment.
 */
#include "sidebar/SidebarFolderEntries.h"

#include <functional>

#include "model/FolderHierarchy.h"
#include "sidebar/SidebarMeetingItem.h"
#include "state/AppState.h"
#include "state/MeetingOrdering.h"

QList<SidebarEntry> SidebarFolderEntries::build(const AppState &state, const QSet<QString> &expandedIds)
{
    const FolderHierarchy tree(state.folders());
    // Meetings by the position of their folder (-1: none, or a folder that is gone).
    QList<QList<Meeting>> filed(tree.folders().size());
    QList<Meeting> unfiled;
    for (const Meeting &meeting : state.meetings()) {
        const int folder = meeting.folderId ? tree.indexOf(*meeting.folderId) : -1;
        (folder < 0 ? unfiled : filed[folder]).append(meeting);
    }
    for (QList<Meeting> &meetings : filed)
        sortMeetingsNewestFirst(meetings);
    sortMeetingsNewestFirst(unfiled);

    QList<SidebarEntry> entries;
    const auto addMeetings = [&](const QList<Meeting> &meetings, int depth) {
        for (const Meeting &meeting : meetings) {
            entries.append({SidebarMeetingRow::Content{
                meeting, SidebarMeetingItem::isSelected(meeting, state.selectedMeetingId()), depth,
                SidebarMeetingRow::isActiveRecording(meeting, state.activeMeetingId(), state.recordingState()),
                SidebarMeetingRow::folderColorIndex(meeting, state.folders())}});
        }
    };
    // A std::function and not auto, because the lambda has to call itself by name.
    const std::function<void(int, int)> addFolder = [&](int folder, int depth) {
        const MeetingFolder &shown = tree.folders().at(folder);
        const bool expanded = expandedIds.contains(shown.id);
        const QList<int> &children = tree.children(folder);
        // Direct contents are enough for the chevron: a folder holding just an empty subfolder can
        // still be expanded.
        entries.append({SidebarFolderRow::Content{shown, depth, !children.isEmpty() || !filed[folder].isEmpty(),
                                                  expanded, state.folderMeetingCount(shown.id)}});
        if (!expanded)
            return;
        // With a root at depth 0, its subfolder is at 1, that subfolder's meetings at 2 and the
        // root's own meetings at 1.
        for (const int child : children)
            addFolder(child, depth + 1);
        addMeetings(filed[folder], depth + 1);
    };
    for (const int root : tree.roots())
        addFolder(root, 0);
    addMeetings(unfiled, 0);
    return entries;
}
