/*
 * Draws a short text centred on a rounded tint of its own colour. The widget stores a colour
 * token, not a colour, and resolves it at each paint, so a scheme change needs only a repaint.
 * sizeHint and paintEvent measure with the same font, which keeps the text within its padding.
 */
#include "design/PLPill.h"

#include "design/PLExactFont.h"
#include <QPainter>
#include <cmath>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLShape.h"

PLPill::PLPill(const QString &text, PLColorToken color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void PLPill::setText(const QString &text)
{
    m_text = text;
    // The size hint depends on the text, so the layout has to ask for it again; a new colour needs
    // only the repaint.
    updateGeometry();
    update();
}

void PLPill::setColor(PLColorToken color)
{
    m_color = color;
    update();
}

QSize PLPill::sizeHint() const
{
    // The eyebrow font draws upper case, so measuring it measures the shown text.
    const PLExactFont exact(PLEyebrowStyle::font());
    // Rounded up so the text is not cut: an advance of 30.4 plus 16 of padding gives 47.
    return {static_cast<int>(std::ceil(exact.horizontalAdvance(m_text) + 2 * kPaddingH)),
            static_cast<int>(std::ceil(exact.height() + 2 * kPaddingV))};
}

void PLPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = rect();
    const QColor color = PLColor::get(m_color);
    painter.setClipPath(PLShape::continuousRoundedRect(bounds, kRadius));
    painter.fillRect(bounds, PLColor::withOpacity(color, kTintOpacity));

    const PLExactFont exact(PLEyebrowStyle::font());
    painter.setPen(PLColor::get(PLColor::textToken(m_color)));
    const qreal width = exact.horizontalAdvance(m_text);
    // The text is placed by its baseline: in a pill 18 high, with a text height of 12 and an
    // ascent of 9, it lies at 9 - 6 + 9 = 12.
    exact.draw(painter,
               QPointF(bounds.center().x() - width / 2, bounds.center().y() - exact.height() / 2 + exact.ascent()),
               m_text);
}
