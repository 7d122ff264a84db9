/*
 * Lets the proxied style draw each primitive, then redraws the outline of check box indicators in
 * a design colour, the accent while the box shows keyboard focus.
 */
#include "design/PLCheckBoxStyle.h"

#include <QCheckBox>
#include <QPainter>
#include <QStyleOption>

#include "design/PLColor.h"

PLCheckBoxStyle::PLCheckBoxStyle() = default;

void PLCheckBoxStyle::apply(QCheckBox *box)
{
    auto *style = new PLCheckBoxStyle;
    // QWidget::setStyle() does not take ownership, so this parent is what deletes the style with
    // the box.
    style->setParent(box);
    box->setStyle(style);
}

void PLCheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                    const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox)
        return;
    // Drawn over the platform's own outline, on the same pixels.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    const bool keyboardFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    painter->setPen(QPen(keyboardFocus ? PLColor::accent() : PLColor::ink3(), 1));
    // A 1 px pen covers one pixel more than the rectangle's size, so a 13 px box is drawn as 12 to
    // stay inside it.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}
