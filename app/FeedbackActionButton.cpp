/*
 * Draws a fixed-height button in one of two looks chosen by its kind. The width hint and the
 * painting share labelFont(), so the measured text is the painted text.
 */
#include "app/FeedbackActionButton.h"

#include <QPainter>

#include <cmath>

#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLShape.h"

FeedbackActionButton::FeedbackActionButton(Kind kind, const QString &text, QWidget *parent)
    : PLButton(parent), m_kind(kind)
{
    setText(text);
    setFixedHeight(kHeight);
}

QFont FeedbackActionButton::labelFont() const
{
    return PLFont::make(PLFontFamily::Sans, kTextSize, m_kind == Primary ? QFont::DemiBold : QFont::Medium);
}

QSize FeedbackActionButton::sizeHint() const
{
    // Rounded up so that a fractional width does not cut the label: text 70.2 wide gives 70.2 + 32
    // = 102.2, hence 103.
    return {static_cast<int>(std::ceil(textSize(text(), labelFont()).width() + 2 * kPaddingH)), kHeight};
}

void FeedbackActionButton::paintButton(QPainter &painter)
{
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    if (m_kind == Primary) {
        painter.setBrush(PLColor::ink1());
        painter.drawPath(PLShape::continuousRoundedRect(bounds, kRadius));
        drawCenteredText(painter, bounds, text(), labelFont(), PLColor::bgWindow());
        return;
    }
    // Only this kind changes its fill while pressed; the primary look has already returned.
    PLShape::fillWithBorder(painter, bounds, kRadius, isDown() ? PLColor::bgHover() : PLColor::bgElevated(),
                            PLColor::line2(), kBorderWidth);
    drawCenteredText(painter, bounds, text(), labelFont(), PLColor::ink2());
}
