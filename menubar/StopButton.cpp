/*
 * Paints a filled button whose stop symbol and title are centred together as one group. The size
 * hint measures the same symbol, gap and font as the painting, so the two must change together.
 */
#include "menubar/StopButton.h"

#include <QPainter>

#include "design/MenuFont.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

namespace {
constexpr qreal kSymbolSize = 10;
constexpr qreal kSpacing = 6;
} // namespace

StopButton::StopButton(QWidget *parent) : MenuButton(parent)
{
    setText(tr("Stop & process"));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QSize StopButton::sizeHint() const
{
    const QFontMetrics metrics(MenuFont::system(12, QFont::DemiBold));
    // The 28 is the room around the group: at exactly this width, centring leaves about 14 on each
    // side.
    return {int(PLSymbol::boxSide(kSymbolSize) + kSpacing + metrics.horizontalAdvance(text()) + 28), kHeight};
}

void StopButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    painter.fillPath(PLShape::continuousRoundedRect(area, kRadius),
                     isDown() ? PLColor::withOpacity(PLColor::recFill(), 0.85) : PLColor::recFill());
    paintFocusRing(painter, kRadius);
    const QFont font = MenuFont::system(12, QFont::DemiBold);
    const qreal symbol = PLSymbol::boxSide(kSymbolSize);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    // In a button 300 wide, a symbol box of 14 and a text of 80 give (300 - 14 - 6 - 80) / 2 =
    // 100, so the symbol starts at 100 and the text at 120.
    const qreal left = (area.width() - symbol - kSpacing - textWidth) / 2;
    PLSymbol::paint(&painter, QRectF(left, (area.height() - symbol) / 2, symbol, symbol), QStringLiteral("stop.fill"),
                    kSymbolSize, Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The extra 1 gives the text rectangle a little slack beyond the measured width.
    painter.drawText(QRectF(left + symbol + kSpacing, 0, textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}
