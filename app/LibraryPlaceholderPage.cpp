/*
 * Builds a page with a title, a RecordControl, a status line and a list of meetings. The
 * constructor wires the signals of AppState to refresh, which reads the state afresh and rewrites
 * both the status line and the list. The page keeps no copy of the meetings, so the two can't
 * drift apart.
 */
#include "app/LibraryPlaceholderPage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "app/RecordControl.h"
#include "app/RecordingStatusText.h"
#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLTextLabel.h"
#include "state/AppState.h"

LibraryPlaceholderPage::LibraryPlaceholderPage(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("library"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->addWidget(new PLTextLabel(tr("Library"), PLTextStyle::pageTitle, PLColorToken::ink1, this), 1);
    header->addWidget(new RecordControl(m_state, this), 0, Qt::AlignVCenter);
    layout->addLayout(header);
    m_status = new PLTextLabel(QString(), PLTextStyle::uiSmall, PLColorToken::ink3, this);
    layout->addWidget(m_status);
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(3);
    // Lets the colour filled in by paintEvent show through the list.
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list, 1);

    connect(&m_state, &AppState::meetingsChanged, this, &LibraryPlaceholderPage::refresh);
    connect(&m_state, &AppState::recordingStateChanged, this, &LibraryPlaceholderPage::refresh);
    // paintEvent looks its colour up on each call, so a repaint is enough here.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

void LibraryPlaceholderPage::refresh()
{
    QString status = RecordingStatusText::describe(m_state.recordingState());
    // An empty text means idle, and the count takes its place: 1 gives "1 meeting", 0 gives "0
    // meetings".
    if (status.isEmpty()) {
        status = m_state.meetings().size() == 1 ? tr("1 meeting") : tr("%1 meetings").arg(m_state.meetings().size());
    }
    m_status->setText(status);

    // Without clearing first, each refresh would append the meetings again.
    m_list->clear();
    for (const Meeting &meeting : m_state.meetings()) {
        const QString title = meeting.title.isEmpty() ? tr("Untitled meeting") : meeting.title;
        m_list->addItem(title + QStringLiteral("  \u00b7  ") + AppState::meetingTitleDate(meeting.startedAt));
    }
}

void LibraryPlaceholderPage::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
