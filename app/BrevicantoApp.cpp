#include "app/BrevicantoApp.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/AudioImportDialog.h"
#include "app/FeedbackPromptView.h"
#include "app/LaunchTask.h"
#include "app/MainWindowScene.h"
#include "design/DoublePressGuard.h"
#include "design/PressWatch.h"
#include "design/PLAccessible.h"
#include "design/PLKeyboardContextMenu.h"
#include "state/Plurals.h"
#include "design/PLPalette.h"
#include "menubar/MenuBarExtra.h"
#include "integrations/CalendarService.h"
#include "integrations/FeedbackMail.h"
#include "model/AppSettings.h"
#include "model/MeetingStore.h"
#include "platform/BuildInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopLauncher.h"
#include "platform/FutureContinuation.h"
#include "platform/Log.h"
#include "settings/SettingsWindow.h"
#include "speech/ModelDownloadManager.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"

BREVICANTO_LOG_CATEGORY(lcBrevicantoApp, "BrevicantoApp")

BrevicantoApp::Services BrevicantoApp::processServices()
{
    Services services;
    services.settings = &AppSettings::shared();
    services.defaults = &DefaultsStore::shared();
    services.updates = &UpdateService::shared();
    services.appState = []() -> AppState & { return AppState::shared(); };
    services.applicationSupport = MeetingStore::applicationSupportDirectory();
    services.startProcessing = [](AppState &) { MeetingPipeline::shared(); };
    services.retryUnfinishedMeetings = [] { MeetingPipeline::shared().retryUnfinishedMeetings(); };
    services.stopEngineWorkOnQuit = true;
    return services;
}

BrevicantoApp::BrevicantoApp(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_chooseAudio(&AudioImportDialog::choose)
{
    Plurals::install();
    PLKeyboardContextMenu::install();
    // Before any window takes a press: the start and stop controls tell a
    // held Ctrl+R's repeats, and presses made while the window was busy, by it.
    PressWatch::install();
    PLAccessible::listPopupWindows();
    // Dialogs, sheets, menus and tooltips follow the light or dark scheme.
    PLPalette::applyToApplication();
    // The update service runs from here until the process ends.
    connect(m_services.updates, &UpdateService::checkFinished, this, &BrevicantoApp::showUpdateResult);
    m_services.updates->start();
    // Before anything reads the library: a user of the former product finds
    // their meetings at the first launch.
    MeetingStore::migrateApplicationSupportFolder(*m_services.defaults, m_services.applicationSupport);
}

BrevicantoApp::~BrevicantoApp()
{
    delete m_settingsWindow;
    delete m_mainWindow;
}

void BrevicantoApp::start()
{
    buildScenes();
    const bool tray = m_menuBarExtra->show();
    if (!tray)
        qCInfo(lcBrevicantoApp) << "No system tray: Brevicanto runs from its main window";
    // With a tray the application lives on when its window closes.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(!tray);
    openMainWindow();
    // Reads long recordings from end to end: on a worker, after the window.
    m_state->repairInterruptedTracks();
}

void BrevicantoApp::buildScenes()
{
    if (m_state)
        return;
    m_state = &m_services.appState();
    if (m_services.startProcessing)
        m_services.startProcessing(*m_state);
    m_delegate = new AppDelegate(*m_state, {}, this);
    if (m_services.stopEngineWorkOnQuit) {
        AppDelegate *delegate = m_delegate;
        delegate->setStopEngineWork(
            [delegate](std::function<void(bool)> done) { delegate->stopAllEngineWork(std::move(done)); });
    }

    // Asking for calendar access means adding a calendar: the settings' calendar
    // page. The launch task asks while the main window is being shown, which then
    // raises itself, so the page opens on the next turn of the event loop to come
    // out on top. The rest of the launch (resuming unfinished meetings) does not
    // wait for the window: a calendar added there later is read at once.
    m_state->calendar().setAccessRequestHandler([this](std::function<void()> done) {
        QTimer::singleShot(0, this, [this, done] {
            openSettingsAt(SettingsTab::calendar);
            done();
        });
    });

    QList<LaunchTask::Step> steps;
    steps << [this](std::function<void()> next) { m_state->calendar().requestAccessIfNeeded(std::move(next)); };
    steps << [this](std::function<void()> next) {
        if (m_services.retryUnfinishedMeetings)
            m_services.retryUnfinishedMeetings();
        next();
    };
    steps << [this](std::function<void()> next) {
        continueOn(this, m_services.telemetry.sendDailyPingIfDue(*m_services.settings, this),
                   [next](const auto &) { next(); });
    };
    m_launchTask = new LaunchTask(steps, this);

    const TelemetryService telemetry = m_services.telemetry;
    AppSettings *settings = m_services.settings;
    m_mainWindow = new MainWindowScene(*settings, *m_state, [telemetry, settings](QWidget *parent) {
        return FeedbackPromptView::create(telemetry, *settings, parent);
    });
    m_mainWindow->setAudioChooser([this](QWidget *parent) { return m_chooseAudio(parent); });
    connect(m_mainWindow, &MainWindowScene::libraryContentShown, m_launchTask, &LaunchTask::start);
    connect(m_mainWindow, &MainWindowScene::settingsRequested, this, &BrevicantoApp::openSettings);
    connect(m_mainWindow, &MainWindowScene::calendarSettingsRequested, this,
            [this] { openSettingsAt(SettingsTab::calendar); });
    connect(m_mainWindow, &MainWindowScene::libraryContentHidden, m_launchTask, &LaunchTask::cancel);

    m_commands = new AppCommands(*m_mainWindow, *m_state, this);
    m_commands->populate(*m_mainWindow->menuBar());
    connect(m_commands->newRecording(), &QAction::triggered, this, &BrevicantoApp::newRecording);
    connect(m_commands->importAudio(), &QAction::triggered, this, &BrevicantoApp::importAudio);
    connect(m_commands->openSettings(), &QAction::triggered, this, &BrevicantoApp::openSettings);
    connect(m_commands->quit(), &QAction::triggered, this, &BrevicantoApp::quit);
    connect(m_commands->openWebsite(), &QAction::triggered, this, &BrevicantoApp::openWebsite);
    connect(m_commands->sendFeedback(), &QAction::triggered, this, &BrevicantoApp::composeFeedbackMail);
    connect(m_commands->checkForUpdates(), &QAction::triggered, this, &BrevicantoApp::checkForUpdates);
    connect(m_commands->toggleSidebar(), &QAction::triggered, m_mainWindow,
            [this] { m_mainWindow->setSidebarVisible(!m_mainWindow->isSidebarVisible()); });
    connect(m_mainWindow, &MainWindowScene::sidebarVisibleChanged, m_commands, &AppCommands::followSidebar);
    m_commands->followSidebar(m_mainWindow->isSidebarVisible());

    m_menuBarExtra = new MenuBarExtra(*m_state, this);
    connect(m_menuBarExtra, &MenuBarExtra::openMainWindowRequested, this, &BrevicantoApp::openMainWindow);
    connect(m_menuBarExtra, &MenuBarExtra::openSettingsRequested, this, &BrevicantoApp::openSettings);
    connect(m_menuBarExtra, &MenuBarExtra::newRecordingRequested, this, &BrevicantoApp::newRecording);
    connect(m_menuBarExtra, &MenuBarExtra::stopRecordingRequested, m_state, &AppState::stopRecording);
    connect(m_menuBarExtra, &MenuBarExtra::quitRequested, this, &BrevicantoApp::quit);
    connect(m_commands->showPanel(), &QAction::triggered, m_menuBarExtra, &MenuBarExtra::togglePopover);

    // The window's commands and the tray panel's start alike: nothing records
    // while the setup shows.
    const auto followOnboarding = [this, settings] {
        m_commands->followOnboarding(!settings->onboardingCompleted());
        m_menuBarExtra->followOnboarding(!settings->onboardingCompleted());
    };
    connect(settings, &AppSettings::onboardingCompletedChanged, this, followOnboarding);
    followOnboarding();
}

CalendarService *BrevicantoApp::calendar() const
{
    return m_state ? &m_state->calendar() : nullptr;
}

void BrevicantoApp::newRecording()
{
    // Not tied to a calendar event. While recording, or while a start is
    // still under way, Ctrl+R stops (the menu says so); pressed twice as
    // fast as a double-click, the second press does nothing, also after a
    // first on the sidebar's button or in the tray panel.
    if (!m_state)
        return;
    // Nothing records unseen behind the setup: the tray's item shows the
    // setup instead; its last page starts the first meeting.
    if (!m_state->recordingToggleStops() && !m_services.settings->onboardingCompleted()) {
        openMainWindow();
        return;
    }
    if (DoublePressGuard::sharedBy(*m_state).repeated())
        return;
    m_state->toggleRecording();
}

void BrevicantoApp::importAudio()
{
    if (!m_state || m_state->recordingState().kind == RecordingState::Kind::recording
        || !m_services.settings->onboardingCompleted())
        return;
    if (const std::optional<QUrl> file = m_chooseAudio(m_mainWindow))
        m_state->importAudioFile(*file);
}

void BrevicantoApp::checkForUpdates()
{
    m_services.updates->checkForUpdates();
}

void BrevicantoApp::openWebsite()
{
    const QUrl website(BuildInfo::kWebsite, QUrl::StrictMode);
    if (!website.isValid() || website.scheme() != QLatin1String("https"))
        return;
    const QString error = DesktopLauncher::openWithDefaultApplication(website.toString(QUrl::FullyEncoded));
    if (!error.isEmpty())
        qCWarning(lcBrevicantoApp) << "Could not open the website:" << error;
}

void BrevicantoApp::composeFeedbackMail()
{
    FeedbackMail::composeFeedbackMail(*m_services.settings);
}

void BrevicantoApp::openMainWindow()
{
    if (!m_mainWindow)
        return;
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void BrevicantoApp::openSettings()
{
    openSettingsAt(std::nullopt);
}

void BrevicantoApp::openSettingsAt(std::optional<SettingsTab> tab)
{
    if (!m_settingsWindow) {
        SettingsWindow::Services services;
        services.settings = m_services.settings;
        services.updates = m_services.updates;
        services.downloads = &ModelDownloadManager::shared();
        services.state = m_state;
        m_settingsWindow = new SettingsWindow(services);
    }
    if (tab)
        m_settingsWindow->viewState().setSelectedTab(*tab);
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void BrevicantoApp::quit()
{
    QCoreApplication::quit();
}

void BrevicantoApp::showUpdateResult(const UpdateService::Result &result, bool userInitiated)
{
    if (!userInitiated && result.outcome != UpdateService::Outcome::UpdateAvailable)
        return;
    auto *box = new QMessageBox(m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.data() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("Software Update"));
    switch (result.outcome) {
    case UpdateService::Outcome::UpToDate:
        box->setText(tr("You're up to date."));
        box->setInformativeText(tr("Brevicanto %1 is the newest version available.").arg(BuildInfo::appVersion()));
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case UpdateService::Outcome::UpdateAvailable: {
        box->setText(tr("A new version of Brevicanto is available."));
        box->setInformativeText(tr("Brevicanto %1 is available; you have %2. The download page opens in your browser.")
                                    .arg(result.latestVersion.toString(), BuildInfo::appVersion()));
        QPushButton *download = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(tr("Later"), QMessageBox::RejectRole);
        const QUrl page = result.downloadPage;
        connect(download, &QPushButton::clicked, this, [page] {
            DesktopLauncher::openWithDefaultApplication(page.toString(QUrl::FullyEncoded));
        });
        break;
    }
    case UpdateService::Outcome::Failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(tr("Brevicanto couldn't check for updates."));
        box->setInformativeText(result.error);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    }
    box->open();
}
