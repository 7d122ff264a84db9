#include "detail/MeetingDetailStandIn.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLTextLabel.h"
#include "app/design/PLTextStyleModifier.h"
#include "detail/MeetingRowText.h"
#include "state/AppState.h"

MeetingDetailStandIn::MeetingDetailStandIn(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("meetingDetail"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(64, 40, 64, 40);
    layout->setSpacing(16);
    m_title = new PLTextLabel(QString(), PLTextStyle::heroDisplay, PLColorToken::ink1, this);
    m_title->setWordWrap(true);
    m_notes = new QPlainTextEdit(this);
    m_notes->setReadOnly(true);
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setAccessibleName(tr("Notes"));
    PLTextStyleModifier(PLTextStyle::bodyText).apply(m_notes);
    layout->addWidget(m_title);
    layout->addWidget(m_notes, 1);

    for (const auto signal : {&AppState::meetingsChanged, &AppState::selectedMeetingIdChanged,
                              &AppState::activeMeetingIdChanged})
        connect(&m_state, signal, this, &MeetingDetailStandIn::refresh);
    const auto restyle = [this] {
        QPalette palette = m_notes->palette();
        palette.setColor(QPalette::Base, PLColor::bgWindow());
        palette.setColor(QPalette::Text, PLColor::ink2());
        m_notes->setPalette(palette);
        update();
    };
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, restyle);
    restyle();
    refresh();
}

QString MeetingDetailStandIn::title() const
{
    return m_title->text();
}

QString MeetingDetailStandIn::notes() const
{
    return m_notes->toPlainText();
}

void MeetingDetailStandIn::refresh()
{
    const std::optional<QUuid> id = m_state.selectedMeetingId() ? m_state.selectedMeetingId()
                                                                : m_state.activeMeetingId();
    const std::optional<Meeting> meeting = id ? m_state.meeting(*id) : std::nullopt;
    m_title->setText(meeting ? MeetingRowText::title(*meeting) : QString());
    m_title->setAccessibleName(m_title->text());
    const QString notes = meeting ? meeting->notes : QString();
    if (notes != m_notes->toPlainText())
        m_notes->setPlainText(notes);
}

void MeetingDetailStandIn::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
