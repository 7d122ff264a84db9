/*
 * Measures and paints list rows by asking the model which kind of entry a row holds and handing
 * the drawing to that kind's row class. Phase, hovered row and drop target are set from outside
 * and read at the next paint; the setters trigger no repaint themselves.
 */
#include "sidebar/SidebarMeetingDelegate.h"

#include <QPainter>

#include "design/PLColor.h"
#include "design/PLShape.h"
#include "sidebar/SidebarMeetingListModel.h"
#include "state/LibraryCalendar.h"

namespace {
constexpr qreal kFocusRing = 1.5;
} // namespace

// The model is kept by reference and has to outlive the delegate.
SidebarMeetingDelegate::SidebarMeetingDelegate(const SidebarMeetingListModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

QRectF SidebarMeetingDelegate::entryRect(const QRect &itemRect)
{
    // An item 240 wide from 0 gives an entry from 8 to 232; the height stays as it is.
    return QRectF(itemRect).adjusted(kPaddingH, 0, -kPaddingH, 0);
}

QSize SidebarMeetingDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A row without an entry gets height 0.
    const SidebarEntry *entry = m_model.entry(index.row());
    return QSize(option.rect.width(), entry ? int(SidebarMeetingListModel::rowHeight(*entry)) : 0);
}

void SidebarMeetingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const int row = index.row();
    const QRectF rect = entryRect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (const SidebarMeetingRow::Content *meeting = m_model.meeting(row)) {
        if (meeting->isSelected)
            painter->fillPath(PLShape::continuousRoundedRect(rect, kRadius), PLColor::bgSelected());
        SidebarMeetingRow::paint(*painter, rect, *meeting, LibraryCalendar::current().zone, m_phase);
    } else if (const SidebarFolderRow::Content *folder = m_model.folder(row)) {
        // Only the matching row gets the hover or drop look; -1 matches no row.
        SidebarFolderRow::paint(*painter, rect, *folder,
                                {row == m_hoveredRow, row == m_dropRow ? m_dropProgress : 0.0});
    }
    // The ring shows only when focus was moved by keyboard, not after a click.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter->setPen(QPen(PLColor::accent(), kFocusRing));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its path, so on rect itself the 1.5 ring would stick out by 0.75.
        const QRectF ring = PLShape::insetForStroke(rect, kFocusRing);
        painter->drawPath(PLShape::continuousRoundedRect(ring, PLShape::radiusForStroke(kRadius, kFocusRing)));
    }
    painter->restore();
}
