#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Shapes shared by the design system's controls.
class PLShape
{
public:
    // A rounded rectangle with continuous ("smooth") corners: each corner eases
    // from the straight edge into its arc instead of meeting a circle abruptly.
    // The radius is capped at half the shorter side; at that cap the corners
    // become plain circular arcs, so a square of side 2r is a circle.
    static QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

    // The rectangle a border of `lineWidth` is stroked on so that it lies
    // inside `rect`'s edge, and the radius that keeps it parallel to the fill.
    static QRectF insetForStroke(const QRectF &rect, qreal lineWidth);
    static qreal radiusForStroke(qreal radius, qreal lineWidth);
    // Fills `rect` with continuous corners of `radius`, then strokes a border
    // of `lineWidth` inside its edge.
    static void fillWithBorder(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                               const QColor &border, qreal lineWidth);
};
