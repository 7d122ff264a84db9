#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

#include "model/Meeting.h"
#include "state/LiveTranscriptSegment.h"
#include "state/MeetingPipeline.h"

class AppState;
class MeetingPlayer;
class MenuLabel;
class QStackedWidget;
class SpeakerRenamePopover;
class SpeakerCountChip;
class TranscriptFindBar;
class TranscriptListModel;
class TranscriptListView;
class TranscriptPaneHeader;
class TranscriptPaneMessage;

// The transcript column of the meeting page. While the meeting shown is the
// one being recorded it lists the live transcript as it arrives and keeps the
// newest line in view; otherwise it lists the meeting's transcript, with find,
// a speaker filter, the speaker count chip, the line under the playhead
// highlighted and a click on a line moving the player there, or one line
// saying why there is nothing to show.
//
// The lines are a list model painted by a delegate, so a transcript of
// thousands of lines builds no widget per line. The pane follows the
// application state by itself (library, live transcript, recording); the
// host only says which meeting and which player.
//
//     auto *pane = new TranscriptSidePane(state, this);
//     pane->setFixedWidth(TranscriptSidePane::kWidth);
//     pane->setMeeting(meeting);
//     pane->setPlayer(&player);
class TranscriptSidePane : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 360;

    // What the pane asks of the processing pipeline. An empty member goes to
    // MeetingPipeline::shared(), looked up when the button is pressed.
    struct Actions {
        std::function<void(const QUuid &meetingId)> retryTranscription;
        std::function<void(const QUuid &meetingId, SpeakerCountAdjustment adjustment)> adjustSpeakerCount;
    };

    // The one-line message of a final list without lines.
    enum class Placeholder { none, noMatches, transcribing, failed, noTranscript };

    static constexpr const char *kLiveTitle = "Live transcript";
    static constexpr const char *kTitle = "Transcript";
    static constexpr const char *kNoMatches = "No matches.";
    static constexpr const char *kTranscribing = "Generating high-accuracy transcript…";
    static constexpr const char *kTranscriptionFailed = "Transcription failed.";
    static constexpr const char *kNoTranscript = "No transcript yet.";
    static constexpr const char *kLiveFooter = "Notes shape the brief. Transcript is the receipt.";
    static constexpr const char *kFooter = "Notes are the brief. Transcript is the receipt.";
    // The live footer while live transcription decodes what waited for it.
    static constexpr const char *kCatchingUpFooter = "Catching up with the recording…";

    explicit TranscriptSidePane(AppState &state, QWidget *parent = nullptr);
    TranscriptSidePane(AppState &state, Actions actions, QWidget *parent = nullptr);
    ~TranscriptSidePane() override;

    // Shows this meeting. Another meeting keeps the find text and the hidden
    // speakers; the pane follows the library's changes of the meeting itself.
    void setMeeting(const Meeting &meeting);
    std::optional<QUuid> meetingId() const;
    // The detail screen's player, or none. Its position moves the highlight;
    // a click on a line moves it. Not owned.
    void setPlayer(MeetingPlayer *player);

    bool isLive() const { return m_live; }
    bool isSearchOpen() const { return m_searchOpen; }
    void setSearchOpen(bool open);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    const QSet<QString> &hiddenSpeakers() const { return m_hiddenSpeakers; }
    // The filter menu's item for a label: hides it, or shows it again.
    void toggleSpeaker(const QString &label);
    void showAllSpeakers();

    TranscriptPaneHeader *header() const { return m_header; }
    TranscriptFindBar *findBar() const { return m_findBar; }
    SpeakerCountChip *speakerCountChip() const { return m_chip; }
    TranscriptListView *listView() const { return m_list; }
    TranscriptListModel *listModel() const { return m_model; }
    TranscriptPaneMessage *message() const { return m_message; }
    // The rename popover while it is open.
    SpeakerRenamePopover *renamePopover() const;
    QString footerText() const;

    // The rules behind what the pane shows, over plain values.
    static bool isLiveMeeting(const AppState &state, const QUuid &meetingId);
    // "n lines · m spk", "n lines", or empty without lines.
    static QString countsLabel(const Meeting &meeting);
    // The speakers the header and the count chip give: the people the
    // speakers pill names when it names any, else the detected count; 0
    // without either.
    static int speakersCounted(const Meeting &meeting);
    // The distinct speaker labels in order of first appearance; none without a transcript.
    static std::optional<QStringList> transcriptSpeakers(const Meeting &meeting);
    // The query trimmed and lower-cased; empty filters nothing.
    static QString normalisedQuery(const QString &query);
    static QList<LiveTranscriptSegment> filteredLiveSegments(const QList<LiveTranscriptSegment> &live,
                                                             const QString &query);
    static std::optional<QList<TranscriptSegment>> filteredSegments(const Meeting &meeting, const QString &query,
                                                                    const QSet<QString> &hiddenSpeakers);
    // Whether the player's time lies inside the segment (start included, end not).
    static bool isActiveLine(const TranscriptSegment &segment, std::optional<double> playerTime);
    static Placeholder placeholderFor(const Meeting &meeting, bool hasLines);
    static QString placeholderText(const Meeting &meeting, Placeholder placeholder);
    // In place of "Listening…" while the recording goes on without live
    // transcription: why, from the application state.
    static QString liveUnavailableText(const QString &reason);
    static bool showsSpeakerCountRow(const Meeting &meeting);
    static bool showsDiarizing(const Meeting &meeting, bool live);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followLibrary();
    void followLiveTranscript();
    void refresh();
    void refreshList();
    std::optional<double> playerTime() const;
    void seekTo(int row);
    void openRename(int row, const QRect &labelRect);
    void retry();
    void adjustSpeakers(SpeakerCountAdjustment adjustment);

    AppState &m_state;
    Actions m_actions;
    std::optional<Meeting> m_meeting;
    QPointer<MeetingPlayer> m_player;
    bool m_live = false;
    bool m_searchOpen = false;
    QString m_query;
    QSet<QString> m_hiddenSpeakers;
    qsizetype m_liveCount = 0;

    TranscriptPaneHeader *m_header = nullptr;
    QWidget *m_chipRow = nullptr;
    SpeakerCountChip *m_chip = nullptr;
    TranscriptFindBar *m_findBar = nullptr;
    QStackedWidget *m_body = nullptr;
    TranscriptListModel *m_model = nullptr;
    TranscriptListView *m_list = nullptr;
    TranscriptPaneMessage *m_message = nullptr;
    MenuLabel *m_footerText = nullptr;
    QPointer<SpeakerRenamePopover> m_popover;
};
