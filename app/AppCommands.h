#pragma once

#include <QList>
#include <QObject>

class AppState;
class QAction;
class QMenuBar;
class QWidget;

// The menu commands of the main window and their shortcuts. Each shortcut is
// owned by exactly one action, added to the window so it works wherever focus
// is inside the window, also with the menu bar hidden. The actions only
// report; the application object connects them to its operations.
//
//   File: "New Recording" (Ctrl+R; "Stop Recording" while recording or
//         still starting, and then it stops; off while onboarding shows),
//         "Import Audio…" (Ctrl+O, off while recording and while onboarding shows),
//         "Show Recording Panel" (the tray's panel, for the keyboard and
//         where the desktop has no tray), "Settings…" (Ctrl+,), "Quit" (Ctrl+Q)
//   View: "Hide Sidebar" / "Show Sidebar" (F9, the desktop's usual key
//         for a side pane)
//   Help: "Brevicanto Website", "Send Beta Feedback…" (Ctrl+Shift+/),
//         "Check for Updates…"
class AppCommands : public QObject
{
    Q_OBJECT

public:
    AppCommands(QWidget &window, AppState &state, QObject *parent = nullptr);

    QAction *newRecording() const { return m_newRecording; }
    QAction *importAudio() const { return m_importAudio; }
    QAction *openSettings() const { return m_openSettings; }
    QAction *quit() const { return m_quit; }
    QAction *openWebsite() const { return m_openWebsite; }
    QAction *sendFeedback() const { return m_sendFeedback; }
    QAction *checkForUpdates() const { return m_checkForUpdates; }
    // "Hide Sidebar" / "Show Sidebar" (F9): names what it will do.
    QAction *toggleSidebar() const { return m_toggleSidebar; }
    void followSidebar(bool visible);
    // While onboarding fills the window nothing is recorded or imported from
    // here: it would run unseen behind the setup, on a speech model not yet
    // chosen or fetched. A recording under way can still be stopped.
    void followOnboarding(bool shown);
    QAction *showPanel() const { return m_showPanel; }
    QList<QAction *> all() const;

    // Fills the window's menu bar with the File, View and Help menus.
    void populate(QMenuBar &bar) const;

private:
    QAction *make(const QString &title, const QKeySequence &shortcut);
    void followRecordingState();

    QWidget &m_window;
    AppState &m_state;
    QAction *m_newRecording = nullptr;
    QAction *m_importAudio = nullptr;
    QAction *m_openSettings = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_openWebsite = nullptr;
    QAction *m_sendFeedback = nullptr;
    QAction *m_checkForUpdates = nullptr;
    QAction *m_showPanel = nullptr;
    bool m_onboardingShown = false;
    QAction *m_toggleSidebar = nullptr;
};
