/*
 * Shows one meeting's notes in an editor under a column of status elements, and carries edits back
 * to the library. Typing updates a draft and starts a timer; when it fires, the draft goes to
 * AppState, and library changes come back through setMeeting. That method tells the pane's own
 * save from notes changed elsewhere by comparing what arrives with both the last seen notes and
 * the draft. An active save timer marks an unsaved draft, which is flushed before another meeting
 * is shown and when recording stops, the pane hides or goes away, or the application quits.
 */
#include "detail/NotesHeroPane.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "detail/CloudNotesIndicator.h"
#include "detail/DeviceChangeBanner.h"
#include "detail/TrackLeftOutBanner.h"
#include "detail/InsightsBanner.h"
#include "detail/NotesEmptyHint.h"
#include "detail/ProcessingPipelineStrip.h"
#include "detail/SystemAudioDeniedBanner.h"
#include "editor/RichNoteEditor.h"
#include "state/AppState.h"

namespace {
constexpr int kElementGap = 8;
constexpr int kStripGap = 12;
} // namespace

NotesHeroPane::NotesHeroPane(AppState &state, GenerateNotes generateNotes, QWidget *parent)
    : QWidget(parent), m_state(state), m_generateNotes(std::move(generateNotes))
{
    setObjectName(QStringLiteral("notesHeroPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(0);

    m_columnRow = new QHBoxLayout;
    m_columnRow->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(this);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(kColumnSideMargin, 0, kColumnSideMargin, 0);
    m_columnLayout->setSpacing(kElementGap);
    m_columnRow->addWidget(m_column, 1);
    layout->addLayout(m_columnRow);

    auto *autoSaved = new QWidget(m_column);
    auto *autoSavedRow = new QHBoxLayout(autoSaved);
    autoSavedRow->setContentsMargins(0, 0, 0, 0);
    autoSavedRow->setSpacing(8);
    autoSavedRow->addWidget(new MenuLabel(QStringLiteral("Auto-saved"), MenuFont::system(10), PLColorToken::ink4Text,
                                          autoSaved));
    autoSavedRow->addStretch(1);
    m_autoSaved = autoSaved;
    m_autoSaved->setObjectName(QStringLiteral("autoSavedRow"));
    m_autoSaved->hide();
    m_strip = new ProcessingPipelineStrip(m_column);
    m_strip->hide();
    m_columnLayout->addWidget(m_autoSaved);
    m_columnLayout->addWidget(m_strip);
    m_column->hide();

    m_editor = new RichNoteEditor(this);
    m_editor->setAccessibleName(tr("Notes"));
    layout->addWidget(m_editor, 1);

    // Single shot, and started over by further edits, so a run of typing is saved once, kSaveDelay
    // after it pauses.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, &NotesHeroPane::writeDraft);
    connect(m_editor, &RichNoteEditor::notesEdited, this, &NotesHeroPane::draftEdited);
    connect(&m_state, &AppState::meetingsChanged, this, &NotesHeroPane::followLibrary);
    // The list can hold these signals only because their signatures match; one with other
    // arguments needs its own connect.
    for (const auto signal : {&AppState::recordingStateChanged, &AppState::activeMeetingIdChanged,
                              &AppState::lastSystemAudioErrorChanged})
        connect(&m_state, signal, this, &NotesHeroPane::followRecording);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // The library writes its pending saves at quit; the draft joins them.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            flushDraft();
            m_state.flushSaves();
        });
    }
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

NotesHeroPane::~NotesHeroPane()
{
    // The editor is a child widget and still alive here, as the QWidget destructor deletes it
    // later. The AppState is held by reference and has to outlive the pane.
    flushDraft();
}

std::optional<QUuid> NotesHeroPane::meetingId() const
{
    return m_meeting ? std::optional<QUuid>(m_meeting->id) : std::nullopt;
}

bool NotesHeroPane::isLiveMeeting(const AppState &state, const QUuid &meetingId)
{
    // Being the active meeting is not enough: in any other recording state it is not live.
    return state.activeMeetingId() == meetingId
        && state.recordingState().kind == RecordingState::Kind::recording;
}

QString NotesHeroPane::placeholder() const
{
    const bool live = m_meeting && isLiveMeeting(m_state, m_meeting->id);
    return QString::fromUtf8(live ? kLivePlaceholder : kPlaceholder);
}

void NotesHeroPane::setMeeting(const Meeting &meeting)
{
    if (!m_meeting || m_meeting->id != meeting.id) {
        // The draft of the meeting shown so far goes to that meeting first.
        flushDraft();
        // Replaced only after the flush, since writeDraft saves under the id in m_meeting.
        m_meeting = meeting;
        m_seenNotes = meeting.notes;
        m_draft = {meeting.notes, meeting.notesAIRanges};
        m_wasLive = isLiveMeeting(m_state, meeting.id);
        m_editor->loadNotes(m_draft.text, m_draft.ranges);
        refreshStatus();
        return;
    }
    // m_seenNotes holds the notes as last received, m_draft as last edited. Say "a" was received
    // and "ab" typed: a new title arriving with "a" leaves the draft alone, the saved "ab" coming
    // back equals the draft and does not reset the editor, and "x" from elsewhere replaces it.
    // While the meeting is live the draft stays, whatever arrives.
    const bool notesChanged = meeting.notes != m_seenNotes;
    m_meeting = meeting;
    m_seenNotes = meeting.notes;
    if (notesChanged && !isLiveMeeting(m_state, meeting.id) && meeting.notes != m_draft.text) {
        // New notes from elsewhere win over keystrokes not yet saved.
        m_saveTimer.stop();
        m_draft = {meeting.notes, meeting.notesAIRanges};
        m_editor->setNotes(m_draft.text, m_draft.ranges);
    }
    refreshStatus();
}

void NotesHeroPane::followLibrary()
{
    if (!m_meeting)
        return;
    // A meeting no longer in the library leaves the pane with the last copy it had.
    if (const std::optional<Meeting> current = m_state.meeting(m_meeting->id))
        setMeeting(*current);
}

void NotesHeroPane::followRecording()
{
    if (!m_meeting)
        return;
    // More than one signal can follow a single stop. m_wasLive is updated below, so a later call
    // that finds the meeting still not live does not flush again.
    const bool live = isLiveMeeting(m_state, m_meeting->id);
    // A stop keeps the live notes as they are at this moment: the typing goes there first.
    if (m_wasLive && !live)
        flushDraft();
    m_wasLive = live;
    refreshStatus();
}

void NotesHeroPane::draftEdited(const QString &text, const QList<NoteAIRange> &ranges)
{
    m_draft = {text, ranges};
    const std::optional<Meeting> stored = m_meeting ? m_state.meeting(m_meeting->id) : std::nullopt;
    // An edit taken back before the delay ends leaves nothing to save. A meeting that is not found
    // counts as different and starts the timer.
    if (stored && draftMatches(*stored))
        m_saveTimer.stop();
    else
        m_saveTimer.start();
}

bool NotesHeroPane::draftMatches(const Meeting &meeting) const
{
    return meeting.notes == m_draft.text && meeting.notesAIRanges == m_draft.ranges;
}

void NotesHeroPane::writeDraft()
{
    // flushDraft calls this while the timer still runs; stopping it here prevents a second save.
    m_saveTimer.stop();
    if (!m_meeting)
        return;
    // One save carries the text and its AI ranges together. A meeting no
    // longer in the library is left alone by updateNotes.
    const std::optional<Meeting> stored = m_state.meeting(m_meeting->id);
    if (stored && draftMatches(*stored))
        return;
    m_state.updateNotes(m_draft.text, m_draft.ranges, m_meeting->id);
}

void NotesHeroPane::flushDraft()
{
    // The editor goes first, since an edit it reports now reaches draftEdited and may start the
    // timer that the next check reads.
    m_editor->flushPendingEdits();
    if (m_saveTimer.isActive())
        writeDraft();
}

void NotesHeroPane::hideEvent(QHideEvent *event)
{
    flushDraft();
    QWidget::hideEvent(event);
}

void NotesHeroPane::refreshStatus()
{
    if (!m_meeting)
        return;
    const bool live = isLiveMeeting(m_state, m_meeting->id);
    m_status = NotesPaneStatus::of(*m_meeting, live, m_state.lastSystemAudioError().has_value());
    m_editor->setAccessibleDescription(placeholder());
    // Has to run before m_banners is checked below, as it may refill that list.
    rebuildBanners();
    m_autoSaved->setVisible(m_status.autoSavedRow);
    m_strip->setVisible(m_status.pipelineStrip);
    if (m_status.pipelineStrip)
        m_strip->setMeeting(*m_meeting);
    const bool anything = m_status.autoSavedRow || m_status.pipelineStrip || !m_banners.isEmpty();
    m_columnLayout->setContentsMargins(kColumnSideMargin, 0, kColumnSideMargin,
                                       m_status.pipelineStrip ? kStripGap : kElementGap);
    // Hiding an empty column also takes its bottom margin away, so the editor moves up.
    m_column->setVisible(anything);
}

void NotesHeroPane::rebuildBanners()
{
    // While this key stays the same, the existing banner widgets are kept. A banner that comes to
    // depend on another value needs that value in the key, or it stays as first built.
    const auto key = std::make_tuple(m_status, NotesEmptyHint::hasTranscript(*m_meeting), m_meeting->insightsStatus,
                                     m_meeting->insightsError);
    if (m_bannerKey == key)
        return;
    m_bannerKey = key;
    // A banner may be the sender of this change (its button): it goes once that returns.
    for (const QPointer<QWidget> &banner : std::as_const(m_banners)) {
        if (banner) {
            // deleteLater waits for the event loop; hiding frees the banner's space in the layout
            // until then.
            banner->hide();
            banner->deleteLater();
        }
    }
    // Resets the count addBanner uses as its index, so new banners go in from the top, above old
    // ones still waiting to be deleted.
    m_banners.clear();

    const QUuid id = m_meeting->id;
    const auto retry = [this, id] {
        if (m_generateNotes)
            m_generateNotes(id);
    };
    if (m_status.systemAudioBanner)
        addBanner(new SystemAudioDeniedBanner({}, m_column));
    if (m_status.deviceChangeBanner)
        addBanner(new DeviceChangeBanner(m_column));
    if (m_status.leftOutTrack)
        addBanner(new TrackLeftOutBanner(*m_status.leftOutTrack, m_column));
    if (m_status.cloudProviderName)
        addBanner(new CloudNotesIndicator(*m_status.cloudProviderName, m_column));
    if (m_status.insightsBanner)
        addBanner(new InsightsBanner(*m_meeting, retry, m_column));
    if (m_status.emptyHint)
        addBanner(new NotesEmptyHint(*m_meeting, retry, m_column));
}

// The number of banners so far is the index of the next one: the first goes to 0, the second to 1.
// So the append has to follow the insert.
QWidget *NotesHeroPane::addBanner(QWidget *banner)
{
    // Banners stand above the auto-saved row and the strip, in order.
    m_columnLayout->insertWidget(int(m_banners.size()), banner);
    m_banners.append(banner);
    return banner;
}

void NotesHeroPane::resizeEvent(QResizeEvent *event)
{
    // The column is at most kColumnMaxWidth wide, centred.
    const int side = std::max(0, (width() - kColumnMaxWidth) / 2);
    // Half the excess goes to each side: a pane 100 wider than the maximum gets 50 and 50, a
    // narrower one gets 0. The editor lies outside this row and keeps the full width.
    m_columnRow->setContentsMargins(side, 0, side, 0);
    QWidget::resizeEvent(event);
}

void NotesHeroPane::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
