#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

#include "detail/MeetingCommands.h"
#include "model/Meeting.h"

class AppState;
class MeetingContent;
class MeetingHeader;
class MeetingPlayer;
class PLTextLabel;
class PlaybackFooterBar;
class RecordingFooterBar;
class QVBoxLayout;

// The meeting page of the main window's detail column. It shows the selected
// meeting, else the one being recorded: the header over the notes and the
// transcript column and, at the foot, the playback footer when the meeting
// has audio and is not being recorded (while it records, the foot is the
// recording footer's place), else nothing.
//
// The page owns the meeting's player and keeps it holding what the page
// shows: a change of the meeting's identity, of its audio files or of whether
// it is being recorded loads the player (on the next turn of the event loop)
// or stops it; any other edit of the meeting leaves it alone. Deleting, asked
// for by the header or the footer, waits for the page's confirmation.
class MeetingRecordingView : public QWidget
{
    Q_OBJECT

public:
    enum class Footer { none, recording, playback };
    Q_ENUM(Footer)

    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 480;
    static constexpr const char *kNoMeeting = "No active meeting";
    static constexpr const char *kDeleteTitle = "Delete this meeting?";
    static constexpr const char *kDeleteMessage = "This permanently removes the recording, transcript, and audio files.";

    explicit MeetingRecordingView(AppState &state, MeetingCommands commands = MeetingCommands::pipeline(),
                                  QWidget *parent = nullptr);
    ~MeetingRecordingView() override;

    // The meeting shown: the first with the selected id; when nothing is
    // selected or the selection names no meeting, the first with the id of
    // the recording; else none.
    static std::optional<Meeting> currentMeeting(const QList<Meeting> &meetings, const std::optional<QUuid> &selected,
                                                 const std::optional<QUuid> &active);
    // What the player must hold: "nil" without a meeting, else the meeting's
    // id, "|", the microphone file's path, "|", the system-audio file's path,
    // "|", and "true" or "false" for whether it is the meeting being recorded.
    static QString audioTaskKey(const std::optional<Meeting> &meeting, bool isCurrentMeetingRecording);

    std::optional<QUuid> shownMeetingId() const;
    Footer footer() const { return m_footer; }
    bool isTranscriptVisible() const { return m_transcriptVisible; }
    void setTranscriptVisible(bool visible);
    std::optional<QUuid> pendingDeleteId() const { return m_pendingDeleteId; }
    // The key of the last audio task started, and how many have run.
    QString audioTaskKey() const { return m_taskKey; }
    int audioTaskRuns() const { return m_taskRuns; }

    // Asks before deleting the meeting (the header's and the footer's "Delete…").
    void requestDelete(const QUuid &meetingId);

    MeetingPlayer &player() const { return *m_player; }
    MeetingHeader *header() const { return m_header; }
    MeetingContent *content() const { return m_content; }
    PlaybackFooterBar *playbackFooter() const { return m_playbackFooter; }
    RecordingFooterBar *recordingFooter() const { return m_recordingFooter; }
    PLTextLabel *emptyLabel() const { return m_empty; }
    // The delete question while it is open.
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void scheduleAudioTask(const QString &key);
    void runAudioTask();
    void answerDelete(bool confirmed);

    AppState &m_state;
    MeetingCommands m_commands;
    MeetingPlayer *m_player = nullptr;
    bool m_transcriptVisible = true;
    std::optional<QUuid> m_pendingDeleteId;
    std::optional<QUuid> m_shownId;
    Footer m_footer = Footer::none;
    QString m_taskKey;
    quint64 m_taskGeneration = 0;
    int m_taskRuns = 0;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_page = nullptr;
    MeetingHeader *m_header = nullptr;
    QWidget *m_divider = nullptr;
    MeetingContent *m_content = nullptr;
    PlaybackFooterBar *m_playbackFooter = nullptr;
    RecordingFooterBar *m_recordingFooter = nullptr;
    PLTextLabel *m_empty = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
