/*
 * Draws a checkable button as a sliding switch; QAbstractButton holds the checked state and
 * handles the mouse and Space, while paintEvent() derives the whole picture from isChecked() and
 * hasFocus().
 */
#include "design/PLSwitch.h"

#include <QKeyEvent>
#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"

PLSwitch::PLSwitch(const QString &accessibleName, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void PLSwitch::keyPressEvent(QKeyEvent *event)
{
    // click() takes the same path as a mouse click, so `toggled` is emitted; returning here keeps
    // the key from also reaching the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PLSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline inside the widget: 30 x 18 becomes a 29 x 17
    // track.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(isChecked() ? Qt::NoPen : QPen(PLColor::line2(), 1));
    painter.setBrush(isChecked() ? PLColor::accent() : PLColor::bgSunken());
    painter.drawRoundedRect(track, radius, radius);
    // A 13 px knob with 2 px around it, at x 2.5 when off and 14.5 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    const QRectF knobRect(x, track.top() + 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(knobRect.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    if (hasFocus()) {
        painter.setPen(QPen(PLColor::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }
}
