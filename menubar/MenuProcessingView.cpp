/*
 * Shows the progress of one meeting after a recording stops. The constructor builds all the
 * widgets once, with empty texts, and refresh fills them from the application state. It runs once
 * at the end of construction and again whenever the meetings or the active id change.
 * ProcessingSummary decides which meeting is shown and how its steps read; this class only puts
 * the answers into labels and hides what has no value.
 */
#include "menubar/MenuProcessingView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/Spinner.h"
#include "menubar/MenuDivider.h"
#include "menubar/MenuRow.h"
#include "menubar/ProcessStep.h"
#include "state/AppState.h"

// Members are initialised in the order of their declaration, so m_meeting must stay declared
// before m_title and m_length, which take it as their parent.
MenuProcessingView::MenuProcessingView(AppState &state, PopoverEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_environment(std::move(environment))
    , m_status(new MenuLabel(QString(), MenuFont::mono(11), PLColorToken::ink3Text, this))
    , m_meeting(new QWidget(this))
    , m_title(new MenuLabel(QString(), MenuFont::system(13, QFont::Medium), PLColorToken::ink1, m_meeting))
    , m_length(new MenuLabel(QString(), MenuFont::system(12), PLColorToken::ink3Text, m_meeting))
{
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Spinner(8, this), 0, Qt::AlignVCenter);
    header->addWidget(new MenuLabel(tr("Processing"), MenuFont::system(13, QFont::DemiBold), PLColorToken::ink1, this), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_status, 0, Qt::AlignVCenter);

    // A long title is cut short on one line, so the length beside it keeps its place.
    m_title->setElided(true);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_length);
    titleRow->addStretch(1);
    auto *steps = new QVBoxLayout;
    steps->setContentsMargins(0, 4, 0, 0);
    steps->setSpacing(0);
    // Three empty rows are made up front and reused, so a refresh changes texts and marks without
    // rebuilding the layout. The number matches what ProcessingSummary::steps returns; a fourth
    // step there would not appear until this loop makes a row for it.
    for (int i = 0; i < 3; ++i) {
        m_steps << new ProcessStep(QString(), QString(), ProcessStep::State::pending, m_meeting);
        steps->addWidget(m_steps.back());
    }
    // The title row and the steps sit in one container, so refresh can hide or show them with a
    // single call.
    auto *meeting = new QVBoxLayout(m_meeting);
    meeting->setContentsMargins(0, 0, 0, 0);
    meeting->setSpacing(8);
    meeting->addLayout(titleRow);
    meeting->addLayout(steps);

    auto *info = new QVBoxLayout;
    info->setContentsMargins(16, 14, 16, 8);
    info->setSpacing(8);
    info->addLayout(header);
    info->addWidget(m_meeting);

    auto *hint = new MenuLabel(tr("You can close this \u2014 we\u2019ll notify you when it\u2019s ready."), MenuFont::system(11),
                               PLColorToken::ink3Text, this);
    hint->setWordWrap(true);
    auto *hintInset = new QVBoxLayout;
    hintInset->setContentsMargins(16, 0, 16, 12);
    hintInset->addWidget(hint);

    m_library = new MenuRow(QStringLiteral("tray.full"), tr("Open library\u2026"), {}, false, this);
    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(0, 4, 0, 4);
    rows->addWidget(m_library);
    connect(m_library, &QAbstractButton::clicked, this, &MenuProcessingView::openMainWindowRequested);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(info);
    page->addLayout(hintInset);
    page->addWidget(new MenuDivider(this));
    page->addLayout(rows);

    connect(&m_state, &AppState::meetingsChanged, this, &MenuProcessingView::refresh);
    connect(&m_state, &AppState::activeMeetingIdChanged, this, &MenuProcessingView::refresh);
    // Must come last: it writes to the labels and step rows made above.
    refresh();
}

// None means the label is hidden, as refresh leaves it when there is no word to show.
std::optional<QString> MenuProcessingView::statusWord() const
{
    if (m_status->isHidden())
        return std::nullopt;
    return m_status->text();
}

bool MenuProcessingView::isMeetingShown() const
{
    return !m_meeting->isHidden();
}

QString MenuProcessingView::meetingTitle() const
{
    return m_title->text();
}

std::optional<QString> MenuProcessingView::lengthText() const
{
    if (m_length->isHidden())
        return std::nullopt;
    return m_length->text();
}

void MenuProcessingView::refresh()
{
    // The meeting is a copy, so the rest of the method works on one consistent snapshot.
    const std::optional<Meeting> meeting = ProcessingSummary::shownMeeting(m_state.activeMeetingId(), m_state.meetings());
    const std::optional<QString> status = ProcessingSummary::statusWord(meeting);
    m_status->setText(status.value_or(QString()));
    m_status->setVisible(status.has_value());
    m_meeting->setVisible(meeting.has_value());
    // The labels inside keep their last texts, since only the container is hidden. Ask
    // isMeetingShown before relying on meetingTitle.
    if (!meeting)
        return;
    m_title->setText(meeting->title);
    const std::optional<QString> length = ProcessingSummary::lengthBesideTitle(*meeting);
    m_length->setText(length.value_or(QString()));
    m_length->setVisible(length.has_value());
    // The size reader comes from the environment, so the file is measured again at each refresh
    // and a fixed reader gives fixed text.
    const QList<ProcessingSummary::Step> steps = ProcessingSummary::steps(*meeting, m_environment.fileSize);
    // Bounded by both lists, so a difference in their lengths cannot run past the end of either.
    for (qsizetype i = 0; i < steps.size() && i < m_steps.size(); ++i)
        m_steps[i]->setStep(steps[i].label, steps[i].sub, steps[i].state);
}
