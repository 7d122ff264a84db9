#include "app/MainWindowScene.h"

#include <QHideEvent>
#include <QStackedWidget>

#include "app/FeedbackPromptView.h"
#include "app/LibraryPlaceholderPage.h"
#include "app/OnboardingPlaceholderPage.h"
#include "model/AppSettings.h"
#include "state/AppState.h"

MainWindowScene::MainWindowScene(AppSettings &settings, AppState &state, FeedbackSheetFactory feedbackSheet,
                                 QWidget *parent)
    : QMainWindow(parent), m_settings(settings), m_state(state), m_makeFeedbackSheet(std::move(feedbackSheet))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Brevicanto"));
    m_pages = new QStackedWidget(this);
    setCentralWidget(m_pages);
    resize(kDefaultSize);

    connect(&m_settings, &AppSettings::onboardingCompletedChanged, this, &MainWindowScene::applyGate);
    connect(&m_state, &AppState::showFeedbackPromptChanged, this, &MainWindowScene::followFeedbackPrompt);
    applyGate();
}

bool MainWindowScene::showsLibrary() const
{
    return m_library && m_pages->currentWidget() == m_library;
}

void MainWindowScene::applyGate()
{
    const bool library = m_settings.onboardingCompleted();
    if (library && !m_library) {
        m_library = new LibraryPlaceholderPage(m_state, m_pages);
        m_pages->addWidget(m_library);
    }
    if (!library && !m_onboarding) {
        m_onboarding = new OnboardingPlaceholderPage(m_settings, m_pages);
        m_pages->addWidget(m_onboarding);
    }
    m_pages->setCurrentWidget(library ? m_library : m_onboarding);

    if (library) {
        setMinimumSize(kLibraryMinimumSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // The onboarding content has one size; the window can be neither enlarged nor reduced.
        setFixedSize(kOnboardingSize);
    }

    if (isVisible() && library && !m_libraryShown) {
        m_libraryShown = true;
        Q_EMIT libraryContentShown();
    }
}

void MainWindowScene::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (showsLibrary() && !m_libraryShown) {
        m_libraryShown = true;
        Q_EMIT libraryContentShown();
    }
    followFeedbackPrompt();
}

void MainWindowScene::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // A minimised window keeps its content; only a closed one loses it.
    if (event->spontaneous() && isMinimized())
        return;
    if (m_libraryShown) {
        m_libraryShown = false;
        Q_EMIT libraryContentHidden();
    }
}

void MainWindowScene::followFeedbackPrompt()
{
    if (!m_state.showFeedbackPrompt() || m_feedbackSheet || !isVisible() || !showsLibrary() || !m_makeFeedbackSheet)
        return;
    // A new sheet for every presentation, so each starts empty.
    m_feedbackSheet = m_makeFeedbackSheet(this);
    m_feedbackSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_feedbackSheet->setWindowModality(Qt::WindowModal);
    connect(m_feedbackSheet, &QDialog::finished, this, [this] { m_state.setShowFeedbackPrompt(false); });
    m_feedbackSheet->open();
}
