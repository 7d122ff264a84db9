/*
 * Measures and paints a tag as a capsule. The chosen state is fixed at construction and decides
 * font weight, text colour and background, so showing another choice takes a new chip; hover
 * changes only the background. Size and painting use the same font and padding, which keeps the
 * measured width right for the drawn text.
 */
#include "sidebar/SidebarTagChip.h"

#include <QPainter>

#include <cmath>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"

SidebarTagChip::SidebarTagChip(const QString &tag, bool isSelected, QWidget *parent)
    : PLButton(parent), m_tag(tag), m_selected(isSelected)
{
    setObjectName(QStringLiteral("tagChip"));
    setText(QStringLiteral("#") + tag);
    setAccessibleName(text());
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QFont SidebarTagChip::font() const
{
    // The chosen tag is set heavier, which can change its width, so sizeHint() measures with this
    // font as well.
    return PLFont::make(PLFontFamily::Sans, kFontSize, m_selected ? QFont::DemiBold : QFont::Medium);
}

QColor SidebarTagChip::background() const
{
    // Selection is tested first, so hovering does not change a chosen chip.
    if (m_selected)
        return PLColor::accentSoft();
    return m_hovering ? PLColor::bgHover() : PLColor::bgSunken();
}

QSize SidebarTagChip::sizeHint() const
{
    const PLExactFont exact(font());
    // Rounded up, since cutting off a fraction could leave too little room and elide the text.
    return QSize(int(std::ceil(exact.horizontalAdvance(text()) + 2 * kPaddingH)),
                 int(std::ceil(exact.height() + 2 * kPaddingV)));
}

void SidebarTagChip::paintButton(QPainter &painter)
{
    const QRectF shape = rect();
    painter.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height makes both ends round.
    painter.fillPath(PLShape::continuousRoundedRect(shape, shape.height() / 2), background());
    const PLExactFont exact(font());
    painter.setPen(m_selected ? PLColor::accent() : PLColor::ink2());
    exact.draw(painter, QPointF(kPaddingH, (shape.height() - exact.height()) / 2 + exact.ascent()),
               exact.elidedText(text(), Qt::ElideRight, shape.width() - 2 * kPaddingH));
}

void SidebarTagChip::enterEvent(QEnterEvent *event)
{
    PLButton::enterEvent(event);
    m_hovering = true;
    update();
}

void SidebarTagChip::leaveEvent(QEvent *event)
{
    PLButton::leaveEvent(event);
    m_hovering = false;
    update();
}
