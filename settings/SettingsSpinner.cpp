/*
 * Draws a faint ring with a brighter arc over it and turns the arc by a timer that runs only
 * between show and hide, so a hidden spinner causes no wakeups.
 */
#include "settings/SettingsSpinner.h"

#include <QPainter>

#include "design/PLColor.h"
#include "design/PLMotion.h"

SettingsSpinner::SettingsSpinner(int side, QWidget *parent) : QWidget(parent), m_side(side)
{
    setFixedSize(side, side);
    setAccessibleName(tr("Loading"));
}

void SettingsSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the side but at least 1.5: a side of 16 gives 2, a side of 8 gives 1.5.
    const qreal line = std::max(1.5, m_side / 8.0);
    const QRectF box = QRectF(rect()).adjusted(line, line, -line, -line);
    painter.setPen(QPen(PLColor::withOpacity(PLColor::ink4(), 0.35), line));
    painter.drawEllipse(box);
    painter.setPen(QPen(PLColor::ink3(), line, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counterclockwise. The minus makes the 100 degree
    // arc turn clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void SettingsSpinner::showEvent(QShowEvent *event)
{
    // A zero id means no timer, so a repeated show starts no second one.
    if (PLMotion::animationsEnabled() && !m_timer)
        m_timer = startTimer(50);
    QWidget::showEvent(event);
}

void SettingsSpinner::hideEvent(QHideEvent *event)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
    QWidget::hideEvent(event);
}

void SettingsSpinner::timerEvent(QTimerEvent *)
{
    // 30 degrees every 50 ms makes a full turn in 12 steps, about 0.6 s.
    m_angle = (m_angle + 30) % 360;
    update();
}
