/*
 * Turns pointer and focus events into two flags and gives subclasses helpers to draw them. The
 * enter, leave and focus handlers go through setStates(), changing one flag and passing the other
 * on as it stands, and then call the base handler. Drawing the button itself is left to the
 * subclass's paintEvent().
 */
#include "design/MenuButton.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

MenuButton::MenuButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Colours are looked up while painting, so a repaint is enough to follow a new scheme.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void MenuButton::paintRowHighlight(QPainter &painter, qreal inset, qreal radius) const
{
    const QRectF area = QRectF(rect()).adjusted(inset, 0, -inset, 0);
    painter.fillPath(PLShape::continuousRoundedRect(area, radius), PLColor::bgHover());
}

void MenuButton::paintFocusRing(QPainter &painter, qreal radius) const
{
    if (!m_keyboardFocus)
        return;
    painter.setPen(QPen(PLColor::accent(), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the path, so an inset of 1 keeps the stroke inside the
    // widget; the radius shrinks by the same 1 to follow the outline.
    painter.drawPath(PLShape::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1));
}

void MenuButton::setStates(bool hovering, bool keyboardFocus)
{
    m_hovering = hovering;
    m_keyboardFocus = keyboardFocus;
    // Runs after both flags are stored, so an override reads the new state.
    highlightChanged();
    update();
}

void MenuButton::enterEvent(QEnterEvent *event)
{
    setStates(true, m_keyboardFocus);
    QAbstractButton::enterEvent(event);
}

void MenuButton::leaveEvent(QEvent *event)
{
    setStates(false, m_keyboardFocus);
    QAbstractButton::leaveEvent(event);
}

void MenuButton::focusInEvent(QFocusEvent *event)
{
    setStates(m_hovering, event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
    QAbstractButton::focusInEvent(event);
}

void MenuButton::focusOutEvent(QFocusEvent *event)
{
    setStates(m_hovering, false);
    QAbstractButton::focusOutEvent(event);
}

void MenuButton::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton itself clicks on Space. Returning here leaves the event accepted, so it does
    // not travel on to the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
