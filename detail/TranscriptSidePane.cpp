/*
 * Builds the transcript column and keeps it in step with the application state and the player. A
 * change of meeting, find text, speaker filter or recording state leads to refresh(), which works
 * out the header, chip row, find bar and footer afresh from the members and m_state, then calls
 * refreshList(). That fills the model and picks which page of the stack shows, the list or the
 * message. Playhead moves skip this path and go straight to the model. Without a meeting refresh()
 * does nothing, so setMeeting() has to come before the other inputs show.
 */
#include "detail/TranscriptSidePane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "detail/MeetingPlayer.h"
#include "detail/SpeakerCountChip.h"
#include "detail/SpeakerRenamePopover.h"
#include "detail/TranscriptFindBar.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptListView.h"
#include "detail/TranscriptPaneHeader.h"
#include "detail/TranscriptPaneMessage.h"
#include "state/AppState.h"

namespace {

constexpr qreal kPaneHairline = 0.5;
constexpr qreal kPaneBackgroundOpacity = 0.5;

// A strip of the pane with a hairline along one edge.
class PaneRuledStrip : public QWidget
{
public:
    enum class Edge { top, bottom };
    PaneRuledStrip(Edge edge, QWidget *parent) : QWidget(parent), m_edge(edge) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // For a bottom edge on a strip 1 high this gives y = 0.5, so the line fills the strip's
        // lower half.
        const qreal y = m_edge == Edge::top ? 0 : height() - kPaneHairline;
        painter.fillRect(QRectF(0, y, width(), kPaneHairline), PLColor::line1());
    }

private:
    Edge m_edge;
};

} // namespace

TranscriptSidePane::TranscriptSidePane(AppState &state, QWidget *parent)
    : TranscriptSidePane(state, Actions{}, parent)
{
}

// The state is held by reference and has to outlive the pane. The widgets are added to the column
// from top to bottom, so the order of the addWidget() calls is the order on screen.
TranscriptSidePane::TranscriptSidePane(AppState &state, Actions actions, QWidget *parent)
    : QWidget(parent), m_state(state), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("transcriptSidePane"));
    setAccessibleName(tr("Transcript"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new TranscriptPaneHeader(this);
    column->addWidget(m_header);
    // Under the header: a hairline, the speaker count row when it shows, a
    // second hairline. Without the row the two lines meet as one.
    auto *firstRule = new PaneRuledStrip(PaneRuledStrip::Edge::bottom, this);
    firstRule->setFixedHeight(1);
    column->addWidget(firstRule);
    m_chipRow = new PaneRuledStrip(PaneRuledStrip::Edge::bottom, this);
    auto *chipLine = new QHBoxLayout(m_chipRow);
    chipLine->setContentsMargins(16, 8, 16, 8);
    chipLine->setSpacing(8);
    // The id the chip passes is dropped: adjustSpeakers() uses the pane's own meeting.
    m_chip = new SpeakerCountChip([this](const QUuid &, SpeakerCountAdjustment adjustment) { adjustSpeakers(adjustment); },
                                  m_chipRow);
    chipLine->addWidget(m_chip);
    chipLine->addStretch(1);
    // Hidden until refresh() finds a meeting that showsSpeakerCountRow() accepts.
    m_chipRow->hide();
    column->addWidget(m_chipRow);

    m_findBar = new TranscriptFindBar(this);
    m_findBar->hide();
    column->addWidget(m_findBar);

    m_body = new QStackedWidget(this);
    m_model = new TranscriptListModel(this);
    m_list = new TranscriptListView(*m_model, m_body);
    m_message = new TranscriptPaneMessage(m_body);
    m_body->addWidget(m_list);
    m_body->addWidget(m_message);
    // The only stretch in the column, so the body takes the height the fixed parts leave.
    column->addWidget(m_body, 1);

    auto *footer = new PaneRuledStrip(PaneRuledStrip::Edge::top, this);
    auto *footerLine = new QHBoxLayout(footer);
    footerLine->setContentsMargins(16, 10, 16, 10);
    footerLine->setSpacing(6);
    // Rounded up, since QSize takes whole numbers and rounding down would make the box smaller
    // than the symbol's.
    const int infoBox = int(std::ceil(PLSymbol::boxSide(10)));
    footerLine->addWidget(new MenuSymbol(QStringLiteral("info.circle"), 10, PLColorToken::ink3,
                                         QSize(infoBox, infoBox), footer));
    m_footerText = new MenuLabel(QString::fromUtf8(kFooter), MenuFont::system(10.5), PLColorToken::ink3Text, footer);
    m_footerText->setElided(true);
    footerLine->addWidget(m_footerText, 1);
    column->addWidget(footer);

    // The header and the find bar only report what the user did. The state changes here, and
    // refresh() hands it back to them.
    connect(m_header, &TranscriptPaneHeader::findToggled, this, [this] { setSearchOpen(!m_searchOpen); });
    connect(m_header, &TranscriptPaneHeader::speakerToggled, this, &TranscriptSidePane::toggleSpeaker);
    connect(m_header, &TranscriptPaneHeader::showAllRequested, this, &TranscriptSidePane::showAllSpeakers);
    connect(m_findBar, &TranscriptFindBar::queryEdited, this, &TranscriptSidePane::setQuery);
    connect(m_message, &TranscriptPaneMessage::retryRequested, this, &TranscriptSidePane::retry);
    connect(m_list, &TranscriptListView::lineClicked, this, &TranscriptSidePane::seekTo);
    connect(m_list, &TranscriptListView::renameRequested, this, &TranscriptSidePane::openRename);

    connect(&m_state, &AppState::meetingsChanged, this, &TranscriptSidePane::followLibrary);
    connect(&m_state, &AppState::liveTranscriptChanged, this, &TranscriptSidePane::followLiveTranscript);
    connect(&m_state, &AppState::recordingStateChanged, this, &TranscriptSidePane::refresh);
    connect(&m_state, &AppState::liveTranscriptionStatusChanged, this, &TranscriptSidePane::refresh);
    connect(&m_state, &AppState::activeMeetingIdChanged, this, &TranscriptSidePane::refresh);
    // paintEvent() reads the colours anew each time, so a repaint is enough after a change of
    // appearance.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // The starting point for followLiveTranscript(): lines already there when the pane is built do
    // not count as new.
    m_liveCount = m_state.liveTranscript().size();
}

TranscriptSidePane::~TranscriptSidePane()
{
    if (m_popover)
        m_popover->close();
}

void TranscriptSidePane::setMeeting(const Meeting &meeting)
{
    // The pane's own copy, which followLibrary() compares with the library's to tell whether
    // anything changed.
    m_meeting = meeting;
    refresh();
}

std::optional<QUuid> TranscriptSidePane::meetingId() const
{
    return m_meeting ? std::optional<QUuid>(m_meeting->id) : std::nullopt;
}

void TranscriptSidePane::setPlayer(MeetingPlayer *player)
{
    // Setting the same player again would otherwise connect its signals a second time.
    if (m_player == player)
        return;
    // Drops every connection from the old player to the pane, whose signals would otherwise go on
    // running the update below.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (m_player) {
        // Reads the time through playerTime() instead of a signal argument, so one function serves
        // all three signals, and it always asks the player set at that moment.
        const auto follow = [this] { m_model->setPlayerTime(playerTime()); };
        connect(m_player, &MeetingPlayer::currentTimeChanged, this, follow);
        connect(m_player, &MeetingPlayer::isReadyChanged, this, follow);
        // Queued, so it runs after the player's destruction. The QPointer is null by then, and the
        // model is told there is no time.
        connect(m_player, &QObject::destroyed, this, follow, Qt::QueuedConnection);
    }
    // Applied at once, without waiting for a signal. This also covers a null player, which sends
    // none.
    m_model->setPlayerTime(playerTime());
}

std::optional<double> TranscriptSidePane::playerTime() const
{
    if (!m_player || !m_player->isReady())
        return std::nullopt;
    return m_player->currentTime();
}

void TranscriptSidePane::setSearchOpen(bool open)
{
    if (open == m_searchOpen)
        return;
    m_searchOpen = open;
    // Closing the find bar ends the filtering too; otherwise lines would stay left out with no bar
    // to show why.
    if (!open)
        m_query.clear();
    refresh();
}

void TranscriptSidePane::setQuery(const QString &query)
{
    // refresh() writes the query back into the find bar. Should the bar report that text as an
    // edit, this check ends the round.
    if (query == m_query)
        return;
    m_query = query;
    refresh();
}

void TranscriptSidePane::toggleSpeaker(const QString &label)
{
    // remove() returns true when the label was in the set, so one call both tests and shows the
    // speaker again; otherwise the label is added.
    if (!m_hiddenSpeakers.remove(label))
        m_hiddenSpeakers.insert(label);
    refresh();
}

void TranscriptSidePane::showAllSpeakers()
{
    m_hiddenSpeakers.clear();
    refresh();
}

SpeakerRenamePopover *TranscriptSidePane::renamePopover() const
{
    return m_popover;
}

QString TranscriptSidePane::footerText() const
{
    return m_footerText->text();
}

void TranscriptSidePane::followLibrary()
{
    if (!m_meeting)
        return;
    // A meeting the library no longer has leaves the last copy on show. An equal one returns
    // early, as meetingsChanged may concern other meetings and the list need not be rebuilt for
    // those.
    if (const std::optional<Meeting> current = m_state.meeting(m_meeting->id)) {
        if (*current == *m_meeting)
            return;
        m_meeting = *current;
        refresh();
    }
}

void TranscriptSidePane::followLiveTranscript()
{
    const qsizetype count = m_state.liveTranscript().size();
    // A revised line leaves the count as it was, while going from 3 lines to 4 changes it. The
    // count is stored even when this meeting is not live, so the next comparison starts from the
    // latest one.
    const bool grew = count != m_liveCount;
    m_liveCount = count;
    // Has to come before the row lookup: it sets m_live and gives the model the new line.
    refresh();
    // A new line (not a revised one) brings the newest line into view, when it is listed.
    if (!grew || count == 0 || !m_live)
        return;
    // constLast() needs a list that is not empty, which the count check above ensures. A line the
    // find text leaves out has no row, and the list then stays where it is.
    const int row = m_model->rowOf(m_state.liveTranscript().constLast().id);
    if (row >= 0)
        m_list->scrollRowToBottom(row);
}

void TranscriptSidePane::refresh()
{
    if (!m_meeting)
        return;
    const Meeting &meeting = *m_meeting;
    // Set first, because the diarizing mark, the footer and refreshList() depend on it.
    m_live = isLiveMeeting(m_state, meeting.id);
    // A live transcript that could not start shows no "live" badge: its
    // reason stands in the list instead.
    m_header->setLive(m_live, !m_state.liveTranscriptionProblem());
    m_header->setCounts(countsLabel(meeting));
    m_header->setDiarizing(showsDiarizing(meeting, m_live));
    m_header->setSearchOpen(m_searchOpen);
    m_header->setFilter(transcriptSpeakers(meeting), m_hiddenSpeakers);
    const bool chip = showsSpeakerCountRow(meeting);
    if (chip)
        m_chip->setMeeting(meeting, speakersCounted(meeting));
    m_chipRow->setVisible(chip);
    m_findBar->setQuery(m_query);
    m_findBar->setVisible(m_searchOpen);
    // The catching-up text applies only while the meeting is live; a final transcript keeps
    // kFooter whatever live transcription is doing.
    const char *footer = !m_live ? kFooter : m_state.liveTranscriptionCatchingUp() ? kCatchingUpFooter : kLiveFooter;
    m_footerText->setText(QString::fromUtf8(footer));
    refreshList();
}

void TranscriptSidePane::refreshList()
{
    const Meeting &meeting = *m_meeting;
    if (m_live) {
        // Only the find text filters live lines; the hidden speakers apply to the final list.
        m_model->showLive(filteredLiveSegments(m_state.liveTranscript(), m_query));
        // Tests the whole live transcript, not the filtered one. With 5 lines and a query that
        // matches none, the list page shows empty instead of claiming to be listening.
        if (m_state.liveTranscript().isEmpty()) {
            if (const std::optional<QString> problem = m_state.liveTranscriptionProblem())
                m_message->showPlaceholder(liveUnavailableText(*problem), false);
            else
                m_message->showListening();
            m_body->setCurrentWidget(m_message);
        } else {
            m_message->showNothing();
            m_body->setCurrentWidget(m_list);
        }
        return;
    }
    const std::optional<QList<TranscriptSegment>> lines = filteredSegments(meeting, m_query, m_hiddenSpeakers);
    // No transcript and no line kept both reach the model as an empty list; placeholderFor() tells
    // the two apart from the meeting itself.
    m_model->showFinal(lines.value_or(QList<TranscriptSegment>{}), meeting.speakerProfiles, meeting.id, playerTime());
    const Placeholder placeholder = placeholderFor(meeting, lines && !lines->isEmpty());
    if (placeholder == Placeholder::none) {
        m_message->showNothing();
        m_body->setCurrentWidget(m_list);
    } else {
        m_message->showPlaceholder(placeholderText(meeting, placeholder), placeholder == Placeholder::failed);
        m_body->setCurrentWidget(m_message);
    }
}

void TranscriptSidePane::seekTo(int row)
{
    // batchRow() is for final lines, so live ones are turned away before it is called.
    if (!m_player || !m_player->isReady() || m_model->isLive())
        return;
    // A segment starting at -0.2 seeks to 0.0.
    m_player->seek(std::max(0.0, m_model->batchRow(row).segment.startTime));
}

void TranscriptSidePane::openRename(int row, const QRect &labelRect)
{
    const BatchSegmentRow line = m_model->batchRow(row);
    // Has to hold before speakerProfileId is dereferenced below.
    if (!line.canRename())
        return;
    // One popover at a time. The QPointer turns null when the popover is deleted, so a stale one
    // is never closed here.
    if (m_popover)
        m_popover->close();
    m_popover = new SpeakerRenamePopover(m_state, *line.segment.speakerProfileId, line.meetingId,
                                         line.segment.speaker.value_or(QString()), this);
    // The label's rectangle is in viewport coordinates and the popover gets screen ones: with the
    // viewport at (800, 200), a label at (60, 12) goes to (860, 212), its size unchanged.
    m_popover->popUp(QRect(m_list->viewport()->mapToGlobal(labelRect.topLeft()), labelRect.size()));
}

void TranscriptSidePane::retry()
{
    if (!m_meeting)
        return;
    if (m_actions.retryTranscription)
        m_actions.retryTranscription(m_meeting->id);
    else
        MeetingPipeline::shared().retryTranscription(m_meeting->id);
}

void TranscriptSidePane::adjustSpeakers(SpeakerCountAdjustment adjustment)
{
    if (!m_meeting)
        return;
    if (m_actions.adjustSpeakerCount)
        m_actions.adjustSpeakerCount(m_meeting->id, adjustment);
    else
        MeetingPipeline::shared().adjustSpeakerCount(m_meeting->id, adjustment);
}

void TranscriptSidePane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgWindow());
    // Painted second, so that the window colour beneath shows through at half strength.
    painter.fillRect(rect(), PLColor::withOpacity(PLColor::bgSunken(), kPaneBackgroundOpacity));
}

QString TranscriptSidePane::liveUnavailableText(const QString &reason)
{
    // Trimmed before the full stop is checked: "no model" and "no model. " both end as "no model."
    // with a single stop.
    QString text = tr("Live transcript unavailable: ") + reason.trimmed();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + tr(" The recording goes on; its transcript is made when it stops.");
}
