/*
 * Draws one label centred in a rounded, outlined box sized to the measured text plus padding.
 */
#include "menubar/Kbd.h"

#include <QPainter>

#include "design/MenuFont.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

#include <cmath>

Kbd::Kbd(const QString &label, QWidget *parent) : QWidget(parent), m_label(label)
{
    setFont(MenuFont::mono(10));
    // Mouse events pass to the widget beneath, so a keycap placed on a button does not swallow its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are looked up while painting, so a repaint is enough.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QSize Kbd::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up, as a fractional width cut down could clip the text.
    return {int(std::ceil(metrics.horizontalAdvance(m_label) + 2 * kPaddingH)),
            int(std::ceil(metrics.height() + 2 * kPaddingV))};
}

void Kbd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLShape::fillWithBorder(painter, QRectF(rect()), kRadius, PLColor::bgSunken(), PLColor::line1(), kOutline);
    painter.setPen(PLColor::ink3Text());
    painter.setFont(font());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_label);
}
