/*
 * Lays out the page for one meeting and keeps its header, content, footers and audio player in
 * step with the application state. Changes of the meetings, the selection, the active meeting or
 * the recording state all lead to refresh, which picks the meeting anew, updates the widgets and
 * chooses the footer. The player is handled apart from that: refresh only compares a text key, and
 * a changed key queues a task that loads or stops the player once control is back in the event
 * loop. Delete requests are held as a pending id until the confirmation is answered.
 */
#include "detail/MeetingRecordingView.h"

#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "design/DeleteConfirmation.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLTextLabel.h"
#include "detail/MeetingContent.h"
#include "detail/MeetingHeader.h"
#include "detail/MeetingPlayer.h"
#include "detail/PlaybackFooterBar.h"
#include "detail/RecordingFooterBar.h"
#include "state/AppState.h"

namespace {

// Room above the title, below the window's own title bar.
constexpr int kTopInset = 20;
constexpr qreal kFooterDividerOpacity = 0.4;

} // namespace

MeetingRecordingView::MeetingRecordingView(AppState &state, MeetingCommands commands, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_commands(std::move(commands))
    , m_player(new MeetingPlayer(this))
{
    setObjectName(QStringLiteral("meetingDetail"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_page = new QWidget(this);
    auto *page = new QVBoxLayout(m_page);
    page->setContentsMargins(0, kTopInset, 0, 0);
    page->setSpacing(0);
    m_header = new MeetingHeader(m_state, m_commands, m_page);
    connect(m_header, &MeetingHeader::deleteRequested, this, &MeetingRecordingView::requestDelete);
    page->addWidget(m_header);
    m_divider = new QWidget(m_page);
    m_divider->setFixedHeight(1);
    page->addWidget(m_divider);
    m_content = new MeetingContent(m_state, m_commands, m_page);
    connect(m_content, &MeetingContent::transcriptToggleRequested, this,
            [this] { setTranscriptVisible(!m_transcriptVisible); });
    page->addWidget(m_content, 1);
    m_playbackFooter = new PlaybackFooterBar(m_state, m_commands, *m_player, m_page);
    connect(m_playbackFooter, &PlaybackFooterBar::deleteRequested, this, &MeetingRecordingView::requestDelete);
    connect(m_playbackFooter, &PlaybackFooterBar::transcriptToggleRequested, this,
            [this] { setTranscriptVisible(!m_transcriptVisible); });
    // Both footers start hidden; refresh shows at most one of them.
    m_playbackFooter->hide();
    page->addWidget(m_playbackFooter);
    m_recordingFooter = new RecordingFooterBar(m_state, m_page);
    connect(m_recordingFooter, &RecordingFooterBar::transcriptVisibleChanged, this,
            &MeetingRecordingView::setTranscriptVisible);
    m_recordingFooter->hide();
    page->addWidget(m_recordingFooter);
    m_column->addWidget(m_page);

    m_empty = new PLTextLabel(tr(kNoMeeting), PLTextStyle::uiDefault, PLColorToken::ink4Text, this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_empty, 1);

    // One handler serves all four signals because refresh works everything out again from the
    // state, so their order does not matter.
    for (const auto signal : {&AppState::meetingsChanged, &AppState::selectedMeetingIdChanged,
                              &AppState::activeMeetingIdChanged, &AppState::recordingStateChanged})
        connect(&m_state, signal, this, &MeetingRecordingView::refresh);
    // paintEvent asks for its colours at each painting, so a repaint is enough to follow a change
    // of appearance.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // The signals only tell of later changes, so the first state is read here. It must come last:
    // refresh uses the widgets made above.
    refresh();
}

MeetingRecordingView::~MeetingRecordingView()
{
    // The answer callback holds a pointer to this page, so an open question is removed while the
    // page's members still exist. The guarded pointer is null if the box has already gone.
    if (m_confirmation)
        delete m_confirmation.data();
}

std::optional<Meeting> MeetingRecordingView::currentMeeting(const QList<Meeting> &meetings,
                                                            const std::optional<QUuid> &selected,
                                                            const std::optional<QUuid> &active)
{
    for (const std::optional<QUuid> &id : {selected, active}) {
        if (!id)
            continue;
        for (const Meeting &meeting : meetings) {
            if (meeting.id == *id)
                return meeting;
        }
    }
    return std::nullopt;
}

QString MeetingRecordingView::audioTaskKey(const std::optional<Meeting> &meeting, bool isCurrentMeetingRecording)
{
    if (!meeting)
        return QStringLiteral("nil");
    const auto path = [](const std::optional<QUrl> &url) { return url ? url->toLocalFile() : QString(); };
    // With a microphone file /a/m.wav and no system audio this gives "ID|/a/m.wav||false". The
    // last part makes the key change when recording ends, even if the paths stay the same.
    return meeting->id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + path(meeting->micAudioURL)
        + QLatin1Char('|') + path(meeting->systemAudioURL) + QLatin1Char('|')
        + (isCurrentMeetingRecording ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<QUuid> MeetingRecordingView::shownMeetingId() const
{
    return m_shownId;
}

void MeetingRecordingView::setTranscriptVisible(bool visible)
{
    // All three parts are told, hidden ones included, so a footer that appears later already shows
    // the right state.
    m_transcriptVisible = visible;
    m_content->setTranscriptVisible(visible);
    m_playbackFooter->setTranscriptVisible(visible);
    m_recordingFooter->setTranscriptVisible(visible);
}

void MeetingRecordingView::refresh()
{
    const std::optional<Meeting> meeting =
        currentMeeting(m_state.meetings(), m_state.selectedMeetingId(), m_state.activeMeetingId());
    // With no active meeting the optional is empty and equals no id, so this is false.
    const bool recordingThis = meeting && meeting->id == m_state.activeMeetingId();
    const bool live = recordingThis && m_state.recordingState().kind == RecordingState::Kind::recording;
    const bool hasAudio = meeting && (meeting->micAudioURL || meeting->systemAudioURL);
    // Comes before the early return below, so that losing the meeting ("nil") also reaches the
    // player and stops it.
    scheduleAudioTask(audioTaskKey(meeting, recordingThis));

    m_shownId = meeting ? std::optional(meeting->id) : std::nullopt;
    m_page->setVisible(meeting.has_value());
    m_empty->setVisible(!meeting);
    if (!meeting) {
        m_footer = Footer::none;
        return;
    }

    m_header->setMeeting(*meeting);
    m_content->setMeeting(*meeting, hasAudio ? m_player : nullptr, !live && !hasAudio);
    m_footer = live ? Footer::recording : hasAudio ? Footer::playback : Footer::none;
    if (m_footer == Footer::playback)
        m_playbackFooter->setMeeting(*meeting);
    m_playbackFooter->setVisible(m_footer == Footer::playback);
    m_recordingFooter->setVisible(m_footer == Footer::recording);
}

void MeetingRecordingView::scheduleAudioTask(const QString &key)
{
    if (key == m_taskKey)
        return;
    // Say keys A and B arrive in one turn of the event loop, as generations 1 and 2. Both timers
    // fire, the first finds 1 against 2 and does nothing, and only B's task runs. With the page as
    // context, a timer still waiting when the page is destroyed never calls back.
    m_taskKey = key;
    // The newest key wins: a task scheduled for an older one does nothing.
    const quint64 generation = ++m_taskGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_taskGeneration)
            runAudioTask();
    });
}

void MeetingRecordingView::runAudioTask()
{
    ++m_taskRuns;
    // Looked up again instead of being carried over from refresh, so the task acts on the state as
    // it is when it runs.
    const std::optional<Meeting> meeting =
        currentMeeting(m_state.meetings(), m_state.selectedMeetingId(), m_state.activeMeetingId());
    // The active meeting is not loaded. Once it is no longer active, its key ends in "false"
    // instead of "true", and a new task loads it.
    if (!meeting || meeting->id == m_state.activeMeetingId()) {
        m_player->stop();
        return;
    }
    m_player->load(*meeting);
}

void MeetingRecordingView::requestDelete(const QUuid &meetingId)
{
    // One question at a time: a request made while it is open only replaces the id that the answer
    // will apply to.
    m_pendingDeleteId = meetingId;
    if (m_confirmation)
        return;
    m_confirmation = openDeleteConfirmation(this, tr(kDeleteTitle), tr(kDeleteTitle), tr(kDeleteMessage),
                                            [this](bool confirmed) { answerDelete(confirmed); });
}

void MeetingRecordingView::answerDelete(bool confirmed)
{
    // Taken and cleared whatever the answer, so a refused delete leaves no id behind.
    const std::optional<QUuid> id = std::exchange(m_pendingDeleteId, std::nullopt);
    if (confirmed && id)
        m_state.deleteMeeting(*id);
}

void MeetingRecordingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgWindow());
    if (m_page->isVisible()) {
        // The divider widget only reserves a one-pixel row in the layout; its line is drawn here,
        // by the page. It is a child of the inner page widget, so its origin is mapped into this
        // widget's coordinates.
        const QPoint at = m_divider->mapTo(this, QPoint(0, 0));
        painter.fillRect(QRect(at, m_divider->size()), PLColor::withOpacity(PLColor::line2(), kFooterDividerOpacity));
    }
}
