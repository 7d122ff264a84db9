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
    PLSymbol::paint(&painter, rect(), m_symbol, m_symbolSize, PLColor::ink3());
}
