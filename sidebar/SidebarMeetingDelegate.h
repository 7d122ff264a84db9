#pragma once

#include <QStyledItemDelegate>

class SidebarMeetingListModel;

// Paints a sidebar meeting entry: the rounded selected highlight (bgSelected,
// radius 6) inside the list's side padding, the row content, and an accent
// ring on the entry that has the keyboard focus.
class SidebarMeetingDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr qreal kPaddingH = 8;
    static constexpr qreal kRadius = 6;

    SidebarMeetingDelegate(const SidebarMeetingListModel &model, QObject *parent = nullptr);

    // The entry's own rectangle within the item rectangle (the side padding taken off).
    static QRectF entryRect(const QRect &itemRect);
    // Phase (0..1) of the moving marks: the recording halo, the spinner.
    void setPhase(qreal phase) { m_phase = phase; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const SidebarMeetingListModel &m_model;
    qreal m_phase = 0;
};
