/*
 * Shows the waveform as a slider for the player's position and turns mouse and keys into seeks.
 * During a drag only m_scrubTime moves and the display follows it; the player gets a single seek
 * on release. Keys seek at once. Player signals lead to one repaint step that also updates the
 * value given to assistive tools.
 */
#include "detail/PlaybackScrubber.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "detail/MeetingPlayer.h"
#include "detail/WaveformBars.h"

PlaybackScrubber::PlaybackScrubber(MeetingPlayer &player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("playbackScrubber"));
    setAccessibleName(tr("Playback position"));
    PLAccessible::setRole(this, QAccessible::Slider);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The accessible value is in whole seconds, so 83.7 is reported as 83. The lambda also runs
    // once by hand below, to set the value before the first signal.
    const auto repaint = [this] {
        PLAccessible::setValue(this, std::floor(m_player.currentTime()), 0, std::floor(std::max(m_player.duration(), 0.0)));
        update();
    };
    repaint();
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
    // Written as a negation so that a NaN duration is turned away too, along with zero and
    // negative ones.
    if (!(duration > 0))
        return 0;
    const double fraction = displayedTime() / duration;
    // A clamp would let NaN through, so it is tested first.
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

int PlaybackScrubber::barCount() const
{
    return WaveformBars::barCount(width(), kBarWidth, kBarSpacing);
}

// Turns a pointer position into a time: x = 150 in a width of 300 with 60 s gives 30 s. Positions
// outside the widget stop at the ends. Without a duration no drag begins.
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
    // True when the press was ignored for lack of a duration; the release must then not seek.
    if (!m_isScrubbing)
        return;
    m_player.seek(std::max(m_scrubTime, 0.0));
    m_isScrubbing = false;
    update();
}

void PlaybackScrubber::keyPressEvent(QKeyEvent *event)
{
    // A slider's keys: the arrows step kKeyStep seconds, Home and End go to
    // the ends.
    const double duration = m_player.duration();
    const double now = m_player.currentTime();
    std::optional<double> target;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        target = now - kKeyStep;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        target = now + kKeyStep;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = duration;
        break;
    default:
        break;
    }
    // Other keys, and slider keys while nothing can be played, go to the base class, which leaves
    // them for the parent widget.
    if (!target || !m_player.isReady() || !(duration > 0)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A step past either end stops there, so Left just after the start goes to 0.
    m_player.seek(std::clamp(*target, 0.0, duration));
}

void PlaybackScrubber::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // A click does not leave a focus ring behind; Tab does.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void PlaybackScrubber::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_keyboardFocus = false;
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
        // Multiplies with the opacity set above: when not ready the bars get 0.5 * 0.4 = 0.2. The
        // save and restore keep this from the playhead, which stays at 0.5.
        painter.setOpacity(painter.opacity() * (ready ? 1.0 : 0.4));
        WaveformBars(m_player.waveformSamples(), fraction, kBarWidth, kBarSpacing, kMinBarHeight).paint(painter, frame);
        painter.restore();
    }
    if (duration > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::ink1());
        // Centred on the position, so at either end half of it falls outside the widget.
        const QRectF playhead(width() * fraction - kPlayheadWidth / 2, 0, kPlayheadWidth, height());
        painter.drawPath(PLShape::continuousRoundedRect(playhead, 1));
    }
    if (m_keyboardFocus && hasFocus()) { // an accent ring around the bars
        // The ring is drawn at full strength even when the rest is dimmed.
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PLColor::accent(), 1.5));
        // The inset of 0.75 is half the pen width of 1.5, which keeps the whole stroke inside the
        // widget.
        painter.drawPath(PLShape::continuousRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 4));
    }
}

void PlaybackScrubber::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press already starts a drag, so a plain click seeks to its place on release.
    dragChanged(event->position().x());
}

void PlaybackScrubber::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no single button, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    dragChanged(event->position().x());
}

void PlaybackScrubber::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Takes the release position first, so that the seek in dragEnded() goes to where the pointer
    // was let go.
    dragChanged(event->position().x());
    dragEnded();
}
