#include "sidebar/SidebarMeetingDelegate.h"

#include <QPainter>

#include "app/design/PLColor.h"
#include "app/design/PLShape.h"
#include "sidebar/SidebarMeetingListModel.h"
#include "state/LibraryCalendar.h"

namespace {
constexpr qreal kFocusRing = 1.5;
} // namespace

SidebarMeetingDelegate::SidebarMeetingDelegate(const SidebarMeetingListModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

QRectF SidebarMeetingDelegate::entryRect(const QRect &itemRect)
{
    return QRectF(itemRect).adjusted(kPaddingH, 0, -kPaddingH, 0);
}

QSize SidebarMeetingDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), int(SidebarMeetingRow::height()));
}

void SidebarMeetingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const SidebarMeetingRow::Content *entry = m_model.entry(index.row());
    if (!entry)
        return;
    const QRectF rect = entryRect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (entry->isSelected)
        painter->fillPath(PLShape::continuousRoundedRect(rect, kRadius), PLColor::bgSelected());
    SidebarMeetingRow::paint(*painter, rect, *entry, LibraryCalendar::current().zone, m_phase);
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter->setPen(QPen(PLColor::accent(), kFocusRing));
        painter->setBrush(Qt::NoBrush);
        const QRectF ring = PLShape::insetForStroke(rect, kFocusRing);
        painter->drawPath(PLShape::continuousRoundedRect(ring, PLShape::radiusForStroke(kRadius, kFocusRing)));
    }
    painter->restore();
}
