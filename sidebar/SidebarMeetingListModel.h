#pragma once

#include <QAbstractListModel>
#include <QList>

#include "sidebar/SidebarMeetingRow.h"

// The meeting entries of one sidebar list, in the order given, each with what
// its row shows. Rebuilt from the state on every change: a rebuild with the
// same meetings in the same order reports changed data, anything else a reset.
class SidebarMeetingListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { MeetingIdRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QList<SidebarMeetingRow::Content> &entries);
    const QList<SidebarMeetingRow::Content> &entries() const { return m_entries; }
    const SidebarMeetingRow::Content *entry(int row) const;
    int rowOf(const QUuid &meetingId) const;
    // Whether a row's mark moves (the meeting records, or is being transcribed).
    bool hasAnimatedRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<SidebarMeetingRow::Content> m_entries;
};
