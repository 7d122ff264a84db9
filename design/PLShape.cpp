#include "design/PLShape.h"

#include <QLineF>
#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace {

// How far the smoothing spreads each corner beyond its radius (0 = circular).
constexpr qreal kSmoothing = 0.6;

struct CornerParams {
    qreal p; // distance from the corner where the curve leaves the edge
    qreal a, b, c, d;
    qreal radius;
    qreal arcAngle; // degrees of the circular middle section
};

CornerParams cornerParams(qreal radius, qreal maxRadius)
{
    qreal smoothing = kSmoothing;
    radius = std::min(radius, maxRadius);
    qreal p = (1 + smoothing) * radius;
    if (p > maxRadius) {
        // Not enough room: spend only what fits on smoothing.
        smoothing = std::max<qreal>(0, maxRadius / radius - 1);
        p = std::min(p, maxRadius);
    }
    const qreal arcAngle = 90 * (1 - smoothing);
    const qreal alpha = 45 * smoothing;
    const qreal theta = (90 - arcAngle) / 2;
    const qreal p3ToP4 = radius * qTan(qDegreesToRadians(theta / 2));
    const qreal arcLength = qSin(qDegreesToRadians(arcAngle / 2)) * radius * M_SQRT2;
    const qreal c = p3ToP4 * qCos(qDegreesToRadians(alpha));
    const qreal d = c * qTan(qDegreesToRadians(alpha));
    const qreal b = (p - arcLength - c - d) / 3;
    const qreal a = 2 * b;
    return {p, a, b, c, d, radius, arcAngle};
}

// Appends one corner. `corner` is the rectangle's corner point, `in` the unit
// direction of travel along the edge that reaches it, `out` along the next edge.
void addCorner(QPainterPath &path, QPointF corner, QPointF in, QPointF out, const CornerParams &k)
{
    const QPointF curveEnd1 = corner - (k.p - k.a - k.b - k.c) * in + k.d * out;
    const QPointF arcEnd = corner - k.d * in + (k.p - k.a - k.b - k.c) * out;
    path.cubicTo(corner - (k.p - k.a) * in, corner - (k.p - k.a - k.b) * in, curveEnd1);

    // The circular middle part, as one cubic (exact to well under a pixel for <= 90 degrees).
    const QPointF centre = corner - k.radius * in + k.radius * out;
    const qreal handle = 4.0 / 3.0 * qTan(qDegreesToRadians(k.arcAngle) / 4) * k.radius;
    auto tangent = [&](QPointF onArc) {
        const QPointF r = onArc - centre;
        QPointF t(-r.y(), r.x());
        const qreal len = std::hypot(t.x(), t.y());
        if (len > 0)
            t /= len;
        // Orient along the travel direction (from `in` towards `out`).
        if (QPointF::dotProduct(t, in + out) < 0)
            t = -t;
        return t;
    };
    if (k.arcAngle > 0)
        path.cubicTo(curveEnd1 + handle * tangent(curveEnd1), arcEnd - handle * tangent(arcEnd), arcEnd);

    path.cubicTo(corner + (k.p - k.a - k.b) * out, corner + (k.p - k.a) * out, corner + k.p * out);
}

} // namespace

QPainterPath PLShape::continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal maxRadius = std::min(rect.width(), rect.height()) / 2;
    if (radius <= 0 || maxRadius <= 0) {
        path.addRect(rect);
        return path;
    }
    const CornerParams k = cornerParams(radius, maxRadius);
    const QPointF right(1, 0), down(0, 1), left(-1, 0), up(0, -1);

    path.moveTo(rect.left() + k.p, rect.top());
    path.lineTo(rect.right() - k.p, rect.top());
    addCorner(path, rect.topRight(), right, down, k);
    path.lineTo(rect.right(), rect.bottom() - k.p);
    addCorner(path, rect.bottomRight(), down, left, k);
    path.lineTo(rect.left() + k.p, rect.bottom());
    addCorner(path, rect.bottomLeft(), left, up, k);
    path.lineTo(rect.left(), rect.top() + k.p);
    addCorner(path, rect.topLeft(), up, right, k);
    path.closeSubpath();
    return path;
}

QRectF PLShape::insetForStroke(const QRectF &rect, qreal lineWidth)
{
    const qreal half = lineWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

qreal PLShape::radiusForStroke(qreal radius, qreal lineWidth)
{
    return std::max<qreal>(0, radius - lineWidth / 2);
}

void PLShape::fillWithBorder(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                             const QColor &border, qreal lineWidth)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(continuousRoundedRect(rect, radius));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, lineWidth));
    painter.drawPath(continuousRoundedRect(insetForStroke(rect, lineWidth), radiusForStroke(radius, lineWidth)));
}
