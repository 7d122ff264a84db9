/*
 * Holds the entries of the page as one flat list and tells the attached views as little as
 * possible when the data behind it changes. update() builds new content beside the old and then
 * either resets the model or reports a single range of rows; the lookups and data() only read what
 * the last update stored. An entry names its meeting by position in m_content.meetings, so entries
 * and meetings are replaced together. A pointer from meeting() leads into that storage and must
 * not be kept across an update.
 */
#include "detail/MeetingListModel.h"

#include "detail/MeetingRowText.h"

using Kind = MeetingListContent::Entry::Kind;

// Starts as a header above the empty state, so a view attached before the first update() already
// has two valid rows.
MeetingListModel::MeetingListModel(QObject *parent) : QAbstractListModel(parent)
{
    m_content.entries.append({Kind::header, {}});
    m_content.entries.append({Kind::empty, {}});
}

void MeetingListModel::update(const Source &source, const LibraryCalendar &calendar)
{
    MeetingListContent next = MeetingListContent::build(source.list, source.library, calendar);
    // The active meeting counts as recorded only while the state's kind is recording; in other
    // states the id is dropped and isRecording() is false for every row.
    const std::optional<QUuid> recordingId = source.recordingState.kind == RecordingState::Kind::recording
        ? source.activeMeetingId
        : std::nullopt;

    // With a different shape, old row numbers no longer match new ones, so a reset is needed.
    // Content, folders and recording id change together inside it, so views never read a mixture.
    if (!next.sameShape(m_content)) {
        beginResetModel();
        m_content = std::move(next);
        m_folders = source.folders;
        m_recordingId = recordingId;
        endResetModel();
        return;
    }

    // Same meetings in the same places: find the rows that look different.
    const bool everyRow = m_folders != source.folders || m_recordingId != recordingId;
    int first = -1;
    int last = -1;
    bool heightsChanged = false;
    // Collects one span rather than a list of rows: if rows 2 and 5 differ, first is 2 and last is
    // 5, and rows 3 and 4 are reported along with them.
    for (int row = 0; row < m_content.entries.size(); ++row) {
        const MeetingListContent::Entry &entry = m_content.entries.at(row);
        if (entry.kind != Kind::row)
            continue;
        const Meeting &before = m_content.meetings.at(entry.meeting);
        // The old entry's position is valid in the new list too, because sameShape() has just
        // held.
        const Meeting &after = next.meetings.at(entry.meeting);
        if (!everyRow && MeetingRowText::sameRow(before, after))
            continue;
        // Has to run before next is moved into m_content, while both texts still exist.
        heightsChanged |= MeetingRowText::previewText(before) != MeetingRowText::previewText(after);
        first = first < 0 ? row : first;
        last = row;
    }
    // Stored even when no row looks different, so that meeting() also hands out current values of
    // the fields a row does not show.
    m_content = std::move(next);
    m_folders = source.folders;
    m_recordingId = recordingId;
    if (first < 0)
        return;
    // Sent only after the members are replaced, since views read the new values back while
    // handling the signal.
    Q_EMIT dataChanged(index(first), index(last));
    if (heightsChanged)
        Q_EMIT rowHeightsChanged();
}

// The row must exist; unlike meeting(), this does no range check.
MeetingListContent::Entry::Kind MeetingListModel::kind(int row) const
{
    return m_content.entries.at(row).kind;
}

const Meeting *MeetingListModel::meeting(int row) const
{
    if (row < 0 || row >= m_content.entries.size())
        return nullptr;
    const MeetingListContent::Entry &entry = m_content.entries.at(row);
    return entry.kind == Kind::row ? &m_content.meetings.at(entry.meeting) : nullptr;
}

std::optional<MeetingFolder> MeetingListModel::folder(const Meeting &meeting) const
{
    return MeetingRowText::folder(meeting, m_folders);
}

bool MeetingListModel::isRecording(const Meeting &meeting) const
{
    return m_recordingId && *m_recordingId == meeting.id;
}

// Gives -1 both when nothing is recorded and when the recorded meeting is not in this list.
int MeetingListModel::recordingRow() const
{
    return m_recordingId ? rowOf(*m_recordingId) : -1;
}

int MeetingListModel::rowOf(const QUuid &meetingId) const
{
    for (int row = 0; row < m_content.entries.size(); ++row) {
        const Meeting *m = meeting(row);
        if (m && m->id == meetingId)
            return row;
    }
    return -1;
}

int MeetingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_content.entries.size());
}

Qt::ItemFlags MeetingListModel::flags(const QModelIndex &index) const
{
    // Only meetings are stops for the keyboard and take clicks.
    if (index.isValid() && kind(index.row()) == Kind::row)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::NoItemFlags;
}

QVariant MeetingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MeetingListContent::Entry &entry = m_content.entries.at(index.row());
    // Answered ahead of the switch because every kind of entry has it.
    if (role == KindRole)
        return int(entry.kind);
    const SmartListID list = m_content.list;
    switch (entry.kind) {
    case Kind::header:
        if (role == Qt::DisplayRole)
            return smartListTitle(list);
        if (role == Qt::AccessibleTextRole)
            return QString(smartListTitle(list) + QStringLiteral(", ")
                           + MeetingListContent::countText(list, m_content.meetings.size()));
        break;
    case Kind::caption:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return entry.caption;
        break;
    case Kind::empty:
        if (role == Qt::DisplayRole)
            return MeetingListContent::emptyTitle(list);
        if (role == Qt::AccessibleTextRole)
            return QString(MeetingListContent::emptyTitle(list) + QLatin1Char(' ')
                           + MeetingListContent::emptyText(list));
        break;
    case Kind::row: {
        const Meeting &m = m_content.meetings.at(entry.meeting);
        if (role == Qt::DisplayRole)
            return MeetingRowText::title(m);
        if (role == MeetingIdRole)
            return m.id;
        if (role == Qt::AccessibleTextRole) {
            // The two prepends run in this order so that a pinned meeting being recorded reads
            // "Pinned, Recording, title, duration, date, folder".
            QStringList parts{MeetingRowText::title(m), MeetingRowText::durationText(m)};
            if (isRecording(m))
                parts.prepend(tr("Recording"));
            if (m.isPinned)
                parts.prepend(tr("Pinned"));
            parts.append(MeetingRowText::dateText(m.startedAt, LibraryCalendar::current().zone));
            if (const auto f = folder(m))
                parts.append(f->name);
            return parts.join(QStringLiteral(", "));
        }
        break;
    }
    }
    return {};
}
