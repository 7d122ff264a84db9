/*
 * Shows the current meeting as a title and pills above a notes pane. Whenever one of three state
 * signals fires, refresh() looks the meeting up in AppState by id and hands it to the child
 * widgets, which hold what is shown; the class itself keeps no copy of the meeting. The two text
 * getters read back from those children.
 */
#include "detail/MeetingDetailStandIn.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLTextLabel.h"
#include "detail/MeetingMetaPills.h"
#include "detail/MeetingRowText.h"
#include "detail/NotesHeroPane.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"

MeetingDetailStandIn::MeetingDetailStandIn(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("meetingDetail"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 40, 0, 0);
    layout->setSpacing(0);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(64, 0, 64, 12);
    header->setSpacing(12);
    m_title = new PLTextLabel(QString(), PLTextStyle::heroDisplay, PLColorToken::ink1, this);
    m_title->setWordWrap(true);
    m_pills = new MeetingMetaPills(m_state, this);
    header->addWidget(m_title);
    header->addWidget(m_pills);
    layout->addLayout(header);
    m_pane = new NotesHeroPane(m_state, [](const QUuid &id) { MeetingPipeline::shared().generateNotes(id); }, this);
    layout->addWidget(m_pane, 1);

    // One loop can connect these because the three signals share one pointer type; a signal with
    // other parameters needs its own connect.
    for (const auto signal : {&AppState::meetingsChanged, &AppState::selectedMeetingIdChanged,
                              &AppState::activeMeetingIdChanged})
        connect(&m_state, signal, this, &MeetingDetailStandIn::refresh);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

QString MeetingDetailStandIn::title() const
{
    return m_title->text();
}

QString MeetingDetailStandIn::notes() const
{
    return m_pane->draft().text;
}

void MeetingDetailStandIn::refresh()
{
    // A selected id wins even when the lookup below finds no meeting for it; the active id is
    // tried just when nothing is selected.
    const std::optional<QUuid> id = m_state.selectedMeetingId() ? m_state.selectedMeetingId()
                                                                : m_state.activeMeetingId();
    const std::optional<Meeting> meeting = id ? m_state.meeting(*id) : std::nullopt;
    m_title->setText(meeting ? MeetingRowText::title(*meeting) : QString());
    m_title->setAccessibleName(m_title->text());
    if (meeting) {
        m_pills->setMeeting(*meeting);
        m_pane->setMeeting(*meeting);
    }
}

void MeetingDetailStandIn::paintEvent(QPaintEvent *)
{
    // The temporary painter ends with this statement. The colour is read at paint time, so a plain
    // repaint is enough to follow an appearance change.
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
