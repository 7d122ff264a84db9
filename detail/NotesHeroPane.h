#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <tuple>
#include <optional>

#include "detail/NotesPaneStatus.h"
#include "editor/NoteMarkdown.h"
#include "model/Meeting.h"

class AppState;
class MenuLabel;
class ProcessingPipelineStrip;
class QHBoxLayout;
class QVBoxLayout;
class RichNoteEditor;

// The main area of the meeting page: the meeting's notes in the rich note
// editor, under a column of banners and either the "Auto-saved" line (while
// the meeting is recorded) or the processing strip.
//
// The pane edits a draft of its own. What the user types reaches the library
// through AppState::updateNotes, coalesced: kSaveDelay after the last change,
// and at once when the pane shows another meeting, hides (the window closes),
// goes, the recording it shows stops, or the program quits, so a burst of
// typing rewrites the library file once and nothing typed is lost. Notes that
// reach the meeting from elsewhere (the pipeline's generated notes) replace
// the draft, except while the meeting is being recorded, when the draft is the
// only source of its notes.
class NotesHeroPane : public QWidget
{
    Q_OBJECT

public:
    // The notes button of the banners: names speakers, then writes the notes.
    using GenerateNotes = std::function<void(const QUuid &meetingId)>;

    static constexpr std::chrono::milliseconds kSaveDelay{500};
    static constexpr int kColumnMaxWidth = 980;
    static constexpr int kColumnSideMargin = 64;
    static constexpr const char *kLivePlaceholder =
        "Write what you want to remember. Bullet, sentence, half-thought — anything. We’ll fold it into the brief "
        "when you stop.";
    static constexpr const char *kPlaceholder = "Type your notes…";

    NotesHeroPane(AppState &state, GenerateNotes generateNotes, QWidget *parent = nullptr);
    ~NotesHeroPane() override;

    // Shows this meeting (the parent may call it on every update); the pane
    // also follows the library's changes of the meeting by itself.
    void setMeeting(const Meeting &meeting);
    std::optional<QUuid> meetingId() const;

    // Whether the meeting shown is the one being recorded right now.
    static bool isLiveMeeting(const AppState &state, const QUuid &meetingId);

    RichNoteEditor *editor() const { return m_editor; }
    const NotesMarkdown &draft() const { return m_draft; }
    // Kept for the editor (and screen readers); empty notes show a bullet instead.
    QString placeholder() const;
    const NotesPaneStatus &status() const { return m_status; }
    bool hasPendingSave() const { return m_saveTimer.isActive(); }
    // How long typing must pause before the draft is written (kSaveDelay).
    void setSaveDelay(std::chrono::milliseconds delay) { m_saveTimer.setInterval(delay); }
    // Writes the draft now when it has not reached the library yet.
    void flushDraft();

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followLibrary();
    void followRecording();
    void draftEdited(const QString &text, const QList<NoteAIRange> &ranges);
    void writeDraft();
    bool draftMatches(const Meeting &meeting) const;
    void refreshStatus();
    void rebuildBanners();
    QWidget *addBanner(QWidget *banner);

    AppState &m_state;
    GenerateNotes m_generateNotes;
    std::optional<Meeting> m_meeting;
    NotesMarkdown m_draft;
    // The meeting's notes as last seen: a change of them from elsewhere
    // replaces the draft.
    QString m_seenNotes;
    bool m_wasLive = false;
    QTimer m_saveTimer;
    NotesPaneStatus m_status;
    // What the banners were built from; they are rebuilt when it changes.
    std::optional<std::tuple<NotesPaneStatus, bool, InsightsStatus, std::optional<QString>>> m_bannerKey;

    QHBoxLayout *m_columnRow = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QList<QPointer<QWidget>> m_banners;
    QWidget *m_autoSaved = nullptr;
    ProcessingPipelineStrip *m_strip = nullptr;
    RichNoteEditor *m_editor = nullptr;
};
