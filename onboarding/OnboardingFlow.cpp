/*
 * Lays a sidebar beside an area that holds one page at a time and swaps that page whenever the
 * shared OnboardingState reports a new step. Pages get the state by reference and move the flow by
 * changing it, so control runs from page to state to showStep(). The first show starts the model
 * refresh and the Ollama detection, whose end triggers the first permission checks; later
 * activations of the application repeat those checks.
 */
#include "onboarding/OnboardingFlow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "onboarding/OnbStep1Welcome.h"
#include "onboarding/OnbStep2Permissions.h"
#include "onboarding/OnbStep3Transcribe.h"
#include "onboarding/OnbStep4Notes.h"
#include "onboarding/OnbStep6Ready.h"
#include "onboarding/OnbStepAssistant.h"
#include "onboarding/OnbStepPrivacy.h"
#include "onboarding/OnbStepSidebar.h"
#include "platform/DesktopSoundSettings.h"
#include "speech/ModelDownloadManager.h"
#include "state/AppState.h"

using Step = OnboardingState::Step;

// The state is created without a parent here; the constructor it delegates to takes ownership.
OnboardingFlow::OnboardingFlow(AppSettings &settings, AppState &appState, ModelDownloadManager &downloads,
                               QWidget *parent)
    : OnboardingFlow(new OnboardingState(settings, &appState.calendar()),
                     {&downloads, &ClaudeDesktopConnector::shared(), &appState}, parent)
{
}

OnboardingFlow::OnboardingFlow(OnboardingState *state, Services services, QWidget *parent)
    : QWidget(parent), m_state(state), m_services(services), m_openSoundSettings([] { DesktopSoundSettings::open(); })
{
    // These two are dereferenced unchecked when pages are built and on first show; appState is
    // passed on as a pointer because it may be null.
    Q_ASSERT(m_services.downloads && m_services.connector);
    setObjectName(QStringLiteral("onboarding"));
    m_state->setParent(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new OnbStepSidebar(*m_state, this);
    row->addWidget(m_sidebar);
    m_area = new QWidget(this);
    auto *areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_area, 1);

    // The signal carries no step: showStep() reads the current one from the state.
    connect(m_state, &OnboardingState::stepChanged, this, &OnboardingFlow::showStep);
    // m_appeared keeps an activation that comes before the first show from running the checks
    // ahead of the Ollama detection.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState active) {
        if (active == Qt::ApplicationActive && m_appeared)
            m_state->refreshPermissions();
    });
    // paintEvent() looks the colour up at each paint, so a repaint is enough to follow an
    // appearance change.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // stepChanged is emitted only on a change, so the initial page has to be built by hand.
    showStep();
}

void OnboardingFlow::showStep()
{
    // Pages keep nothing of their own: each step gets a fresh one.
    if (m_page) {
        // The step change may come from a control on this very page, so the page is deleted only
        // once control is back in the event loop; hiding it now keeps it from showing beside its
        // successor.
        m_page->hide();
        m_page->deleteLater();
    }
    const Step step = m_state->step();
    switch (step) {
    case Step::welcome:
        m_page = new OnbStep1Welcome(*m_state, m_area);
        break;
    case Step::permissions:
        m_page = new OnbStep2Permissions(*m_state,
                                         {[this] {
                                              // The opener is looked up at the click, so one set
                                              // after the page was built still takes effect, and
                                              // an empty one does nothing.
                                              if (m_openSoundSettings)
                                                  m_openSoundSettings();
                                          },
                                          [this] { Q_EMIT calendarSettingsRequested(); }},
                                         m_area);
        break;
    case Step::transcribe:
        m_page = new OnbStep3Transcribe(*m_state, *m_services.downloads, DownloadableModel::parakeet, m_area);
        break;
    case Step::notes:
        m_page = new OnbStep4Notes(*m_state, m_state->settings(), *m_services.downloads, m_area);
        break;
    case Step::assistant:
        m_page = new OnbStepAssistant(*m_state, *m_services.connector, m_area);
        break;
    case Step::privacy:
        m_page = new OnbStepPrivacy(*m_state, m_state->settings(), m_area);
        break;
    case Step::ready:
        m_page = new OnbStep6Ready(*m_state, *m_services.downloads, m_services.appState, m_area);
        break;
    }
    m_area->layout()->addWidget(m_page);
    m_page->show();
    // A new page starts with nothing focused; Tab reaches its controls.
    m_page->setFocus(Qt::OtherFocusReason);
}

void OnboardingFlow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    // Show events come again each time the widget is hidden and shown; the flag limits the work
    // below to the first.
    m_appeared = true;
    m_services.downloads->refreshAll();
    // The permission checks run once the server has answered (2 s at most).
    connect(m_state, &OnboardingState::ollamaDetectionFinished, this, [this] { m_state->refreshPermissions(); },
            Qt::SingleShotConnection);
    // Started after the connection is made, so its end cannot be missed. The connection is
    // single-shot, so later detections do not rerun the permission checks.
    m_state->detectOllama();
}

void OnboardingFlow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
