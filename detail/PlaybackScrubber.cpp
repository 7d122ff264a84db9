#include "detail/PlaybackScrubber.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLShape.h"
#include "detail/MeetingPlayer.h"
#include "detail/WaveformBars.h"

PlaybackScrubber::PlaybackScrubber(MeetingPlayer &player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("playbackScrubber"));
    setAccessibleName(tr("Playback position"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto repaint = [this] { update(); };
    connect(&m_player, &MeetingPlayer::isReadyChanged, this, repaint);
    connect(&m_player, &MeetingPlayer::durationChanged, this, repaint);
    connect(&m_player, &MeetingPlayer::currentTimeChanged, this, repaint);
    connect(&m_player, &MeetingPlayer::waveformSamplesChanged, this, repaint);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, repaint);
}

double PlaybackScrubber::displayedTime() const
{
    return m_isScrubbing ? m_scrubTime : m_player.currentTime();
}

double PlaybackScrubber::progress() const
{
    const double duration = m_player.duration();
    if (!(duration > 0))
        return 0;
    const double fraction = displayedTime() / duration;
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

int PlaybackScrubber::barCount() const
{
    return WaveformBars::barCount(width(), kBarWidth, kBarSpacing);
}

void PlaybackScrubber::dragChanged(qreal x)
{
    const double duration = m_player.duration();
    if (!(duration > 0) || width() <= 0)
        return;
    m_scrubTime = std::clamp(x / width(), 0.0, 1.0) * duration;
    m_isScrubbing = true;
    update();
}

void PlaybackScrubber::dragEnded()
{
    if (!m_isScrubbing)
        return;
    m_player.seek(std::max(m_scrubTime, 0.0));
    m_isScrubbing = false;
    update();
}

QSize PlaybackScrubber::sizeHint() const
{
    return {300, kHeight};
}

QSize PlaybackScrubber::minimumSizeHint() const
{
    return {int(kBarWidth), kHeight};
}

void PlaybackScrubber::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool ready = m_player.isReady();
    const double duration = m_player.duration();
    painter.setOpacity(ready && duration > 0 ? 1.0 : 0.5);
    const double fraction = progress();
    const QRectF frame(0, 0, width(), height());
    {
        painter.save();
        painter.setOpacity(painter.opacity() * (ready ? 1.0 : 0.4));
        WaveformBars(m_player.waveformSamples(), fraction, kBarWidth, kBarSpacing, kMinBarHeight).paint(painter, frame);
        painter.restore();
    }
    if (duration > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::ink1());
        const QRectF playhead(width() * fraction - kPlayheadWidth / 2, 0, kPlayheadWidth, height());
        painter.drawPath(PLShape::continuousRoundedRect(playhead, 1));
    }
}

void PlaybackScrubber::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragChanged(event->position().x());
}

void PlaybackScrubber::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    dragChanged(event->position().x());
}

void PlaybackScrubber::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    dragChanged(event->position().x());
    dragEnded();
}
