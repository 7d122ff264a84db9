/*
 * Paints one symbol in a fixed-size box that lets mouse events through to the widget below. Symbol
 * and tint are stored as given and resolved in paintEvent(), so a setter or an appearance change
 * needs just a repaint.
 */
#include "design/MenuSymbol.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLSymbol.h"

MenuSymbol::MenuSymbol(const QString &symbol, qreal pointSize, PLColorToken tint, QSize box, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_pointSize(pointSize), m_tint(tint), m_box(box)
{
    setFixedSize(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void MenuSymbol::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void MenuSymbol::setTint(PLColorToken tint)
{
    m_tint = tint;
    // The fixed colour has to go, because resolvedTint() prefers it to the token.
    m_fixed = QColor();
    update();
}

void MenuSymbol::setFixedTint(const QColor &color)
{
    m_fixed = color;
    update();
}

QColor MenuSymbol::resolvedTint() const
{
    // An invalid QColor means no fixed colour, so setFixedTint(QColor()) also returns to the
    // token.
    return m_fixed.isValid() ? m_fixed : PLColor::get(m_tint);
}

void MenuSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLSymbol::paint(&painter, QRectF(rect()), m_symbol, m_pointSize, resolvedTint());
}
