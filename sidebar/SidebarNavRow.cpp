/*
 * Draws the shell shared by sidebar navigation rows and leaves the icon and title to a subclass.
 * The setter and the pointer events change the active and hover flags and ask for a repaint;
 * paintButton turns those flags into a background, then hands paintContent the places it worked
 * out. The subclass's contentHeight() sets the row's height.
 */
#include "sidebar/SidebarNavRow.h"

#include <QPainter>

#include <cmath>

#include "design/PLColor.h"
#include "design/PLShape.h"

SidebarNavRow::SidebarNavRow(QWidget *parent) : PLButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SidebarNavRow::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

QSize SidebarNavRow::sizeHint() const
{
    // 80 is the width allowed for the title: 24 + 10 + 18 + 8 + 80 = 140, against a minimum of 60
    // without it.
    return {int(2 * kPaddingH + kBox + kIconFrame + 2 * kSpacing + 80), int(std::ceil(contentHeight() + 2 * kPaddingV))};
}

QSize SidebarNavRow::minimumSizeHint() const
{
    return {int(2 * kPaddingH + kBox + kIconFrame + 2 * kSpacing), sizeHint().height()};
}

void SidebarNavRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    PLButton::enterEvent(event);
}

void SidebarNavRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    PLButton::leaveEvent(event);
}

void SidebarNavRow::paintButton(QPainter &painter)
{
    const QRectF bounds = rect();
    if (m_active)
        painter.fillPath(PLShape::continuousRoundedRect(bounds, kRadius), PLColor::bgSelected());
    else if (m_hovering)
        painter.fillPath(PLShape::continuousRoundedRect(bounds, kRadius), PLColor::bgHover());
    // The icon starts at 12 + 10 + 4 = 26 and the title at 26 + 18 + 4 = 48.
    const qreal iconLeft = kPaddingH + kBox + kSpacing;
    const QRectF iconFrame(iconLeft, kPaddingV, kIconFrame, bounds.height() - 2 * kPaddingV);
    paintContent(painter, iconFrame, iconLeft + kIconFrame + kSpacing);
}
