/*
 * Draws a separator line inside a widget of fixed height and stretching width, reading its colour
 * at each paint so that an appearance change needs only a repaint.
 */
#include "menubar/MenuDivider.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"

MenuDivider::MenuDivider(QWidget *parent) : QWidget(parent)
{
    // 6 + 0.5 + 6 points, on whole pixels.
    setFixedHeight(2 * kSpace + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void MenuDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, kSpace, width(), kLine), PLColor::line1());
}
