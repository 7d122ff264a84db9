#pragma once

#include <QWidget>

#include <optional>
#include <tuple>

#include "design/PLColorToken.h"
#include "detail/MeetingCommands.h"
#include "model/Meeting.h"

class AppState;
class AudioShareMenu;
class FooterMenuButton;
class MeetingPlayer;
class NowPlayingSpeakerChip;
class PLFooterIconButton;
class PlayPauseButton;
class PlaybackScrubber;
class PlaybackTimeLabel;
class QMenu;
class QShortcut;
class SpeedButton;

// The remote control of the detail screen's player, along the bottom of a
// meeting that has a recording: play/pause (also Space, unless a text field
// has the keyboard), 10 s back and forward, elapsed time, the scrubber,
// duration, the speaker under the playhead, the speed menu; then Share, the
// Export menu, the transcript pane's toggle and the More menu. It keeps no
// state of its own: everything follows the meeting and the player.
class PlaybackFooterBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSkipSeconds = 10;

    PlaybackFooterBar(AppState &state, MeetingCommands commands, MeetingPlayer &player, QWidget *parent = nullptr);

    // Shows this meeting; the bar also follows the library's changes of it.
    void setMeeting(const Meeting &meeting);
    std::optional<QUuid> meetingId() const;
    // Whether the screen shows the transcript pane (the toggle's look).
    void setTranscriptVisible(bool visible);

    // "m:ss" of whole seconds, minutes not rolling over into hours; "0:00"
    // for a negative or not finite time.
    static QString formatTime(double seconds);
    // The segment under the playhead: the first containing `time`, else the
    // last that ended by then, else the first; none without segments.
    static std::optional<TranscriptSegment> nowPlayingSegment(const Meeting &meeting, double time);
    // The label and colour of that segment's speaker; none without a label.
    static std::optional<std::pair<QString, PLColorToken>> nowPlayingSpeaker(const Meeting &meeting, double time);
    // "You" in spk1; a speaker of the meeting's list in its palette colour; anyone else spk4.
    static PLColorToken speakerColor(const Meeting &meeting, const TranscriptSegment &segment);
    // Whether Space may play or pause now: never while a text field has the keyboard.
    static bool spaceMayToggle(const QWidget *focus);

    void togglePlayback();
    void skipBackward();
    void skipForward();

    PlayPauseButton *playButton() const { return m_play; }
    PLFooterIconButton *backButton() const { return m_back; }
    PLFooterIconButton *forwardButton() const { return m_forward; }
    PlaybackTimeLabel *elapsedLabel() const { return m_elapsed; }
    PlaybackTimeLabel *durationLabel() const { return m_duration; }
    PlaybackScrubber *scrubber() const { return m_scrubber; }
    NowPlayingSpeakerChip *speakerChip() const { return m_chip; }
    SpeedButton *speedButton() const { return m_speed; }
    FooterMenuButton *shareButton() const { return m_share; }
    FooterMenuButton *exportButton() const { return m_export; }
    PLFooterIconButton *transcriptToggle() const { return m_transcript; }
    FooterMenuButton *moreButton() const { return m_more; }
    QShortcut *spaceShortcut() const { return m_space; }

Q_SIGNALS:
    // The transcript toggle was clicked: the screen flips the pane.
    void transcriptToggleRequested();
    // "Delete…" was chosen: the screen asks for confirmation.
    void deleteRequested(const QUuid &meetingId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followPlayer();
    void refreshSpeaker();
    void rebuildMenus();

    AppState &m_state;
    MeetingCommands m_commands;
    MeetingPlayer &m_player;
    std::optional<Meeting> m_meeting;
    // What the menus were built from.
    std::optional<std::tuple<QUuid, bool, bool, bool, bool, TranscriptionStatus, InsightsStatus>> m_menuKey;

    PlayPauseButton *m_play = nullptr;
    PLFooterIconButton *m_back = nullptr;
    PLFooterIconButton *m_forward = nullptr;
    PlaybackTimeLabel *m_elapsed = nullptr;
    PlaybackScrubber *m_scrubber = nullptr;
    PlaybackTimeLabel *m_duration = nullptr;
    NowPlayingSpeakerChip *m_chip = nullptr;
    SpeedButton *m_speed = nullptr;
    QWidget *m_divider = nullptr;
    AudioShareMenu *m_shareMenu = nullptr;
    FooterMenuButton *m_share = nullptr;
    FooterMenuButton *m_export = nullptr;
    PLFooterIconButton *m_transcript = nullptr;
    FooterMenuButton *m_more = nullptr;
    QShortcut *m_space = nullptr;
};
