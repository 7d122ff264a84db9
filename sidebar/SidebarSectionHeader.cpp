/*
 * Paints a section caption with a turning chevron and keeps the expanded state. A click goes
 * through setExpanded(), the same path as a call from code, which repaints and then emits
 * expandedChanged for the owner to show or hide its content. The header itself hides nothing.
 */
#include "sidebar/SidebarSectionHeader.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLExactFont.h"
#include "design/PLSymbol.h"

namespace {
constexpr qreal kSidebarSectionHeaderChevronSize = 9;
constexpr qreal kSidebarSectionHeaderSpacing = 4;
} // namespace

SidebarSectionHeader::SidebarSectionHeader(const QString &caption, QWidget *parent)
    : PLButton(parent), m_caption(caption)
{
    setAccessibleName(caption);
    // The state lives in m_expanded, not in the button's own checked flag.
    setCheckable(false);
    // Across the sidebar's whole width: a click anywhere on the row toggles.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void SidebarSectionHeader::setExpanded(bool expanded)
{
    // An unchanged value emits nothing, so listeners hear of real changes only.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    setAccessibleDescription(expanded ? tr("Expanded") : tr("Collapsed"));
    update();
    Q_EMIT expandedChanged(expanded);
}

QSize SidebarSectionHeader::sizeHint() const
{
    const PLExactFont font(PLEyebrowStyle::font());
    // The taller of the text and the chevron box sets the height, plus 5 above and 5 below.
    const qreal height = std::max(font.height(), PLSymbol::boxSide(kSidebarSectionHeaderChevronSize)) + 2 * kPaddingV;
    return QSize(int(2 * kPaddingH + PLSymbol::boxSide(kSidebarSectionHeaderChevronSize) + kSidebarSectionHeaderSpacing + font.horizontalAdvance(m_caption)),
                 int(std::ceil(height)));
}

void SidebarSectionHeader::paintButton(QPainter &painter)
{
    const qreal middle = height() / 2.0;
    const qreal side = PLSymbol::boxSide(kSidebarSectionHeaderChevronSize);
    painter.save();
    // The origin moves to the chevron's centre so that the rotation turns it in place; 90 degrees
    // is clockwise here and points it down.
    painter.translate(kPaddingH + side / 2, middle);
    painter.rotate(m_expanded ? 90 : 0);
    PLSymbol::paint(&painter, QRectF(-side / 2, -side / 2, side, side), QStringLiteral("chevron.right"), kSidebarSectionHeaderChevronSize,
                    PLColor::ink4());
    // Undone before the caption is drawn, or the text would be moved and turned too.
    painter.restore();
    const PLExactFont font(PLEyebrowStyle::font());
    painter.setPen(PLColor::get(PLEyebrowStyle::kColor));
    const qreal left = kPaddingH + side + kSidebarSectionHeaderSpacing;
    // The text is drawn from its baseline: in a row 24 high, a font 14 high with an ascent of 11
    // gives 12 - 7 + 11 = 16.
    font.draw(painter, QPointF(left, middle - font.height() / 2 + font.ascent()),
              font.elidedText(m_caption.toUpper(), Qt::ElideRight, width() - left - kPaddingH - m_trailingRoom));
}
