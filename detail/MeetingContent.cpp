/*
 * Lays out notes and transcript side by side and passes the meeting on to both. The toggle stays
 * outside the layout and is placed by hand over the corner. A click on it just emits a signal; the
 * pane changes when setTranscriptVisible is called, which keeps the pane, the gap, the toggle and
 * the painted divider in step.
 */
#include "detail/MeetingContent.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design/PLColor.h"
#include "detail/InlineTranscriptToggle.h"
#include "detail/NotesHeroPane.h"
#include "detail/TranscriptPaneHeader.h"
#include "detail/TranscriptSidePane.h"

namespace {

constexpr qreal kDividerOpacity = 0.4;

} // namespace

MeetingContent::MeetingContent(AppState &state, const MeetingCommands &commands, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("meetingContent"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_notes = new NotesHeroPane(state, commands.generateNotes, this);
    row->addWidget(m_notes, 1);
    // The divider is painted in the gap.
    row->addSpacing(1);
    m_transcript = new TranscriptSidePane(state, {commands.retryTranscription, commands.adjustSpeakerCount}, this);
    m_transcript->setObjectName(QStringLiteral("transcriptColumn"));
    m_transcript->setFixedWidth(TranscriptSidePane::kWidth);
    row->addWidget(m_transcript);
    m_toggle = new InlineTranscriptToggle(this);
    m_toggle->hide();
    connect(m_toggle, &QAbstractButton::clicked, this, &MeetingContent::transcriptToggleRequested);
}

void MeetingContent::setMeeting(const Meeting &meeting, MeetingPlayer *player, bool showInlineToggle)
{
    m_notes->setMeeting(meeting);
    m_transcript->setMeeting(meeting);
    m_player = player;
    m_transcript->setPlayer(player);
    // With the toggle shown, the room reserved below is 12 + 28 + 8 = 48 pixels.
    m_toggle->setVisible(showInlineToggle);
    // The toggle sits over the pane header's right end: its buttons (the
    // speaker filter) move left of it instead of under it.
    m_transcript->header()->setTrailingRoom(showInlineToggle ? kToggleInset + InlineTranscriptToggle::kSide + kToggleGap
                                                             : 0);
    if (showInlineToggle) {
        placeToggle();
        // The toggle overlaps the transcript pane, its sibling, and must lie on top to be seen and
        // clicked.
        m_toggle->raise();
    }
}

void MeetingContent::setTranscriptVisible(bool visible)
{
    m_transcript->setVisible(visible);
    // Without the pane the divider's gap goes too.
    layout()->itemAt(1)->spacerItem()->changeSize(visible ? 1 : 0, 0);
    // changeSize does not tell the layout to recompute, so it is invalidated here. Index 1 above
    // is the spacer between the panes and depends on the order in which the constructor adds them.
    layout()->invalidate();
    m_toggle->setPaneVisible(visible);
    update();
}

void MeetingContent::placeToggle()
{
    // At a width of 1000 the left edge is 1000 - 12 - 28 = 960.
    m_toggle->move(width() - kToggleInset - m_toggle->width(), kToggleInset);
}

void MeetingContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeToggle();
}

void MeetingContent::paintEvent(QPaintEvent *)
{
    if (m_transcript->isHidden())
        return;
    QPainter painter(this);
    // Fills the one-pixel column that the layout's spacer leaves free just left of the pane.
    painter.fillRect(QRect(m_transcript->x() - 1, 0, 1, height()),
                     PLColor::withOpacity(PLColor::line2(), kDividerOpacity));
}
