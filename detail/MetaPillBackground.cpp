/*
 * Paints a pill's fill and border with half the height as corner radius: 24 high gives 12.
 */
#include "detail/MetaPillBackground.h"

#include <QPainter>

#include "design/PLColor.h"
#include "design/PLShape.h"

void MetaPillBackground::paint(QPainter &painter, const QRectF &rect)
{
    PLShape::fillWithBorder(painter, rect, rect.height() / 2, PLColor::bgElevated(),
                            PLColor::withOpacity(PLColor::ink4(), kBorderOpacity), kBorderWidth);
}
