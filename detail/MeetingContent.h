#pragma once

#include <QWidget>

#include "detail/MeetingCommands.h"
#include "model/Meeting.h"

class AppState;
class InlineTranscriptToggle;
class MeetingPlayer;
class NotesHeroPane;
class TranscriptSidePane;

// The middle of the meeting page: the notes pane, taking all the width the
// transcript pane leaves it, beside the 360 pt transcript pane while that is
// shown; for a meeting without a footer, the pane's toggle sits in the top
// right corner.
class MeetingContent : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kToggleInset = 12;
    // Between the toggle and the pane header's last button.
    static constexpr int kToggleGap = 8;

    MeetingContent(AppState &state, const MeetingCommands &commands, QWidget *parent = nullptr);

    // `player`: the screen's player when the meeting has audio, else none.
    void setMeeting(const Meeting &meeting, MeetingPlayer *player, bool showInlineToggle);
    void setTranscriptVisible(bool visible);

    NotesHeroPane *notesPane() const { return m_notes; }
    TranscriptSidePane *transcriptColumn() const { return m_transcript; }
    // The player handed to the transcript pane (none for a meeting without audio).
    MeetingPlayer *player() const { return m_player; }
    InlineTranscriptToggle *inlineToggle() const { return m_toggle; }

Q_SIGNALS:
    void transcriptToggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeToggle();

    NotesHeroPane *m_notes = nullptr;
    TranscriptSidePane *m_transcript = nullptr;
    MeetingPlayer *m_player = nullptr;
    InlineTranscriptToggle *m_toggle = nullptr;
};
