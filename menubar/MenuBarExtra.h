#pragma once

#include <QObject>

class AppState;
class QAction;
class QMenu;
class QSystemTrayIcon;
class TrayPopover;

// The tray icon and its panel, for the whole life of the process, whether the
// main window is open or not. The icon follows the recording state. A click
// opens the panel; the context menu offers the same commands for trays that
// only show menus. Without a system tray nothing is shown and the application
// works from its main window.
class MenuBarExtra : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarExtra(AppState &state, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    // Shows the icon when the desktop has a tray; false when it has none.
    bool show();
    bool isShown() const;
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    TrayPopover *popover() const { return m_popover; }
    void togglePopover();
    // While the setup fills the main window the panel records nothing: its
    // record actions bring the window forward instead.
    void followOnboarding(bool shown);

Q_SIGNALS:
    void openMainWindowRequested();
    void openSettingsRequested();
    void newRecordingRequested();
    void stopRecordingRequested();
    void quitRequested();

private:
    void followRecordingState();

    AppState &m_state;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_newRecording = nullptr;
    QAction *m_stopRecording = nullptr;
    TrayPopover *m_popover = nullptr;
};
