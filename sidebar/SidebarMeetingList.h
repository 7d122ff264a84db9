#pragma once

#include <QListView>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

#include "model/Meeting.h"
#include "sidebar/FolderSpringLoad.h"
#include "sidebar/SidebarEntry.h"
#include "sidebar/SidebarMeetingItem.h"

class QVariantAnimation;
class SidebarMeetingDelegate;
class SidebarMeetingListModel;

// What a list's folder rows do; the folders section supplies it.
struct SidebarFolderActions {
    std::function<void(const MeetingFolder &)> toggleExpanded;
    std::function<void(const MeetingFolder &)> addSubfolder;
    std::function<void(const MeetingFolder &)> rename;
    std::function<void(const MeetingFolder &)> remove;
    std::function<void(const MeetingFolder &, const QUuid &meetingId)> dropMeeting;
    std::function<void(const MeetingFolder &)> springOpen;
};

// A sidebar list shown whole (the sidebar scrolls): meeting entries and, in
// the folder tree, folder rows. A click opens a meeting or expands and
// collapses a folder; a meeting is dragged as a meeting, and a folder row
// takes a dropped meeting (springing open when one rests on a collapsed
// folder that holds anything); the context menu (or the menu key) offers the
// row's actions. Rows follow the state: the selection, the recording, the folders.
class SidebarMeetingList : public QListView
{
    Q_OBJECT

public:
    SidebarMeetingList(const SidebarMeetingContext &context, QWidget *parent = nullptr);

    // The meetings shown, in this order, indented by `depth`.
    void setMeetings(const QList<Meeting> &meetings, int depth = 0);
    // The rows, built afresh from the state at each change.
    void setEntryBuilder(std::function<QList<SidebarEntry>()> build);
    // Folder rows take clicks, menus and drops through these.
    void setFolderActions(SidebarFolderActions actions, FolderSpringLoad::Scheduler scheduler = {});
    void refresh();

    QList<QUuid> meetingIds() const;
    SidebarMeetingListModel &listModel() const { return *m_model; }

    // The row's rectangle in viewport coordinates (empty when not listed).
    QRect entryRect(const QUuid &meetingId) const;
    QRect folderRect(const QString &folderId) const;
    // The context menu last opened (it deletes itself when closed).
    QMenu *openMenu() const { return m_menu; }
    // The folder row a dragged meeting is held over, or -1.
    int dropTargetRow() const { return m_dropRow; }
    const FolderSpringLoad *springLoad() const { return m_springLoad.get(); }
    // What a drag of the meeting shows: its title beside "doc.text".
    static QPixmap dragPreview(const Meeting &meeting, qreal devicePixelRatio = 1.0);
    bool isAnimating() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fitHeight();
    void followAnimation();
    void activate(const QModelIndex &index);
    void startMeetingDrag(const Meeting &meeting);
    QMenu *folderMenu(const MeetingFolder &folder);
    void setHoveredRow(int row);
    void setDropRow(int row);

    const SidebarMeetingContext &m_context;
    SidebarMeetingListModel *m_model = nullptr;
    SidebarMeetingDelegate *m_delegate = nullptr;
    QVariantAnimation *m_animation = nullptr;
    QVariantAnimation *m_dropFade = nullptr;
    std::function<QList<SidebarEntry>()> m_build;
    std::optional<SidebarFolderActions> m_folderActions;
    std::unique_ptr<FolderSpringLoad> m_springLoad;
    QPoint m_pressPosition;
    QPersistentModelIndex m_pressed;
    QPointer<QMenu> m_menu;
    int m_hoveredRow = -1;
    int m_dropRow = -1;
};
