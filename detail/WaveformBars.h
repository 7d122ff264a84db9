#pragma once

#include <QList>
#include <QRectF>

class QPainter;

// The recording drawn as a row of bars fitted to whatever width it is given:
// as many bars as fit, each the sample at its position (nearest lower index,
// no averaging), as a fraction of the full height but never below the
// minimum. Bars before the played fraction are in the accent colour, the rest
// in ink4 at 55 %.
class WaveformBars
{
public:
    // The level shown for every bar while there are no samples yet.
    static constexpr float kEmptyLevel = 0.05f;
    static constexpr qreal kUnplayedOpacity = 0.55;

    WaveformBars(QList<float> samples, qreal progress, qreal barWidth, qreal barSpacing, qreal minBarHeight);

    // Bars that fit `width`: (width + spacing) / (bar + spacing), truncated;
    // 1 when that is below 2.
    static int barCount(qreal width, qreal barWidth, qreal barSpacing);
    // `samples` brought to `count` values (see the class comment); `count`
    // values of kEmptyLevel when there are none.
    static QList<float> resample(const QList<float> &samples, int count);
    // How many of `count` bars are coloured as played.
    static int playedCount(int count, qreal progress);

    // Draws the bars into `frame`, vertically centred, from its left edge.
    void paint(QPainter &painter, const QRectF &frame) const;

private:
    QList<float> m_samples;
    qreal m_progress;
    qreal m_barWidth;
    qreal m_barSpacing;
    qreal m_minBarHeight;
};
