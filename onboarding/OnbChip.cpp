/*
 * Sizes and paints a short text on a rounded plate, with the palette left to the subclass through
 * colors(). The constructor stores the font on the widget, so sizeHint() measures with the same
 * font that paintEvent() draws with.
 */
#include "onboarding/OnbChip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include "design/PLAppearance.h"
#include "design/PLShape.h"

namespace {
constexpr qreal kPaddingH = 5;
constexpr qreal kPaddingV = 1;
constexpr qreal kOnbChipRadius = 3;
constexpr qreal kBorder = 0.5;
} // namespace

OnbChip::OnbChip(const QString &text, const QFont &font, QWidget *parent) : QWidget(parent), m_text(text)
{
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QSize OnbChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so that a fractional width does not cut the text: 20.3 points of text plus 2 * 5
    // gives 30.3, hence 31.
    return {qCeil(metrics.horizontalAdvance(m_text) + 2 * kPaddingH), qCeil(metrics.height() + 2 * kPaddingV)};
}

void OnbChip::paintEvent(QPaintEvent *)
{
    const Colors c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLShape::fillWithBorder(painter, QRectF(rect()), kOnbChipRadius, c.fill, c.border, kBorder);
    painter.setFont(font());
    painter.setPen(c.text);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
}
