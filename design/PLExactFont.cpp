/*
 * Shapes text with a font enlarged by a small whole factor and brings the results back to design
 * size. The constructor fixes size, factor and enlarged font; the measuring methods divide by the
 * factor and draw() scales the painter by its inverse, so measured and drawn text agree.
 */
#include "design/PLExactFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "design/PLFont.h"

namespace {

// The smallest factor that makes the size a whole number of pixels.
int factorFor(qreal size)
{
    for (int factor = 1; factor <= 4; ++factor) {
        const qreal scaled = size * factor;
        if (std::abs(scaled - std::round(scaled)) < 0.01)
            return factor;
    }
    // No factor fits, as with 12.3 (24.6, 36.9, 49.2): the font is then rounded to 49 px and drawn
    // at 12.25.
    return 4;
}

} // namespace

PLExactFont::PLExactFont(const QFont &font)
    : m_size(PLFont::designSize(font))
    , m_factor(factorFor(m_size))
    , m_shaping(font)
{
    m_shaping.setPixelSize(std::max(1, static_cast<int>(std::lround(m_size * m_factor))));
    // Absolute spacing is in pixels and must grow with the glyphs; percentage spacing scales by
    // itself.
    if (font.letterSpacingType() == QFont::AbsoluteSpacing)
        m_shaping.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * m_factor);
}

qreal PLExactFont::ascent() const
{
    return QFontMetricsF(m_shaping).ascent() / m_factor;
}

qreal PLExactFont::descent() const
{
    return QFontMetricsF(m_shaping).descent() / m_factor;
}

qreal PLExactFont::height() const
{
    return QFontMetricsF(m_shaping).height() / m_factor;
}

qreal PLExactFont::lineSpacing() const
{
    return QFontMetricsF(m_shaping).lineSpacing() / m_factor;
}

qreal PLExactFont::horizontalAdvance(const QString &text) const
{
    return QFontMetricsF(m_shaping).horizontalAdvance(text) / m_factor;
}

QString PLExactFont::elidedText(const QString &text, Qt::TextElideMode mode, qreal width) const
{
    // The limit is enlarged to match the shaping font; the result is a string, so nothing is
    // scaled back.
    return QFontMetricsF(m_shaping).elidedText(text, mode, width * m_factor);
}

void PLExactFont::draw(QPainter &painter, const QPointF &baseline, const QString &text) const
{
    painter.save();
    // Moves before scaling, so the baseline stays in the caller's coordinates.
    painter.translate(baseline);
    if (m_factor != 1)
        painter.scale(1.0 / m_factor, 1.0 / m_factor);
    painter.setFont(m_shaping);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}
