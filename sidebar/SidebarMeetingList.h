#pragma once

#include <QListView>
#include <QMenu>
#include <QPointer>

#include "model/Meeting.h"
#include "sidebar/SidebarMeetingItem.h"

class QVariantAnimation;
class SidebarMeetingDelegate;
class SidebarMeetingListModel;

// A list of sidebar meeting entries, shown whole (the sidebar scrolls): a
// click opens the meeting, a drag carries it (to a folder), the context menu
// (or the menu key) offers its actions. Every entry follows the state: the
// selection, the recording, the folders.
class SidebarMeetingList : public QListView
{
    Q_OBJECT

public:
    SidebarMeetingList(const SidebarMeetingContext &context, QWidget *parent = nullptr);

    // The meetings shown, in this order, indented by `depth`.
    void setMeetings(const QList<Meeting> &meetings, int depth = 0);
    QList<QUuid> meetingIds() const;
    SidebarMeetingListModel &listModel() const { return *m_model; }

    // The entry's rectangle in viewport coordinates (empty when not listed).
    QRect entryRect(const QUuid &meetingId) const;
    // The context menu last opened (it deletes itself when closed).
    QMenu *openMenu() const { return m_menu; }
    // What a drag of the meeting shows: its title beside "doc.text".
    static QPixmap dragPreview(const Meeting &meeting, qreal devicePixelRatio = 1.0);
    bool isAnimating() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void fitHeight();
    void followAnimation();
    void openEntry(const QModelIndex &index);
    void startMeetingDrag(const Meeting &meeting);

    const SidebarMeetingContext &m_context;
    SidebarMeetingListModel *m_model = nullptr;
    SidebarMeetingDelegate *m_delegate = nullptr;
    QVariantAnimation *m_animation = nullptr;
    QList<Meeting> m_meetings;
    int m_depth = 0;
    QPoint m_pressPosition;
    QPersistentModelIndex m_pressed;
    QPointer<QMenu> m_menu;
};
