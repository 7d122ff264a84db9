/*
 * Measures and paints a small fixed-size capsule holding a check mark and a word. The size hint
 * and the painting use the same paddings, symbol box and font, so a change to one has to be made
 * in the other or the text gets clipped or sits off centre. A change of appearance only triggers a
 * repaint, as colours are fetched anew in each paint.
 */
#include "settings/SavedPill.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLSymbol.h"

namespace {

// Shared by sizeHint() and paintEvent() so that the measured text is the painted text.
PLExactFont textFont()
{
    return PLExactFont(PLFont::make(PLFontFamily::Sans, SavedPill::kTextSize, QFont::Medium));
}

const QString kText = QStringLiteral("Saved");

} // namespace

SavedPill::SavedPill(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(kText);
    // As tall as its text and padding, not the header bar it sits in.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QSize SavedPill::sizeHint() const
{
    const PLExactFont font = textFont();
    const qreal width = 2 * kPaddingH + PLSymbol::boxSide(kSymbolSize) + kSpacing + font.horizontalAdvance(kText);
    const qreal height = 2 * kPaddingV + std::max(font.height(), PLSymbol::boxSide(kSymbolSize));
    // toSize() rounds to the nearest pixel and could cut off a fraction; the extra pixel prevents
    // that. A width of 50.4 becomes 50, then 51.
    return QSizeF(width, height).toSize() + QSize(1, 1);
}

void SavedPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 outline, so the stroke stays inside the widget instead of being
    // clipped at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    // Half the height as radius turns the short sides into semicircles.
    const qreal radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::withOpacity(PLColor::ok(), 0.12));
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(QPen(PLColor::withOpacity(PLColor::ok(), 0.25), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);

    const PLExactFont font = textFont();
    const qreal side = PLSymbol::boxSide(kSymbolSize);
    const QRectF symbol(kPaddingH, (height() - side) / 2, side, side);
    PLSymbol::paint(&painter, symbol, QStringLiteral("checkmark"), kSymbolSize, PLColor::ok());
    painter.setPen(PLColor::okText());
    // Text is drawn from its baseline: the first part centres the line vertically, and the ascent
    // moves down from its top to the baseline.
    const qreal baseline = (height() - font.height()) / 2 + font.ascent();
    font.draw(painter, {symbol.right() + kSpacing, baseline}, kText);
}
