#pragma once

#include <QMarginsF>
#include <QRectF>

class QPainter;

// The capsule every pill under the meeting title sits on: bgElevated, a
// 0.5 pt border of ink4 at 40 % inside the edge, 10 pt of padding before the
// content, 12 after, 5 above and below; the content in ink2.
class MetaPillBackground
{
public:
    static constexpr QMarginsF kPadding{10, 5, 12, 5};
    static constexpr qreal kBorderWidth = 0.5;
    static constexpr qreal kBorderOpacity = 0.4;

    static void paint(QPainter &painter, const QRectF &rect);
};
