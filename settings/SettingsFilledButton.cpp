/*
 * Paints a filled push button with an optional symbol before its title, leaving clicks and
 * keyboard handling to QAbstractButton. The size hint adds up the same margins, symbol box and gap
 * that painting steps through from left to right, so the two must change together. Colours are
 * read during painting, which is why an appearance change needs no more than an update.
 */
#include "settings/SettingsFilledButton.h"

#include <QPainter>

#include <cmath>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

namespace {
QFont titleFont()
{
    return PLFont::make(PLFontFamily::Sans, 13, QFont::DemiBold);
}
} // namespace

SettingsFilledButton::SettingsFilledButton(const QString &text, std::optional<QString> symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol))
{
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QSize SettingsFilledButton::sizeHint() const
{
    // The symbol's box and gap count only when there is a symbol, and the sum is rounded up so the
    // title is never short of a fraction of a pixel.
    qreal width = 2 * kPaddingH + PLExactFont(titleFont()).horizontalAdvance(text());
    if (m_symbol)
        width += PLSymbol::boxSide(kSymbolSize) + kSymbolSpacing;
    return {int(std::ceil(width)), kHeight};
}

void SettingsFilledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = isEnabled() ? PLColor::ink1() : PLColor::ink4();
    // Pressing fades whichever fill was chosen above, so this has to follow that choice.
    if (isDown())
        fill = PLColor::withOpacity(fill, 0.85);
    painter.fillPath(PLShape::continuousRoundedRect(QRectF(rect()), 8), fill);
    const QColor ink = PLColor::bgWindow();
    const PLExactFont font(titleFont());
    // Runs along as the left edge of the next item: the title starts at 16 without a symbol, or
    // after the symbol box and its 6 pt gap.
    qreal x = kPaddingH;
    if (m_symbol) {
        const qreal side = PLSymbol::boxSide(kSymbolSize);
        PLSymbol::paint(&painter, QRectF(x, (height() - side) / 2, side, side), *m_symbol, kSymbolSize, ink);
        x += side + kSymbolSpacing;
    }
    painter.setPen(ink);
    // With a font 16 high and an ascent of 12, the baseline lies at (34 - 16) / 2 + 12 = 21.
    font.draw(painter, {x, (height() - font.height()) / 2 + font.ascent()}, text());
    // Drawn last so the ring lies on top of the fill, and inset for its own width so it is not
    // clipped.
    if (hasFocus()) {
        painter.setPen(QPen(PLColor::accent(), 1.5));
        painter.drawPath(PLShape::continuousRoundedRect(PLShape::insetForStroke(QRectF(rect()), 1.5), 8));
    }
}
