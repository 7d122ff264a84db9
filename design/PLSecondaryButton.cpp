/*
 * Sizes and paints a bordered text button. The size hint and the painting take their font from one
 * helper, so the label is measured in the type it is drawn in.
 */
#include "design/PLSecondaryButton.h"

#include <QPainter>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLTextStyleModifier.h"

namespace {

QFont secondaryLabelFont()
{
    return PLTextStyleModifier(PLTextStyle::sidebarItem).font();
}

} // namespace

PLSecondaryButton::PLSecondaryButton(const QString &text, QWidget *parent)
    : PLButton(parent)
{
    setText(text);
}

QSize PLSecondaryButton::sizeHint() const
{
    const QSizeF label = textSize(text(), secondaryLabelFont());
    // Rounded up to whole pixels: a label 40.2 wide plus 28 of padding gives 69.
    return {static_cast<int>(std::ceil(label.width() + 2 * kPaddingH)),
            static_cast<int>(std::ceil(label.height() + 2 * kPaddingV))};
}

void PLSecondaryButton::paintButton(QPainter &painter)
{
    const QRectF bounds = rect();
    PLShape::fillWithBorder(painter, bounds, kRadius, isDown() ? PLColor::bgHover() : PLColor::bgElevated(),
                            PLColor::line2(), kBorderWidth);

    drawCenteredText(painter, bounds, text(), secondaryLabelFont(), PLColor::ink2());
}
