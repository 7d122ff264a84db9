/*
 * Draws a filled dot and, while it is shown, a pulsing halo behind it. The halo is a sibling
 * widget under the same parent, so the dot has to create, place, hide and delete it itself.
 * Showing the dot starts the clock and, if animations are on, the frame timer; each tick repaints
 * the halo, which works out its size and opacity from the elapsed time. Hiding the dot stops the
 * timer, and progress then reads 0.
 */
#include "menubar/PulseDot.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimerEvent>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLMotion.h"

#include <cmath>

namespace {
constexpr int kFrameMs = 33;
}

// The halo, on a layer of its own under the dot so it can grow past the
// dot's layout box.
class PulseHalo : public QWidget
{
public:
    explicit PulseHalo(PulseDot *dot) : QWidget(dot->parentWidget()), m_dot(dot)
    {
        // The halo overlaps neighbouring widgets, so clicks on it must reach what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal progress = m_dot->progress();
        // For an 8 pt dot the diameter runs from 14 at progress 0 to 21 at progress 1.
        const qreal side = (m_dot->m_size + PulseDot::kHaloExtra) * PulseDot::haloScale(progress);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::withOpacity(PLColor::get(m_dot->m_color),
                                              PulseDot::kHaloOpacity * PulseDot::haloOpacity(progress)));
        const QPointF centre = QRectF(rect()).center();
        painter.drawEllipse(centre, side / 2, side / 2);
    }

private:
    PulseDot *m_dot;
};

PulseDot::PulseDot(PLColorToken color, qreal size, QWidget *parent) : QWidget(parent), m_color(color), m_size(size)
{
    const int side = int(std::ceil(size + kHaloExtra));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Colours are looked up at paint time, so a repaint is enough to pick up a new appearance.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, [this] {
        update();
        if (m_halo)
            m_halo->update();
    });
}

PulseDot::~PulseDot()
{
    // The parent owns the halo, so it would outlive a dot deleted alone. If the parent deleted the
    // halo first, the QPointer is null and this does nothing.
    delete m_halo;
}

qreal PulseDot::haloScale(qreal progress)
{
    // At progress 0.25 the curve gives 1 - 0.75³ = 0.578, so the scale is 1.289 and haloOpacity is
    // 0.422.
    return 1.0 + (kMaxScale - 1.0) * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
}

qreal PulseDot::haloOpacity(qreal progress)
{
    return 1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
}

qreal PulseDot::progress() const
{
    // Without a running timer the halo stays at its start: scale 1, full halo opacity.
    if (!m_timer.isActive() || !m_clock.isValid())
        return 0;
    return double(m_clock.elapsed() % kCycleMs) / kCycleMs;
}

QRect PulseDot::haloGeometry() const
{
    // Sized for the largest scale, so growth needs repaints but no geometry changes: an 8 pt dot
    // gets a box of 21.
    const int side = int(std::ceil((m_size + kHaloExtra) * kMaxScale));
    QRect box(0, 0, side, side);
    box.moveCenter(geometry().center());
    return box;
}

void PulseDot::placeHalo()
{
    // The halo lives in the parent, so a dot without one is drawn without a halo.
    if (!parentWidget())
        return;
    if (!m_halo) {
        m_halo = new PulseHalo(this);
        m_halo->stackUnder(this);
    }
    m_halo->setGeometry(haloGeometry());
    m_halo->setVisible(isVisible());
}

void PulseDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeHalo();
    // Starts afresh each time it comes on screen.
    m_clock.start();
    if (PLMotion::animationsEnabled())
        m_timer.start(kFrameMs, this);
}

void PulseDot::hideEvent(QHideEvent *event)
{
    // The halo is not a child of the dot and would stay on screen if it were not hidden here.
    m_timer.stop();
    if (m_halo)
        m_halo->hide();
    QWidget::hideEvent(event);
}

void PulseDot::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The halo's geometry is in the parent's coordinates, so it has to follow the dot. Before the
    // first show there is none to move.
    if (m_halo)
        placeHalo();
}

void PulseDot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_halo)
        placeHalo();
}

void PulseDot::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The dot itself does not change during the cycle, so the halo alone is repainted.
    if (m_halo)
        m_halo->update();
}

void PulseDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::get(m_color));
    painter.drawEllipse(QRectF(rect()).center(), m_size / 2, m_size / 2);
}
