/*
 * Paints the shared parts of a custom button and leaves its body to subclasses. Each paint sets
 * antialiasing and opacity, calls the subclass's paintButton(), then lays the focus ring on top,
 * shaped by its cornerRadius(). The focus handler records how focus arrived, and the next paint
 * reads that flag.
 */
#include "design/PLButton.h"

#include "design/PLExactFont.h"
#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

#include <QFocusEvent>

PLButton::PLButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void PLButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    paintButton(painter);
    if (hasFocus() && m_keyboardFocus) {
        // Undoes any fading left on the painter, so the ring shows at full strength.
        painter.setOpacity(1.0);
        constexpr qreal ring = 1.5;
        painter.setPen(QPen(PLColor::accent(), ring));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(PLShape::continuousRoundedRect(PLShape::insetForStroke(rect(), ring),
                                                        PLShape::radiusForStroke(cornerRadius(), ring)));
    }
}

void PLButton::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    // Any other reason, such as window activation, clears the flag and with it the ring.
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PLButton::drawCenteredText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                                const QColor &color)
{
    const PLExactFont exact(font);
    const qreal width = exact.horizontalAdvance(text);
    // Centres the line's height, then drops by the ascent: in a rect from 0 to 40, height 16 and
    // ascent 12 put the baseline at 20 - 8 + 12 = 24.
    const QPointF baseline(rect.center().x() - width / 2, rect.center().y() - exact.height() / 2 + exact.ascent());
    painter.setPen(color);
    exact.draw(painter, baseline, text);
}

QSizeF PLButton::textSize(const QString &text, const QFont &font)
{
    const PLExactFont exact(font);
    return {exact.horizontalAdvance(text), exact.height()};
}
