/*
 * Draws a square with a border and a centred symbol, coloured by an active flag and the pressed
 * state. The constructor fixes the widget's size from the given side; later calls to setActive and
 * setSymbol change only stored state and ask for a repaint, so the layout around the button stays
 * put.
 */
#include "design/PLFooterIconButton.h"

#include <QPainter>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

PLFooterIconButton::PLFooterIconButton(const QString &symbol, qreal symbolPointSize, qreal size, QWidget *parent)
    : PLButton(parent)
    , m_symbol(symbol)
    , m_symbolPointSize(symbolPointSize)
    , m_size(size)
{
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
}

void PLFooterIconButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void PLFooterIconButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

QSize PLFooterIconButton::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void PLFooterIconButton::paintButton(QPainter &painter)
{
    // The square keeps the exact side while the widget is rounded up: 27.5 gives a 28 pixel widget
    // with half a pixel left free at the right and bottom.
    const QRectF square(0, 0, m_size, m_size);
    QColor fill = PLColor::bgElevated();
    if (m_active)
        fill = PLColor::bgSelected();
    else if (isDown())
        fill = PLColor::bgHover();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(PLShape::continuousRoundedRect(square, kRadius));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PLColor::line2(), kBorderWidth));
    // Inset by 0.25 with the radius cut from 5 to 4.75, the stroke ends flush with the fill's
    // edge.
    painter.drawPath(PLShape::continuousRoundedRect(PLShape::insetForStroke(square, kBorderWidth),
                                                    PLShape::radiusForStroke(kRadius, kBorderWidth)));

    PLSymbol::paint(&painter, square, m_symbol, m_symbolPointSize, m_active ? PLColor::ink1() : PLColor::ink2());
}
