/*
 * Turns two lists of input levels into spring-animated bars and paints them as two overlaid rows.
 * New levels set a target height per bar and start a timer if animations are on; each tick moves
 * every bar along its spring, requests a repaint, and stops the timer once both rows rest.
 * Painting only reads the current bar heights, so targets and motion are changed by setLevels and
 * the timer alone. The level lists also drive the size hint and the text given to accessibility.
 */
#include "design/AudioWaveformView.h"

#include <QImage>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLMotion.h"

namespace {

// The bars' spring: mass 1, stiffness 320, damping 20 (under-damped).
constexpr qreal kStiffness = 320;
constexpr qreal kDamping = 20;
constexpr qreal kMass = 1;
// Close enough to rest to stop stepping (points, points per second).
constexpr qreal kRestDistance = 0.02;
constexpr qreal kRestVelocity = 0.5;

} // namespace

AudioWaveformView::AudioWaveformView(Geometry geometry, PLColorToken micColor, PLColorToken systemColor,
                                     QWidget *parent)
    : QWidget(parent)
    , m_geometry(geometry)
    , m_micColor(micColor)
    , m_systemColor(systemColor)
{
    // Fixed in both directions makes layouts take sizeHint as the exact size, which is why
    // setLevels must announce a changed bar count.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PLAccessible::setRole(this, QAccessible::StaticText);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QString AudioWaveformView::levelsText(const QList<float> &micLevels, const QList<float> &systemLevels)
{
    // The loudest band of each source in steps of ten percent: read out as
    // it changes, not at the meter's 30 Hz.
    const auto percent = [](const QList<float> &levels) {
        // Starting at 0 makes an empty list read as 0%. Non-finite levels also count as 0 here,
        // unlike in barHeight.
        float loudest = 0;
        for (const float level : levels)
            loudest = std::max(loudest, std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f);
        // Rounds to the nearest tenth: 0.34 becomes 3.4, then 3, and is read as 30.
        return int(std::lround(loudest * 10)) * 10;
    };
    return tr("Microphone %1%, system audio %2%").arg(percent(micLevels)).arg(percent(systemLevels));
}

qreal AudioWaveformView::barHeight(float level, qreal minHeight, qreal maxHeight)
{
    // Written so that NaN fails the first test and lands on 1.
    float c = level < 1.0f ? level : 1.0f;
    c = c >= 0.0f ? c : 0.0f;
    // With heights 2 to 22, level 0.5 gives 2 + 20 * 0.5 = 12.
    return minHeight + (maxHeight - minHeight) * static_cast<double>(c);
}

qreal AudioWaveformView::rowWidth(qsizetype count) const
{
    // Without this return, an empty row would get a width of minus one spacing.
    if (count <= 0)
        return 0;
    // Gaps lie only between bars: three bars 2 wide with spacing 2 take 6 + 4 = 10.
    return static_cast<qreal>(count) * m_geometry.barWidth + static_cast<qreal>(count - 1) * m_geometry.barSpacing;
}

QSize AudioWaveformView::sizeHint() const
{
    const qreal width = rowWidth(std::max(m_micLevels.size(), m_systemLevels.size()));
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m_geometry.maxHeight))};
}

void AudioWaveformView::retarget(QList<Bar> &bars, const QList<float> &levels)
{
    const bool animate = PLMotion::animationsEnabled();
    // Taken before the resize, so the loop can tell new bars from those already on screen.
    const qsizetype existing = bars.size();
    bars.resize(levels.size(), Bar{0, 0, 0});
    for (qsizetype i = 0; i < levels.size(); ++i) {
        Bar &bar = bars[i];
        const qreal target = barHeight(levels[i], m_geometry.minHeight, m_geometry.maxHeight);
        // A new bar, or any bar with animations off, starts at its height.
        if (!animate || i >= existing) {
            bar = {target, 0, target};
            continue;
        }
        // Height and velocity stay as they are, so a bar caught mid-motion bends smoothly towards
        // the new target.
        bar.target = target;
    }
}

void AudioWaveformView::setLevels(const QList<float> &micLevels, const QList<float> &systemLevels)
{
    // Must be compared before the members are overwritten below.
    const bool resized = micLevels.size() != m_micLevels.size() || systemLevels.size() != m_systemLevels.size();
    m_micLevels = micLevels;
    m_systemLevels = systemLevels;
    PLAccessible::setValueText(this, levelsText(micLevels, systemLevels));
    retarget(m_micBars, micLevels);
    retarget(m_systemBars, systemLevels);
    if (resized)
        updateGeometry();

    // A running timer is left alone: restarting it on every call could keep pushing the next tick
    // back, and restarting the clock would lose time the springs have yet to cover.
    if (PLMotion::animationsEnabled() && !m_timer.isActive()) {
        m_clock.start();
        m_timer.start(kFrameIntervalMs, Qt::PreciseTimer, this);
    }
    update();
}

bool AudioWaveformView::step(QList<Bar> &bars, qreal dt)
{
    // Exact solution of the damped spring over dt, so the 30 Hz step stays
    // stable and frame-rate independent.
    const qreal omega0 = std::sqrt(kStiffness / kMass);
    const qreal zeta = kDamping / (2 * std::sqrt(kStiffness * kMass));
    const qreal sigma = zeta * omega0;
    // Real only while zeta is below 1. The constants give zeta of about 0.56, sigma 10 and omegaD
    // of about 14.8 per second; damping of 36 or more would need another formula.
    const qreal omegaD = omega0 * std::sqrt(1 - zeta * zeta);
    const qreal decay = std::exp(-sigma * dt);
    const qreal cosT = std::cos(omegaD * dt);
    const qreal sinT = std::sin(omegaD * dt);

    bool moving = false;
    for (Bar &bar : bars) {
        const qreal x0 = bar.height - bar.target;
        const qreal v0 = bar.velocity;
        // Both limits must hold, since a bar shooting through its target is close to it but still
        // fast.
        if (std::abs(x0) < kRestDistance && std::abs(v0) < kRestVelocity) {
            bar.height = bar.target;
            bar.velocity = 0;
            continue;
        }
        const qreal x = decay * (x0 * cosT + (v0 + sigma * x0) / omegaD * sinT);
        const qreal v = decay * (v0 * cosT - (omega0 * omega0 * x0 + sigma * v0) / omegaD * sinT);
        bar.height = bar.target + x;
        bar.velocity = v;
        moving = true;
    }
    return moving;
}

void AudioWaveformView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Caps the step after a stall: a tick 500 ms late moves the springs on by only 100 ms.
    const qreal dt = std::min<qreal>(m_clock.restart() / 1000.0, 0.1);
    // Both rows are stepped before the test, as a short-circuited call would leave the system row
    // frozen while the microphone row moves.
    const bool micMoving = step(m_micBars, dt);
    const bool systemMoving = step(m_systemBars, dt);
    if (!micMoving && !systemMoving)
        m_timer.stop();
    update();
}

QList<QRectF> AudioWaveformView::barRects(const QList<Bar> &bars) const
{
    QList<QRectF> rects;
    rects.reserve(bars.size());
    const qreal left = (width() - rowWidth(bars.size())) / 2;
    const qreal centreY = height() / 2.0;
    for (qsizetype i = 0; i < bars.size(); ++i) {
        // The spring overshoots by about 12%, so a bar falling from 22 to 2 would dip to about
        // -0.4.
        const qreal h = std::max<qreal>(0, bars[i].height);
        const qreal x = left + static_cast<qreal>(i) * (m_geometry.barWidth + m_geometry.barSpacing);
        rects.append(QRectF(x, centreY - h / 2, m_geometry.barWidth, h));
    }
    return rects;
}

QList<QRectF> AudioWaveformView::micBarRects() const
{
    return barRects(m_micBars);
}

QList<QRectF> AudioWaveformView::systemBarRects() const
{
    return barRects(m_systemBars);
}

void AudioWaveformView::paintEvent(QPaintEvent *)
{
    if (m_micBars.isEmpty() && m_systemBars.isEmpty())
        return;
    // The rows are composed on their own layer: bars add up where they overlap
    // (plus blending), and the layer then lies over the background normally,
    // so the bars stay visible on light surfaces too.
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels; the ratio set next lets the drawing below keep using the widget's
    // logical coordinates.
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the finished layer is drawn onto the widget.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        auto drawRow = [&](const QList<QRectF> &rects, PLColorToken token) {
            p.setBrush(PLColor::withOpacity(PLColor::get(token), kBarOpacity));
            for (const QRectF &r : rects) {
                // Half the shorter side gives round ends, and keeps a bar lower than it is wide
                // from getting too large a radius.
                const qreal radius = std::min(r.width(), r.height()) / 2;
                p.drawRoundedRect(r, radius, radius);
            }
        };
        drawRow(systemBarRects(), m_systemColor);
        drawRow(micBarRects(), m_micColor);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), layer);
}
