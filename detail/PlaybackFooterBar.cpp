/*
 * Lays out a row of playback controls and keeps them in step with two sources: the player, whose
 * signals all lead to followPlayer(), and the meeting, which setMeeting() stores as a copy and
 * which is fetched again by id when the library changes. The play and skip controls only give the
 * player orders; their look changes when its signals come back. The speaker chip depends on both
 * sources, so both paths end in refreshSpeaker(). The menus depend on the meeting alone and are
 * rebuilt only when something they are made from has changed.
 */
#include "detail/PlaybackFooterBar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

#include <cmath>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "detail/AudioShareMenu.h"
#include "detail/FooterMenuButton.h"
#include "detail/MeetingMenuEntries.h"
#include "detail/MeetingPlayer.h"
#include "detail/NowPlayingSpeakerChip.h"
#include "detail/PlayPauseButton.h"
#include "detail/PlaybackScrubber.h"
#include "detail/PlaybackTimeLabel.h"
#include "detail/SpeedButton.h"
#include "state/AppState.h"

namespace {

constexpr int kFooterSideInset = 20;
constexpr int kVerticalInset = 10;
constexpr int kFooterSpacing = 8;
constexpr qreal kIconButton = 26;
constexpr int kElapsedMinimumWidth = 36;
constexpr int kDividerHeight = 16;
// Space on each side of the one-pixel divider line, so the divider widget is 2 * 2 + 1 = 5 wide.
constexpr int kDividerMargin = 2;
// Height of the line along the top edge in logical pixels; on a 2x screen that is one device
// pixel.
constexpr qreal kRule = 0.5;

} // namespace

PlaybackFooterBar::PlaybackFooterBar(AppState &state, MeetingCommands commands, MeetingPlayer &player, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_commands(std::move(commands))
    , m_player(player)
{
    setObjectName(QStringLiteral("playbackFooter"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kFooterSideInset, kVerticalInset, kFooterSideInset, kVerticalInset);
    row->setSpacing(kFooterSpacing);

    m_play = new PlayPauseButton(this);
    connect(m_play, &QAbstractButton::clicked, this, &PlaybackFooterBar::togglePlayback);
    m_back = new PLFooterIconButton(QStringLiteral("gobackward.10"), 13, kIconButton, this);
    m_back->setToolTip(tr("Back 10s"));
    m_back->setAccessibleName(tr("Back 10 seconds"));
    connect(m_back, &QAbstractButton::clicked, this, &PlaybackFooterBar::skipBackward);
    m_forward = new PLFooterIconButton(QStringLiteral("goforward.10"), 13, kIconButton, this);
    m_forward->setToolTip(tr("Forward 10s"));
    m_forward->setAccessibleName(tr("Forward 10 seconds"));
    connect(m_forward, &QAbstractButton::clicked, this, &PlaybackFooterBar::skipForward);
    m_elapsed = new PlaybackTimeLabel(QFont::DemiBold, PLColorToken::ink1, kElapsedMinimumWidth, this);
    m_scrubber = new PlaybackScrubber(m_player, this);
    m_duration = new PlaybackTimeLabel(QFont::Normal, PLColorToken::ink3Text, 0, this);
    m_chip = new NowPlayingSpeakerChip(this);
    m_speed = new SpeedButton(m_player, this);
    // An empty widget that only holds a place in the row; paintEvent() draws the line from its
    // geometry.
    m_divider = new QWidget(this);
    m_divider->setFixedSize(2 * kDividerMargin + 1, kDividerHeight);

    m_shareMenu = new AudioShareMenu;
    m_share = new FooterMenuButton(QStringLiteral("square.and.arrow.up"), 12, kIconButton, m_shareMenu, this);
    m_share->setToolTip(tr("Share"));
    m_share->setAccessibleName(tr("Share"));
    // The menu starts empty and is filled by rebuildMenus() once a meeting is set.
    m_export = new FooterMenuButton(QStringLiteral("square.and.arrow.down"), 12, kIconButton, new QMenu, this);
    m_export->setToolTip(tr("Export"));
    m_export->setAccessibleName(tr("Export"));
    m_transcript = new PLFooterIconButton(QStringLiteral("sidebar.right"), 12, kIconButton, this);
    connect(m_transcript, &QAbstractButton::clicked, this, &PlaybackFooterBar::transcriptToggleRequested);
    m_more = new FooterMenuButton(QStringLiteral("ellipsis"), 12, kIconButton, new QMenu, this);
    m_more->setToolTip(tr("More"));
    m_more->setAccessibleName(tr("More"));
    // Gives the toggle its first look, tooltip and accessible name, which the other buttons got
    // above.
    setTranscriptVisible(true);

    // The casts give the braced list one element type; without them the differing pointer types
    // could not be deduced.
    for (QWidget *item : {static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_back),
                          static_cast<QWidget *>(m_forward), static_cast<QWidget *>(m_elapsed)})
        row->addWidget(item);
    // The one item with a stretch factor, so it takes the width the others leave.
    row->addWidget(m_scrubber, 1);
    for (QWidget *item :
         {static_cast<QWidget *>(m_duration), static_cast<QWidget *>(m_chip), static_cast<QWidget *>(m_speed),
          m_divider, static_cast<QWidget *>(m_share), static_cast<QWidget *>(m_export),
          static_cast<QWidget *>(m_transcript), static_cast<QWidget *>(m_more)})
        row->addWidget(item);
    m_chip->hide();

    // Space anywhere in the window plays and pauses; a text field being typed
    // in keeps its spaces (it claims the key before the shortcut sees it).
    m_space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr, Qt::WindowShortcut);
    // Three outcomes: a field that takes typing blocks the shortcut, a focused button other than
    // play is clicked instead, and in other cases playback toggles.
    connect(m_space, &QShortcut::activated, this, [this] {
        QWidget *focus = QApplication::focusWidget();
        if (!spaceMayToggle(focus))
            return;
        // A focused button keeps the usual meaning of Space.
        if (auto *button = qobject_cast<QAbstractButton *>(focus); button && focus != m_play) {
            button->animateClick();
            return;
        }
        // The shortcut does not pass through the play button, so its disabled state has to be
        // checked here.
        if (m_play->isEnabled())
            togglePlayback();
    });

    // Four signals share one slot that reads the whole player state again, so the order in which
    // they arrive does not matter.
    connect(&m_player, &MeetingPlayer::isReadyChanged, this, &PlaybackFooterBar::followPlayer);
    connect(&m_player, &MeetingPlayer::isPlayingChanged, this, &PlaybackFooterBar::followPlayer);
    connect(&m_player, &MeetingPlayer::durationChanged, this, &PlaybackFooterBar::followPlayer);
    connect(&m_player, &MeetingPlayer::currentTimeChanged, this, &PlaybackFooterBar::followPlayer);
    connect(&m_state, &AppState::meetingsChanged, this, [this] {
        if (!m_meeting)
            return;
        // The stored meeting is a copy and would go stale. One that is no longer found leaves the
        // bar as it was.
        if (const std::optional<Meeting> current = m_state.meeting(m_meeting->id))
            setMeeting(*current);
    });
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // Fills the controls from the player's present state, before any signal has come.
    followPlayer();
}

// The meeting is stored first because rebuildMenus() and refreshSpeaker() read it from m_meeting,
// not from the argument.
void PlaybackFooterBar::setMeeting(const Meeting &meeting)
{
    m_meeting = meeting;
    const std::optional<QUrl> audio = MeetingMenuEntries::audioURL(meeting);
    m_share->setEnabled(audio.has_value());
    m_shareMenu->setFile(audio);
    rebuildMenus();
    refreshSpeaker();
}

std::optional<QUuid> PlaybackFooterBar::meetingId() const
{
    return m_meeting ? std::optional(m_meeting->id) : std::nullopt;
}

void PlaybackFooterBar::setTranscriptVisible(bool visible)
{
    m_transcript->setActive(visible);
    const QString text = visible ? tr("Hide transcript") : tr("Show transcript");
    m_transcript->setToolTip(text);
    m_transcript->setAccessibleName(text);
}

// Needs m_meeting to be set, since it is dereferenced without a check; setMeeting() sees to that.
void PlaybackFooterBar::rebuildMenus()
{
    const Meeting &m = *m_meeting;
    // What decides the content of both menus. Library changes that leave these values alone keep
    // the menus as they are. An entry that comes to depend on something else needs it added here
    // and to the tuple type in the header, or the menu would not be rebuilt for it.
    const auto key = std::make_tuple(m.id, MeetingMenuEntries::audioURL(m).has_value(), !m.notes.isEmpty(),
                                     MeetingMenuEntries::hasTranscriptText(m), m.insights.has_value(),
                                     m.transcriptionStatus, m.insightsStatus);
    if (m_menuKey == key)
        return;
    m_menuKey = key;
    QMenu *exportMenu = m_export->menu();
    MeetingMenuEntries::clear(exportMenu);
    MeetingMenuEntries::addExportEntries(exportMenu, m, m_state);
    QMenu *more = m_more->menu();
    MeetingMenuEntries::clear(more);
    // Copied so that the delete action holds its own id and not a reference into m_meeting, which
    // a later setMeeting() overwrites.
    const QUuid id = m.id;
    MeetingMenuEntries::addProcessingEntries(more, m, m_commands, false, MeetingMenuEntries::DeleteDivider::before,
                                             [this, id] { Q_EMIT deleteRequested(id); });
}

QString PlaybackFooterBar::formatTime(double seconds)
{
    // Must come before the cast, because converting NaN or infinity to an integer is undefined.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // The fraction is cut off, not rounded: 125.9 becomes 125 and shows as "2:05", while 3725
    // shows as "62:05".
    const auto whole = static_cast<long long>(seconds);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

std::optional<TranscriptSegment> PlaybackFooterBar::nowPlayingSegment(const Meeting &meeting, double time)
{
    if (!meeting.transcript || meeting.transcript->segments.isEmpty())
        return std::nullopt;
    const QList<TranscriptSegment> &segments = meeting.transcript->segments;
    for (const TranscriptSegment &segment : segments) {
        // The end is exclusive, so when one segment ends at 4 and the next starts at 4, time 4
        // belongs to the next.
        if (segment.startTime <= time && time < segment.endTime)
            return segment;
    }
    // Reached in a gap between segments or after them. With segments 0-4 and 6-9, time 5 skips the
    // second, which ends at 9, and returns the first.
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (it->endTime <= time)
            return *it;
    }
    // The time lies before any segment has ended, for example at 1 when the first starts at 2.
    return segments.first();
}

std::optional<std::pair<QString, PLColorToken>> PlaybackFooterBar::nowPlayingSpeaker(const Meeting &meeting,
                                                                                      double time)
{
    const std::optional<TranscriptSegment> segment = nowPlayingSegment(meeting, time);
    // An empty label counts as no speaker, which hides the chip.
    if (!segment || !segment->speaker || segment->speaker->isEmpty())
        return std::nullopt;
    return std::make_pair(*segment->speaker, speakerColor(meeting, *segment));
}

PLColorToken PlaybackFooterBar::speakerColor(const Meeting &meeting, const TranscriptSegment &segment)
{
    // Tested before the profile, so this label keeps its colour even if the segment also has a
    // profile id. A segment without a speaker does not match.
    if (segment.speaker == QStringLiteral("You"))
        return PLColorToken::spk1;
    if (segment.speakerProfileId && meeting.speakerProfiles) {
        for (const MeetingSpeakerInfo &info : *meeting.speakerProfiles) {
            // The colour index wraps round after six, so 7 is looked up as 1.
            if (info.id == *segment.speakerProfileId)
                return PLColor::speakerToken(static_cast<int>(info.colorIndex % 6));
        }
    }
    return PLColorToken::spk4;
}

// Judges by the type of the focused widget. A read-only text field types nothing and so leaves
// Space free, but a spin box blocks it in any case.
bool PlaybackFooterBar::spaceMayToggle(const QWidget *focus)
{
    if (!focus)
        return true;
    if (const auto *line = qobject_cast<const QLineEdit *>(focus))
        return line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(focus))
        return text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(focus))
        return plain->isReadOnly();
    return !qobject_cast<const QAbstractSpinBox *>(focus);
}

// The direction comes from the player, not from what the button shows, so the shortcut and the
// button cannot disagree.
void PlaybackFooterBar::togglePlayback()
{
    if (m_player.isPlaying())
        m_player.pause();
    else
        m_player.play();
}

void PlaybackFooterBar::skipBackward()
{
    // Near the start the result is held at zero: from 3 s, 3 - 10 = -7 becomes 0.
    m_player.seek(std::max(m_player.currentTime() - kSkipSeconds, 0.0));
}

void PlaybackFooterBar::skipForward()
{
    m_player.seek(m_player.currentTime() + kSkipSeconds);
}

void PlaybackFooterBar::followPlayer()
{
    const bool ready = m_player.isReady();
    const bool playing = m_player.isPlaying();
    m_play->setEnabled(ready);
    m_play->setShowsPause(playing);
    // Not being ready outranks playing, so a missing file is explained whatever the playing state
    // says.
    m_play->setToolTip(!ready ? tr("Audio file not available") : playing ? tr("Pause  Space") : tr("Play  Space"));
    m_play->setAccessibleName(playing ? tr("Pause") : tr("Play"));
    m_back->setEnabled(ready);
    m_forward->setEnabled(ready);
    m_elapsed->setText(formatTime(m_player.currentTime()));
    m_duration->setText(formatTime(m_player.duration()));
    refreshSpeaker();
}

// Called when either the meeting or the player changes. The chip gets its new speaker before it is
// shown, so it does not appear with an earlier name.
void PlaybackFooterBar::refreshSpeaker()
{
    const auto speaker = m_meeting ? nowPlayingSpeaker(*m_meeting, m_player.currentTime()) : std::nullopt;
    if (speaker)
        m_chip->setSpeaker(speaker->first, speaker->second);
    m_chip->setVisible(speaker.has_value());
}

void PlaybackFooterBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::withOpacity(PLColor::bgSunken(), 0.7));
    painter.fillRect(QRectF(0, 0, width(), kRule), PLColor::line1());
    // The divider is a direct child, so its geometry is already in this widget's coordinates. The
    // centre of a 5 wide rectangle is 2 from its left edge, which leaves 2 on each side of the
    // line.
    const QRect divider = m_divider->geometry();
    painter.fillRect(QRectF(divider.center().x(), divider.top(), 1, divider.height()), PLColor::line1());
}
