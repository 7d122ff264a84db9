/*
 * Extends a sidebar row with a red dot and a halo that swells and fades around it. Showing the row
 * starts a looping animation and hiding it stops it; each new value asks for a repaint, and
 * paintContent then reads haloScale and haloOpacity. No progress is stored apart from the
 * animation itself.
 */
#include "sidebar/RecordingNowRow.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLMotion.h"
#include "design/PLTextStyleModifier.h"

namespace {
constexpr qreal kDot = 8;
constexpr qreal kHalo = 14;
constexpr qreal kHaloOpacity = 0.3;
constexpr qreal kHaloGrowth = 0.4;

QFont textFont()
{
    return PLTextStyleModifier(PLTextStyle::sidebarItem).font();
}
} // namespace

RecordingNowRow::RecordingNowRow(QWidget *parent) : SidebarNavRow(parent)
{
    setObjectName(QStringLiteral("recordingNow"));
    setText(tr("Recording now"));
    setAccessibleName(text());
    // Grows and fades over a second, then starts again from the dot.
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(kPulseMilliseconds);
    m_pulse->setEasingCurve(QEasingCurve::OutCubic);
    // A count of -1 loops without end, so the pulse runs until hideEvent stops it.
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool RecordingNowRow::isPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

qreal RecordingNowRow::haloScale() const
{
    // Progress 0.5 gives 1.2 and the end of a pulse 1.4. A stopped animation keeps its last value,
    // so the running check is what brings the halo back to its resting size.
    return 1.0 + kHaloGrowth * (isPulsing() ? m_pulse->currentValue().toReal() : 0.0);
}

qreal RecordingNowRow::haloOpacity() const
{
    // This is a factor on kHaloOpacity: at progress 0.5 the halo is painted at 0.3 * 0.5 = 0.15,
    // and at the end it is gone.
    return 1.0 - (isPulsing() ? m_pulse->currentValue().toReal() : 0.0);
}

void RecordingNowRow::showEvent(QShowEvent *event)
{
    SidebarNavRow::showEvent(event);
    // Each showing starts a new pulse; with animations off the halo rests.
    if (PLMotion::animationsEnabled())
        m_pulse->start();
}

void RecordingNowRow::hideEvent(QHideEvent *event)
{
    SidebarNavRow::hideEvent(event);
    m_pulse->stop();
}

qreal RecordingNowRow::contentHeight() const
{
    // Counts the resting halo, not the grown one, so the height stays the same throughout a pulse.
    return std::max(PLExactFont(textFont()).height(), kHalo);
}

void RecordingNowRow::paintContent(QPainter &painter, const QRectF &iconFrame, qreal titleLeft)
{
    const QPointF centre = iconFrame.center();
    painter.setPen(Qt::NoPen);
    // A radius: 7 at rest and 14 * 1.4 / 2 = 9.8 when fully grown. The halo is painted first so
    // that the dot lies on top of it.
    const qreal halo = kHalo * haloScale() / 2;
    painter.setBrush(PLColor::withOpacity(PLColor::rec(), kHaloOpacity * haloOpacity()));
    painter.drawEllipse(centre, halo, halo);
    painter.setBrush(PLColor::rec());
    painter.drawEllipse(centre, kDot / 2, kDot / 2);

    const PLExactFont font(textFont());
    painter.setPen(PLColor::recText());
    // Centres the line on the dot and then moves down to the baseline: with a centre of 16, a
    // height of 20 and an ascent of 15, the line starts at 6 and the baseline is 21. The text is
    // cut at the right padding.
    font.draw(painter, QPointF(titleLeft, centre.y() - font.height() / 2 + font.ascent()),
              font.elidedText(text(), Qt::ElideRight, width() - kPaddingH - titleLeft));
}
