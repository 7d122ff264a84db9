/*
 * Draws a list of levels as a row of rounded bars. paint derives the bar count from the frame's
 * width and passes that one count to resample and playedCount, so levels, colours and the drawing
 * loop agree on it.
 */
#include "detail/WaveformBars.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLShape.h"

WaveformBars::WaveformBars(QList<float> samples, qreal progress, qreal barWidth, qreal barSpacing, qreal minBarHeight)
    : m_samples(std::move(samples))
    , m_progress(progress)
    , m_barWidth(barWidth)
    , m_barSpacing(barSpacing)
    , m_minBarHeight(minBarHeight)
{
}

int WaveformBars::barCount(qreal width, qreal barWidth, qreal barSpacing)
{
    const qreal step = barWidth + barSpacing;
    if (!(step > 0))
        return 1;
    // n bars have n - 1 gaps, hence the extra spacing: width 100, bars of 3 and spacing 2 give 102
    // / 5 = 20.4, so 20 bars taking 98.
    const qreal fit = (width + barSpacing) / step;
    // NaN or infinity must not reach the cast to int.
    if (!std::isfinite(fit) || fit < 2)
        return 1;
    return static_cast<int>(fit);
}

QList<float> WaveformBars::resample(const QList<float> &samples, int count)
{
    if (count <= 0)
        return {};
    if (samples.isEmpty())
        return QList<float>(count, kEmptyLevel);
    const qsizetype n = samples.size();
    if (n == count)
        return samples;
    QList<float> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        // 10 samples for 4 bars use indices 0, 2, 5 and 7; 3 samples for 6 bars use 0, 0, 1, 1, 2,
        // 2.
        const auto index = static_cast<qsizetype>(double(i) * double(n) / double(count));
        out.append(samples.at(std::min(index, n - 1)));
    }
    return out;
}

int WaveformBars::playedCount(int count, qreal progress)
{
    const qreal played = count * progress;
    if (!std::isfinite(played) || played <= 0)
        return 0;
    // 20 bars at 0.33 give 6.6, so 6; progress above 1 stops at `count`.
    return static_cast<int>(std::min<qreal>(played, count));
}

void WaveformBars::paint(QPainter &painter, const QRectF &frame) const
{
    const int count = barCount(frame.width(), m_barWidth, m_barSpacing);
    const QList<float> values = resample(m_samples, count);
    const int played = playedCount(count, m_progress);
    const QColor playedColor = PLColor::accent();
    const QColor restColor = PLColor::withOpacity(PLColor::ink4(), kUnplayedOpacity);
    const qreal h = frame.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const float value = values.at(i);
        // The cap comes last, so a frame lower than the minimum height still holds its bars. A
        // sample that is not finite counts as 0.
        const qreal height = std::min(h, std::max<qreal>(std::isfinite(value) ? value * h : 0, m_minBarHeight));
        const QRectF bar(frame.left() + i * (m_barWidth + m_barSpacing), frame.top() + (h - height) / 2, m_barWidth,
                         height);
        painter.setBrush(i < played ? playedColor : restColor);
        painter.drawPath(PLShape::continuousRoundedRect(bar, m_barWidth / 2));
    }
    painter.restore();
}
