/*
 * Draws a filled, rounded button with a centred label and an optional leading glyph. contentSize()
 * measures glyph, gap and text together; sizeHint() adds padding to it and paintButton() centres
 * the same block, so layout and drawing agree. The glyph is a stored callback that receives its
 * rectangle and the label's colour at paint time.
 */
#include "design/PLFilledButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/PLTextStyleModifier.h"

namespace {

QFont labelFont()
{
    return PLTextStyleModifier(PLTextStyle::sidebarItemBold).font();
}

} // namespace

PLFilledButton::PLFilledButton(Kind kind, const QString &text, QWidget *parent)
    : PLButton(parent)
    , m_kind(kind)
{
    setText(text);
}

QColor PLFilledButton::fillColor() const
{
    // Stop takes the deeper red of filled controls, so that its white label reads 4.5:1.
    return m_kind == Record ? PLColor::ink1() : PLColor::recFill();
}

QColor PLFilledButton::labelColor() const
{
    // White on the red in both schemes.
    return m_kind == Record ? PLColor::inkOn(PLColorToken::ink1) : QColor(Qt::white);
}

void PLFilledButton::setLeadingGlyph(QSizeF size, qreal spacing, GlyphPainter painter)
{
    m_glyphSize = size;
    m_glyphSpacing = spacing;
    m_glyph = std::move(painter);
    // The glyph counts towards sizeHint(), so layouts have to ask for it again.
    updateGeometry();
    update();
}

void PLFilledButton::setLeadingSymbol(const QString &symbol, qreal pointSize, qreal spacing)
{
    const qreal side = PLSymbol::boxSide(pointSize);
    // Captures the symbol by value, since the callback outlives this call; the colour arrives with
    // each paint and so follows the scheme.
    setLeadingGlyph({side, side}, spacing, [symbol, pointSize](QPainter &p, const QRectF &r, const QColor &c) {
        PLSymbol::paint(&p, r, symbol, pointSize, c);
    });
}

QSizeF PLFilledButton::contentSize() const
{
    QSizeF size = textSize(text(), labelFont());
    if (m_glyph) {
        size.setWidth(size.width() + m_glyphSize.width() + m_glyphSpacing);
        size.setHeight(std::max(size.height(), m_glyphSize.height()));
    }
    return size;
}

QSize PLFilledButton::sizeHint() const
{
    const QSizeF content = contentSize();
    return {static_cast<int>(std::ceil(content.width() + 2 * kPaddingH)),
            static_cast<int>(std::ceil(content.height() + 2 * kPaddingV))};
}

void PLFilledButton::paintButton(QPainter &painter)
{
    const QRectF bounds = rect();
    QColor fill = fillColor();
    // Fades the fill alone; the label and glyph keep their full colour.
    if (isDown())
        fill = PLColor::withOpacity(fill, kPressedOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(PLShape::continuousRoundedRect(bounds, kRadius));

    // Qualified because the local variable of the same name already hides the method here.
    const QColor labelColor = PLFilledButton::labelColor();
    const QSizeF content = contentSize();
    // With bounds 100 wide and content 60, x starts at 20; a 12 wide glyph with a 6 gap moves the
    // text to 38 and leaves it 42, ending at 80.
    qreal x = bounds.center().x() - content.width() / 2;
    if (m_glyph) {
        const QRectF glyphRect(x, bounds.center().y() - m_glyphSize.height() / 2, m_glyphSize.width(),
                               m_glyphSize.height());
        // Keeps pen, brush or transform changes made by the callback away from the text drawn
        // next.
        painter.save();
        m_glyph(painter, glyphRect, labelColor);
        painter.restore();
        x += m_glyphSize.width() + m_glyphSpacing;
    }
    const qreal textWidth = content.width() - (m_glyph ? m_glyphSize.width() + m_glyphSpacing : 0);
    drawCenteredText(painter, QRectF(x, bounds.top(), textWidth, bounds.height()), text(), labelFont(), labelColor);
}
