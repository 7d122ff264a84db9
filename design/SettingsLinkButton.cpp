/*
 * Draws a text link with an optional symbol behind it. The size hint and the painting measure with
 * the same font, so the drawn text fits the space asked for. The colour is looked up at each
 * paint, so a scheme change needs no more than an update().
 */
#include "design/SettingsLinkButton.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLSymbol.h"

namespace {
constexpr qreal kSettingsLinkButtonSymbolSize = 9;
constexpr qreal kSymbolSpacing = 4;
} // namespace

SettingsLinkButton::SettingsLinkButton(const QString &text, const Look &look, QWidget *parent)
    : QAbstractButton(parent), m_look(look)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

// Hides QWidget::font(): measuring and painting both take the font from the look, so setFont()
// does not change the text.
QFont SettingsLinkButton::font() const
{
    QFont font = PLFont::make(PLFontFamily::Sans, m_look.size, m_look.weight);
    font.setUnderline(m_look.underline);
    return font;
}

QSize SettingsLinkButton::sizeHint() const
{
    const PLExactFont exact(font());
    qreal width = exact.horizontalAdvance(text());
    if (m_look.trailingSymbol)
        width += kSymbolSpacing + PLSymbol::boxSide(kSettingsLinkButtonSymbolSize);
    // The spare 2 px across match the wider text rectangle in paintEvent(), which keeps rounding
    // from cutting the last glyph.
    return QSizeF(width + 2, exact.height() + 4).toSize();
}

void SettingsLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed, and the opacity also applies to the symbol and the focus frame.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.4);
    const QColor color = PLColor::get(m_look.color);
    const QFont qfont = font();
    const PLExactFont exact(qfont);
    const qreal top = (height() - exact.height()) / 2;
    painter.setPen(color);
    painter.setFont(qfont);
    const qreal textWidth = exact.horizontalAdvance(text());
    painter.drawText(QRectF(0, top, textWidth + 2, exact.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_look.trailingSymbol) {
        const qreal side = PLSymbol::boxSide(kSettingsLinkButtonSymbolSize);
        PLSymbol::paint(&painter, QRectF(textWidth + kSymbolSpacing, (height() - side) / 2, side, side),
                        *m_look.trailingSymbol, kSettingsLinkButtonSymbolSize, color);
    }
    if (hasFocus()) {
        painter.setPen(QPen(PLColor::accent(), 1));
        // Half a pixel inwards, the 1 px frame lies wholly inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}
