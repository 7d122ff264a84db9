/*
 * Draws a filled circle across a fixed square and looks its colour up at each paint, so a new
 * token or appearance needs only a repaint.
 */
#include "settings/StatusDot.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"

StatusDot::StatusDot(int side, PLColorToken color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(side, side);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void StatusDot::setColor(PLColorToken color)
{
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the circle has no outline in another colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::get(m_color));
    painter.drawEllipse(QRectF(rect()));
}
