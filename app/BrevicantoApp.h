#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "app/MainWindowScene.h"
#include "integrations/UpdateService.h"
#include "integrations/TelemetryService.h"
#include "settings/SettingsWindow.h"

class AppCommands;
class AppDelegate;
class AppSettings;
class AppState;
class CalendarService;
class DefaultsStore;
class LaunchTask;
class MenuBarExtra;
class QWidget;

// The application object. In this order it registers the quit handling,
// holds the shared settings, starts the update service and moves the former
// product's library folder into place; only then, when the scenes are built,
// is the application state created, so it always loads the moved library.
// The scenes are the main window "main" (with the menu commands), the tray
// icon with its panel (when the desktop has a tray) and the settings window.
// Each time the main window's library content is shown, the launch task asks
// for calendar access when never asked, restarts meetings left unfinished and
// sends the daily usage event. Once the window shows, a worker repairs the
// audio files of recordings a crash cut off; each resumes when its files are done.
class BrevicantoApp : public QObject
{
    Q_OBJECT

public:
    struct Services {
        AppSettings *settings = nullptr;
        DefaultsStore *defaults = nullptr;
        UpdateService *updates = nullptr;
        // Creates (or returns) the application state; called once, after the
        // folder migration.
        std::function<AppState &()> appState;
        // The per-user data folder holding the library folder.
        QString applicationSupport;
        TelemetryService telemetry;
        // Starts the processing pipeline over the new application state, so
        // stopped recordings and imports are processed.
        std::function<void(AppState &)> startProcessing;
        // Restarts processing of meetings an earlier run left unfinished.
        std::function<void()> retryUnfinishedMeetings;
        // Whether a quit stops and waits for the engines' work (EngineStop)
        // once the meeting is saved; the process's own quit does.
        bool stopEngineWorkOnQuit = false;
    };
    // The process's own: shared settings, defaults, update service and state.
    static Services processServices();

    // Opens the chooser of an audio file to import (tests replace it).
    using AudioChooser = std::function<std::optional<QUrl>(QWidget *parent)>;

    explicit BrevicantoApp(Services services, QObject *parent = nullptr);
    ~BrevicantoApp() override;

    // Creates the application state (with its calendar watcher) and the scenes,
    // without showing anything yet; start() does it when not done before.
    void buildScenes();
    // Shows the tray icon when there is a tray and opens the main window.
    void start();

    AppSettings &settings() const { return *m_services.settings; }
    UpdateService &updates() const { return *m_services.updates; }
    // Null before start().
    AppState *appState() const { return m_state; }
    // The application state's calendar watcher; null before the scenes are built.
    CalendarService *calendar() const;
    MainWindowScene *mainWindow() const { return m_mainWindow; }
    MenuBarExtra *menuBarExtra() const { return m_menuBarExtra; }
    SettingsWindow *settingsWindow() const { return m_settingsWindow; }
    AppCommands *commands() const { return m_commands; }
    LaunchTask *launchTask() const { return m_launchTask; }
    AppDelegate *delegate() const { return m_delegate; }

    void setAudioChooser(AudioChooser chooser) { m_chooseAudio = std::move(chooser); }

    // The commands.
    void newRecording();
    void importAudio();
    void checkForUpdates();
    void openWebsite();
    void composeFeedbackMail();
    void openMainWindow();
    void openSettings();
    // Opens the settings window, on the given page when one is given.
    void openSettingsAt(std::optional<SettingsTab> tab);
    void quit();

private:
    void showUpdateResult(const UpdateService::Result &result, bool userInitiated);

    Services m_services;
    AppState *m_state = nullptr;
    QPointer<MainWindowScene> m_mainWindow;
    MenuBarExtra *m_menuBarExtra = nullptr;
    QPointer<SettingsWindow> m_settingsWindow;
    AppCommands *m_commands = nullptr;
    LaunchTask *m_launchTask = nullptr;
    AppDelegate *m_delegate = nullptr;
    AudioChooser m_chooseAudio;
};
