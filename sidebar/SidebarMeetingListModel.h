#pragma once

#include <QAbstractListModel>
#include <QList>

#include "sidebar/SidebarEntry.h"

// The rows of one sidebar list (meeting entries, and folders in the folder
// tree), in the order given. Rebuilt from the state on every change: a
// rebuild with the same rows in the same order reports changed data,
// anything else a reset.
class SidebarMeetingListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { MeetingIdRole = Qt::UserRole + 1, FolderIdRole };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QList<SidebarEntry> &entries);
    const QList<SidebarEntry> &entries() const { return m_entries; }
    const SidebarEntry *entry(int row) const;
    const SidebarMeetingRow::Content *meeting(int row) const;
    const SidebarFolderRow::Content *folder(int row) const;
    int rowOf(const QUuid &meetingId) const;
    int rowOfFolder(const QString &folderId) const;
    // Whether a row's mark moves (the meeting records, or is being transcribed).
    bool isAnimated(int row) const;
    bool hasAnimatedRows() const;
    static qreal rowHeight(const SidebarEntry &entry);
    qreal totalHeight() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    static QString key(const SidebarEntry &entry);

    QList<SidebarEntry> m_entries;
};
