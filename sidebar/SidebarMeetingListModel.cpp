#include "sidebar/SidebarMeetingListModel.h"

#include <algorithm>

#include "sidebar/SidebarStatusGlyph.h"
#include "state/LibraryCalendar.h"

void SidebarMeetingListModel::setEntries(const QList<SidebarMeetingRow::Content> &entries)
{
    const bool sameRows = std::equal(entries.begin(), entries.end(), m_entries.begin(), m_entries.end(),
                                     [](const auto &a, const auto &b) { return a.meeting.id == b.meeting.id; });
    if (!sameRows) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
        return;
    }
    m_entries = entries;
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
}

const SidebarMeetingRow::Content *SidebarMeetingListModel::entry(int row) const
{
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

int SidebarMeetingListModel::rowOf(const QUuid &meetingId) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries[row].meeting.id == meetingId)
            return row;
    }
    return -1;
}

bool SidebarMeetingListModel::hasAnimatedRows() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const SidebarMeetingRow::Content &entry) {
        return SidebarStatusGlyph::isAnimated(SidebarStatusGlyph::mark(entry.meeting, entry.isActiveRecording));
    });
}

int SidebarMeetingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SidebarMeetingListModel::data(const QModelIndex &index, int role) const
{
    const SidebarMeetingRow::Content *shown = entry(index.row());
    if (!shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return SidebarMeetingRow::title(shown->meeting);
    case Qt::AccessibleDescriptionRole:
        return SidebarMeetingRow::timeText(shown->meeting, shown->isActiveRecording, LibraryCalendar::current().zone);
    case MeetingIdRole:
        return shown->meeting.id;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarMeetingListModel::flags(const QModelIndex &index) const
{
    return entry(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}
