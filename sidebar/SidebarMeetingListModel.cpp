/*
 * Holds the rows of one sidebar list and answers the view's and the list's questions about them.
 * setEntries is the one way in: it compares the new entries with the old by key and then tells the
 * views either that the data changed or that everything was reset. The lookups hand out pointers
 * into m_entries, which hold only until the next setEntries. Rows outside the range give null, so
 * callers may pass -1 for no row.
 */
#include "sidebar/SidebarMeetingListModel.h"

#include <algorithm>

#include "sidebar/SidebarStatusGlyph.h"
#include "state/LibraryCalendar.h"

// The prefix keeps folder ids apart from meeting ids. An entry that is not a folder is taken to be
// a meeting.
QString SidebarMeetingListModel::key(const SidebarEntry &entry)
{
    if (const SidebarFolderRow::Content *folder = entry.folder())
        return QStringLiteral("folder:") + folder->folder.id;
    return entry.meeting()->meeting.id.toString();
}

void SidebarMeetingListModel::setEntries(const QList<SidebarEntry> &entries)
{
    // std::equal with both ends given also compares the lengths, so an added or removed row counts
    // as a change. Keeping the reset for real row changes lets views hold on to their current
    // index when only the selection or a title differs.
    const bool sameRows = std::equal(entries.begin(), entries.end(), m_entries.begin(), m_entries.end(),
                                     [](const auto &a, const auto &b) { return key(a) == key(b); });
    if (!sameRows) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
        return;
    }
    m_entries = entries;
    // An empty list has no first or last index to report.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
}

const SidebarEntry *SidebarMeetingListModel::entry(int row) const
{
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

const SidebarMeetingRow::Content *SidebarMeetingListModel::meeting(int row) const
{
    const SidebarEntry *shown = entry(row);
    return shown ? shown->meeting() : nullptr;
}

const SidebarFolderRow::Content *SidebarMeetingListModel::folder(int row) const
{
    const SidebarEntry *shown = entry(row);
    return shown ? shown->folder() : nullptr;
}

// If a meeting were listed twice, the first row would be found.
int SidebarMeetingListModel::rowOf(const QUuid &meetingId) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (const SidebarMeetingRow::Content *shown = m_entries[row].meeting(); shown && shown->meeting.id == meetingId)
            return row;
    }
    return -1;
}

int SidebarMeetingListModel::rowOfFolder(const QString &folderId) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (const SidebarFolderRow::Content *shown = m_entries[row].folder(); shown && shown->folder.id == folderId)
            return row;
    }
    return -1;
}

bool SidebarMeetingListModel::isAnimated(int row) const
{
    const SidebarMeetingRow::Content *shown = meeting(row);
    return shown && SidebarStatusGlyph::isAnimated(SidebarStatusGlyph::mark(shown->meeting, shown->isActiveRecording));
}

bool SidebarMeetingListModel::hasAnimatedRows() const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (isAnimated(row))
            return true;
    }
    return false;
}

qreal SidebarMeetingListModel::rowHeight(const SidebarEntry &entry)
{
    return entry.folder() ? SidebarFolderRow::height() : SidebarMeetingRow::height();
}

// Two folder rows of 28 and three meetings of 44, say, would give 188.
qreal SidebarMeetingListModel::totalHeight() const
{
    qreal total = 0;
    for (const SidebarEntry &shown : m_entries)
        total += rowHeight(shown);
    return total;
}

// Rows have no children, so a valid parent counts 0.
int SidebarMeetingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SidebarMeetingListModel::data(const QModelIndex &index, int role) const
{
    const SidebarEntry *shown = entry(index.row());
    if (!shown)
        return {};
    if (const SidebarFolderRow::Content *folder = shown->folder()) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return folder->folder.name;
        case Qt::AccessibleDescriptionRole:
            return folder->isExpanded ? tr("Folder, expanded") : tr("Folder");
        case FolderIdRole:
            return folder->folder.id;
        default:
            return {};
        }
    }
    const SidebarMeetingRow::Content *meeting = shown->meeting();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return SidebarMeetingRow::title(meeting->meeting);
    case Qt::AccessibleDescriptionRole:
        return SidebarMeetingRow::timeText(meeting->meeting, meeting->isActiveRecording, LibraryCalendar::current().zone);
    case MeetingIdRole:
        return meeting->meeting.id;
    default:
        return {};
    }
}

// Meetings can be dragged and folders can take drops; an index without an entry gets no flags.
Qt::ItemFlags SidebarMeetingListModel::flags(const QModelIndex &index) const
{
    const SidebarEntry *shown = entry(index.row());
    if (!shown)
        return Qt::NoItemFlags;
    return shown->meeting() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                            : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}
