#include "sidebar/SidebarSymbolButton.h"

#include <QPainter>

#include "design/PLColor.h"
#include "design/PLSymbol.h"

SidebarSymbolButton::SidebarSymbolButton(const QString &symbol, qreal symbolSize, qreal side, QWidget *parent)
    : PLButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_side(side)
{
    setCursor(Qt::PointingHandCursor);
}

QSize SidebarSymbolButton::sizeHint() const
{
    return {int(m_side), int(m_side)};
}

void SidebarSymbolButton::paintButton(QPainter &painter)
{
    // ink2: the "plus" is drawn in strokes thinner than a pixel, which never
    // reach their full colour; in ink3 they read 2.7:1 on the sidebar.
    PLSymbol::paint(&painter, rect(), m_symbol, m_symbolSize, PLColor::ink2());
}
