/*
 * Builds the idle panel once in the constructor and afterwards changes only what depends on the
 * calendar: refresh() reads the pending offer and the upcoming meetings from AppState and rebuilds
 * the rows under "UP NEXT". The start button, the offer card and those rows all lead to record(),
 * which may start a recording and then asks for the main window. The menu rows leave through
 * signals, so whoever owns the panel opens windows or quits.
 */
#include "menubar/IdleView.h"

#include <QShortcut>
#include <QVBoxLayout>

#include "design/DoublePressGuard.h"
#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "integrations/CalendarService.h"
#include "menubar/CalendarPromptView.h"
#include "menubar/IdleSummary.h"
#include "menubar/MenuDivider.h"
#include "menubar/MenuHeader.h"
#include "menubar/MenuRow.h"
#include "menubar/StartRecordingButton.h"
#include "menubar/UpcomingMeetingRow.h"
#include "state/AppState.h"

namespace {

// Wraps content in a holder that carries the margins. Adding content to the holder's layout also
// reparents it, which is how the card and the start button, made without a parent, get an owner.
// Hiding the holder takes the margins away too; hiding only the content would leave a gap.
QWidget *inset(QWidget *content, int left, int top, int right, int bottom, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

// addLayout() makes the group a child of the page, so the returned pointer is only for adding
// rows.
QVBoxLayout *rowGroup(QVBoxLayout *page)
{
    auto *group = new QVBoxLayout;
    group->setContentsMargins(0, 4, 0, 4);
    group->setSpacing(0);
    page->addLayout(group);
    return group;
}

} // namespace

IdleView::IdleView(AppState &state, PopoverEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_environment(std::move(environment))
    , m_header(new MenuHeader(HeaderIndicator::idle, tr("Not recording"), QString(), this))
    , m_prompt(new CalendarPromptView)
    , m_start(new StartRecordingButton)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_header);

    m_prompt->bindAutoRecord(m_state.settings());
    m_promptHolder = inset(m_prompt, 12, 0, 12, 8, this);
    page->addWidget(m_promptHolder);
    // The offer is read again at the click, not remembered from when the card was filled. If it
    // has gone in the meantime, the click does nothing.
    connect(m_prompt, &CalendarPromptView::recordRequested, this, [this] {
        if (const std::optional<UpcomingMeeting> prompt = m_state.pendingPrompt())
            record(*prompt);
    });
    connect(m_prompt, &CalendarPromptView::dismissRequested, this, [this] {
        if (const std::optional<UpcomingMeeting> prompt = m_state.pendingPrompt())
            m_state.dismissCalendarPrompt(prompt->id);
    });

    page->addWidget(inset(m_start, 12, 0, 12, 8, this));
    // No meeting is passed here, even while the card offers one.
    connect(m_start, &QAbstractButton::clicked, this, [this] { record(std::nullopt); });

    // Divider, caption and list share one container, so refresh() can show or hide the section
    // with a single call.
    m_upNext = new QWidget(this);
    auto *upNext = new QVBoxLayout(m_upNext);
    upNext->setContentsMargins(0, 0, 0, 0);
    upNext->setSpacing(0);
    upNext->addWidget(new MenuDivider(m_upNext));
    auto *caption = new MenuLabel(QStringLiteral("UP NEXT"), MenuFont::system(10, QFont::DemiBold, 0.8),
                                  PLColorToken::ink4Text, m_upNext);
    upNext->addWidget(inset(caption, 18, 4, 18, 0, m_upNext));
    m_upNextList = new QVBoxLayout;
    m_upNextList->setContentsMargins(0, 4, 0, 4);
    m_upNextList->setSpacing(0);
    upNext->addLayout(m_upNextList);
    page->addWidget(m_upNext);

    page->addWidget(new MenuDivider(this));
    QVBoxLayout *navigation = rowGroup(page);
    const QString ctrl = QStringLiteral("Ctrl");
    m_search = new MenuRow(QStringLiteral("magnifyingglass"), tr("Search meetings\u2026"), {ctrl, QStringLiteral("F")},
                           false, this);
    m_library = new MenuRow(QStringLiteral("tray.full"), tr("Open library\u2026"), {ctrl, QStringLiteral("L")}, false, this);
    m_settings = new MenuRow(QStringLiteral("gearshape"), tr("Settings\u2026"), {ctrl, QStringLiteral(",")}, false, this);
    navigation->addWidget(m_search);
    navigation->addWidget(m_library);
    navigation->addWidget(m_settings);
    page->addWidget(new MenuDivider(this));
    m_quit = new MenuRow(std::nullopt, tr("Quit Brevicanto"), {ctrl, QStringLiteral("Q")}, false, this);
    rowGroup(page)->addWidget(m_quit);

    connect(m_search, &QAbstractButton::clicked, this, &IdleView::openMainWindowRequested);
    connect(m_library, &QAbstractButton::clicked, this, &IdleView::openMainWindowRequested);
    connect(m_settings, &QAbstractButton::clicked, this, &IdleView::openSettingsRequested);
    connect(m_quit, &QAbstractButton::clicked, this, &IdleView::quitRequested);

    // The keys the panel shows work while it has the keyboard.
    const QList<std::pair<QKeySequence, QAbstractButton *>> keys{
        {QKeySequence(Qt::CTRL | Qt::Key_R), m_start},      {QKeySequence(Qt::CTRL | Qt::Key_F), m_search},
        {QKeySequence(Qt::CTRL | Qt::Key_L), m_library},    {QKeySequence(Qt::CTRL | Qt::Key_Comma), m_settings},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), m_quit},
    };
    for (const auto &[sequence, button] : keys) {
        // The default shortcut context is the window, so the key works whichever widget in the
        // panel's window has the focus.
        auto *shortcut = new QShortcut(sequence, this);
        // Held down, a key presses its button once.
        shortcut->setAutoRepeat(false);
        // Going through click() gives key and mouse the same path, and a disabled button ignores
        // both.
        connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
    }

    // The offer decides which meeting is left out of the list, so a change of either source needs
    // the full refresh.
    connect(&m_state, &AppState::pendingPromptChanged, this, &IdleView::refresh);
    connect(&m_state.calendar(), &CalendarService::upcomingChanged, this, &IdleView::refresh);
    refresh();
}

bool IdleView::isUpNextShown() const
{
    // isHidden() reports the flag set by refresh(); isVisible() would also be false whenever the
    // panel itself is closed.
    return !m_upNext->isHidden();
}

void IdleView::record(const std::optional<UpcomingMeeting> &meeting)
{
    // Nothing records unseen behind the setup, on a speech model not yet chosen.
    // The panel closes on the first click of a double-click: its second
    // click, or a second Ctrl+R, reaches the window brought forward, whose
    // "Stop recording", "End & process" and Ctrl+R know it for the second
    // press.
    if (!m_onboardingShown && !DoublePressGuard::sharedBy(m_state).repeated())
        m_state.startRecording(meeting);
    // Sent whether or not a recording was started, so a press during the setup or a repeated one
    // still brings the window forward.
    Q_EMIT openMainWindowRequested();
}

void IdleView::showEvent(QShowEvent *event)
{
    // Minutes pass without any signal while the panel is closed, so the texts would be out of date
    // without this.
    refresh();
    QWidget::showEvent(event);
}

void IdleView::refresh()
{
    // One clock reading serves the header, the card and the rows, so they cannot disagree about
    // the minutes left.
    const QDateTime now = m_environment.now();
    const std::optional<UpcomingMeeting> prompt = m_state.pendingPrompt();
    const QList<UpcomingMeeting> upcoming = m_state.calendar().upcoming();
    m_header->setSub(IdleSummary::headerSubline(prompt, upcoming, now));

    if (prompt) {
        m_prompt->setContent(CalendarPromptView::contentFor(*prompt, now));
    }
    m_promptHolder->setVisible(prompt.has_value());

    // Later, not now: a refresh may run inside a row's own click.
    for (UpcomingMeetingRow *row : std::as_const(m_upNextRows)) {
        // deleteLater() keeps the row alive until the event loop runs again; unless hidden now, it
        // would stand beside its replacement.
        row->hide();
        row->deleteLater();
    }
    // Must be emptied before the new rows are added: the tab order below starts at the start
    // button only when this list is empty, and would otherwise continue from a row about to be
    // deleted.
    m_upNextRows.clear();
    for (const UpcomingMeeting &meeting : IdleSummary::upNext(upcoming, prompt)) {
        auto *row = new UpcomingMeetingRow(meeting, now, m_upNext);
        // The meeting is captured by copy, because the list being looped over is a temporary that
        // is gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, meeting] { record(meeting); });
        m_upNextList->addWidget(row);
        row->show();
        // Tab reaches the rows where they stand, between the record button and the menu rows.
        QWidget::setTabOrder(m_upNextRows.isEmpty() ? static_cast<QWidget *>(m_start) : m_upNextRows.last(), row);
        m_upNextRows.append(row);
    }
    m_upNext->setVisible(!m_upNextRows.isEmpty());
    // The card and the number of rows change the preferred height, so the enclosing layout has to
    // ask for it again.
    updateGeometry();
}
