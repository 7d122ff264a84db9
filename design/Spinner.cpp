/*
 * Draws an open ring turned by the time elapsed, not by frames counted, so late timer ticks make
 * it jerk but never slow it down. Showing the widget restarts the clock and starts the timer, each
 * tick asks for a repaint, and hiding stops the timer.
 */
#include "design/Spinner.h"

#include <QPainter>
#include <QTimerEvent>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLMotion.h"

#include <cmath>

namespace {
constexpr int kSpinnerFrameMs = 33;
}

Spinner::Spinner(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    // Rounded up so the stroke is not cut: size 12 needs 13.5 and gets 14.
    const int side = int(std::ceil(size + kLineWidth));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

qreal Spinner::angle() const
{
    if (!m_clock.isValid())
        return 0;
    // After 1250 ms, 250 ms of the current turn have passed, which makes 90 degrees.
    return double(m_clock.elapsed() % kTurnMs) * 360.0 / kTurnMs;
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Starts afresh each time it comes on screen.
    m_clock.start();
    if (PLMotion::animationsEnabled())
        m_timer.start(kSpinnerFrameMs, this);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId())
        update();
    else
        QWidget::timerEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    // With animations off the clock still runs, so the timer decides whether to rotate.
    if (m_timer.isActive())
        painter.rotate(angle());
    QPen pen(PLColor::ink2(), kLineWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(-m_size / 2, -m_size / 2, m_size, m_size);
    // Qt counts angles counter-clockwise from three o'clock in 1/16 degree;
    // the arc runs clockwise from 0.15 to 0.85 of the circle.
    const int start = int(-kArcStart * 360 * 16);
    // Negative means clockwise: 0.7 of the circle, about 252 degrees.
    const int span = int(-(kArcEnd - kArcStart) * 360 * 16);
    painter.drawArc(ring, start, span);
}
