#pragma once

#include <QStyledItemDelegate>

class SidebarMeetingListModel;

// Paints the rows of a sidebar list inside its side padding: a meeting entry
// (the rounded bgSelected highlight when selected, radius 6, and its row
// content) or a folder row (hover and drop-target looks), and an accent ring
// on the row that has the keyboard focus.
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
    // The folder row under the pointer, and the one a dragged meeting is held over
    // (with its highlight's progress, 0 to 1); -1 for none.
    void setHoveredRow(int row) { m_hoveredRow = row; }
    void setDropTarget(int row, qreal progress)
    {
        m_dropRow = row;
        m_dropProgress = progress;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const SidebarMeetingListModel &m_model;
    qreal m_phase = 0;
    int m_hoveredRow = -1;
    int m_dropRow = -1;
    qreal m_dropProgress = 0;
};
