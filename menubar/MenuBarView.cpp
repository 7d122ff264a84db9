/*
 * Builds the tray panel as one swappable page above a problem banner. A change of recording state
 * goes through pageFor to showPage, which replaces the page widget only when the page differs.
 * Changes to the start failure or to either audio error go to followProblems, which alone sets the
 * banner's text and visibility. Whatever may change the panel's height ends in contentChanged, so
 * the panel's owner has one signal to follow. The onboarding flag is held here because each idle
 * page is a new object.
 */
#include "menubar/MenuBarView.h"

#include <QPainter>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "integrations/CalendarService.h"
#include "menubar/IdleView.h"
#include "menubar/MenuProcessingView.h"
#include "menubar/RecordingView.h"
#include "menubar/SystemAudioBanner.h"
#include "state/AppState.h"

MenuBarView::MenuBarView(AppState &state, PopoverEnvironment environment, QWidget *parent)
    : QWidget(parent), m_state(state), m_environment(std::move(environment)), m_banner(new SystemAudioBanner(this))
{
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_banner);
    connect(&m_state, &AppState::recordingStateChanged, this, &MenuBarView::followRecordingState);
    connect(&m_state, &AppState::lastSystemAudioErrorChanged, this, &MenuBarView::followProblems);
    connect(&m_state, &AppState::lastMicrophoneErrorChanged, this, &MenuBarView::followProblems);
    connect(&m_state, &AppState::startFailureChanged, this, &MenuBarView::followProblems);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // The idle page grows and shrinks with the offer and the calendar.
    connect(&m_state, &AppState::pendingPromptChanged, this, &MenuBarView::contentChanged, Qt::QueuedConnection);
    // Queued, so contentChanged goes out from the event loop, after slots connected directly to
    // upcomingChanged have run and the page has its new content.
    connect(&m_state.calendar(), &CalendarService::upcomingChanged, this, &MenuBarView::contentChanged,
            Qt::QueuedConnection);
    // Both calls bring the panel in line with the present state, since the connections above
    // report only later changes.
    showPage(pageFor(m_state.recordingState()));
    followProblems();
}

MenuBarView::Page MenuBarView::pageFor(const RecordingState &state)
{
    // There is no default label, so a compiler that checks enum switches can point out a new kind.
    // A permission request or an error keeps the idle page.
    switch (state.kind) {
    case RecordingState::Kind::recording:
        return Page::recording;
    case RecordingState::Kind::processing:
        return Page::processing;
    case RecordingState::Kind::idle:
    case RecordingState::Kind::requestingPermission:
    case RecordingState::Kind::error:
        break;
    }
    return Page::idle;
}

IdleView *MenuBarView::idleView() const
{
    // The cast gives null while another page is shown, so callers must test the result.
    return qobject_cast<IdleView *>(m_content);
}

RecordingView *MenuBarView::recordingView() const
{
    return qobject_cast<RecordingView *>(m_content);
}

MenuProcessingView *MenuBarView::processingView() const
{
    return qobject_cast<MenuProcessingView *>(m_content);
}

bool MenuBarView::isBannerShown() const
{
    // isHidden reads the banner's own flag; isVisible would also be false whenever the panel
    // itself is closed.
    return !m_banner->isHidden();
}

void MenuBarView::followOnboarding(bool shown)
{
    // Stored even when no idle page exists; showPage hands it to the next one.
    m_onboardingShown = shown;
    if (IdleView *idle = idleView())
        idle->followOnboarding(shown);
}

void MenuBarView::followRecordingState()
{
    const Page page = pageFor(m_state.recordingState());
    // A state change within the same page, such as idle to error, keeps the widget and what it
    // holds.
    if (page != m_page || !m_content)
        showPage(page);
}

void MenuBarView::showPage(Page page)
{
    m_page = page;
    // Deleting the widget also takes it out of the layout. On the first call the pointer is null
    // and this does nothing. Pointers got earlier from idleView and its siblings are invalid from
    // here on.
    delete m_content;
    switch (page) {
    case Page::idle: {
        auto *idle = new IdleView(m_state, m_environment, this);
        idle->followOnboarding(m_onboardingShown);
        connect(idle, &IdleView::openMainWindowRequested, this, &MenuBarView::openMainWindowRequested);
        connect(idle, &IdleView::openSettingsRequested, this, &MenuBarView::openSettingsRequested);
        connect(idle, &IdleView::quitRequested, this, &MenuBarView::quitRequested);
        m_content = idle;
        break;
    }
    case Page::recording:
        m_content = new RecordingView(m_state, m_environment, this);
        break;
    case Page::processing: {
        auto *processing = new MenuProcessingView(m_state, m_environment, this);
        connect(processing, &MenuProcessingView::openMainWindowRequested, this, &MenuBarView::openMainWindowRequested);
        m_content = processing;
        break;
    }
    }
    // Index 0 keeps the page above the banner, which the constructor added first.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_content);
    m_content->show();
    Q_EMIT contentChanged();
}

void MenuBarView::followProblems()
{
    // A failed start is the newest news (a new start clears it). A
    // microphone problem is named as such; it ends the recording, so it comes
    // before the system audio's when both sources failed.
    const std::optional<QString> startFailure = m_state.startFailure();
    const std::optional<QString> microphone = m_state.lastMicrophoneError();
    const std::optional<QString> system = m_state.lastSystemAudioError();
    if (startFailure)
        m_banner->setText(AppState::startFailureMessage(*startFailure));
    else if (microphone)
        m_banner->setText(SystemAudioBanner::microphoneTextFor(*microphone));
    else if (system)
        m_banner->setText(SystemAudioBanner::textFor(*system));
    // With no problem left the old text stays in the banner, but it is hidden.
    m_banner->setVisible(startFailure || microphone || system);
    Q_EMIT contentChanged();
}

void MenuBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgElevated());
}
