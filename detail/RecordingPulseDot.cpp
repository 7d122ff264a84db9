/*
 * Paints a red dot with a halo whose size and opacity both come from one number, m_progress, which
 * runs from 0 to 1. A looping animation writes that number and asks for a repaint; paintEvent only
 * reads it. The animation follows visibility: showing the widget starts it, hiding stops it.
 */
#include "detail/RecordingPulseDot.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

#include "design/PLColor.h"
#include "design/PLMotion.h"

RecordingPulseDot::RecordingPulseDot(QWidget *parent)
    : QWidget(parent)
{
    // Room for the halo at its largest.
    const int side = int(std::ceil(kHalo * kHaloScale));
    // 14 * 1.4 is 19.6, rounded up to a 20 by 20 square, so the widest halo is not cut off at the
    // widget's edge.
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(kPeriodMs);
    m_pulse->setEasingCurve(QEasingCurve::OutCubic);
    // -1 loops until stop() is called, which hideEvent does.
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

bool RecordingPulseDot::isPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

QSize RecordingPulseDot::sizeHint() const
{
    return size();
}

void RecordingPulseDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The setting is read at each show, so a change made while the dot is visible waits for the
    // next one.
    if (PLMotion::animationsEnabled())
        m_pulse->start();
    else
        m_progress = 1.0;
}

void RecordingPulseDot::hideEvent(QHideEvent *event)
{
    m_pulse->stop();
    QWidget::hideEvent(event);
}

void RecordingPulseDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // The diameter is 14 at progress 0, 16.8 at 0.5 and 19.6 at 1, while the opacity falls from
    // 0.3 through 0.15 to 0.
    const qreal halo = kHalo * (1.0 + (kHaloScale - 1.0) * m_progress);
    painter.setBrush(PLColor::withOpacity(PLColor::rec(), kHaloOpacity * (1.0 - m_progress)));
    painter.drawEllipse(centre, halo / 2, halo / 2);
    // The core in the deeper red of red text: on the REC badge's red tint
    // the light scheme's rec stands out only 2.4:1, this one 4.6:1 and more.
    painter.setBrush(PLColor::recText());
    painter.drawEllipse(centre, kCore / 2, kCore / 2);
}
