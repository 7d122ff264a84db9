/*
 * Builds the main window's actions once, hangs them in the menus and keeps their texts and enabled
 * states current. Recording changes arrive as signals from the application state, while onboarding
 * and sidebar changes are pushed in through the follow methods. Recording and onboarding both end
 * in one method that recomputes from the current values, so it does not matter which changed
 * first.
 */
#include "app/AppCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "state/AppState.h"

AppCommands::AppCommands(QWidget &window, AppState &state, QObject *parent)
    : QObject(parent), m_window(window), m_state(state)
{
    m_newRecording = make(tr("New Recording"), QKeySequence(Qt::CTRL | Qt::Key_R));
    // Held down, the key starts or stops once.
    m_newRecording->setAutoRepeat(false);
    m_importAudio = make(tr("Import Audio\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O));
    m_openSettings = make(tr("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_openSettings->setMenuRole(QAction::PreferencesRole);
    m_quit = make(tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    m_openWebsite = make(tr("Brevicanto Website"), {});
    m_sendFeedback = make(tr("Send Beta Feedback\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash));
    m_checkForUpdates = make(tr("Check for Updates\u2026"), {});
    m_showPanel = make(tr("Show Recording Panel"), {});
    m_toggleSidebar = make(tr("Hide Sidebar"), QKeySequence(Qt::Key_F9));

    // Two signals lead to the same slot because it reads both values; it recomputes everything, so
    // a second call for one change does no harm.
    connect(&m_state, &AppState::recordingStateChanged, this, &AppCommands::followRecordingState);
    connect(&m_state, &AppState::recordingToggleStopsChanged, this, &AppCommands::followRecordingState);
    // Signals report only later changes, so the first text and enabled states are set here.
    followRecordingState();
}

QAction *AppCommands::make(const QString &title, const QKeySequence &shortcut)
{
    // The window is the parent and deletes the action, so the pointers kept in this class last no
    // longer than the window.
    auto *action = new QAction(title, &m_window);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    m_window.addAction(action);
    return action;
}

QList<QAction *> AppCommands::all() const
{
    return {m_newRecording, m_importAudio, m_openSettings, m_quit, m_openWebsite, m_sendFeedback, m_checkForUpdates,
            m_showPanel, m_toggleSidebar};
}

void AppCommands::populate(QMenuBar &bar) const
{
    QMenu *file = bar.addMenu(tr("&File"));
    file->addAction(m_newRecording);
    file->addAction(m_importAudio);
    file->addAction(m_showPanel);
    file->addSeparator();
    file->addAction(m_openSettings);
    file->addSeparator();
    file->addAction(m_quit);

    QMenu *view = bar.addMenu(tr("&View"));
    view->addAction(m_toggleSidebar);

    QMenu *help = bar.addMenu(tr("&Help"));
    help->addAction(m_openWebsite);
    help->addSeparator();
    help->addAction(m_sendFeedback);
    help->addSeparator();
    help->addAction(m_checkForUpdates);
}

void AppCommands::followRecordingState()
{
    // One command and one key start and stop, like the sidebar's button; the
    // menu names what it will do.
    const bool recording = m_state.recordingState().kind == RecordingState::Kind::recording;
    const bool stops = m_state.recordingToggleStops();
    m_newRecording->setText(stops ? tr("Stop Recording") : tr("New Recording"));
    // During onboarding, a recording that can be stopped gives true || false, so the command stays
    // on; with nothing to stop it gives false || false and goes off.
    m_newRecording->setEnabled(stops || !m_onboardingShown);
    m_importAudio->setEnabled(!recording && !m_onboardingShown);
}

void AppCommands::followOnboarding(bool shown)
{
    // Stored first, because the recomputation reads it.
    m_onboardingShown = shown;
    followRecordingState();
}

void AppCommands::followSidebar(bool visible)
{
    m_toggleSidebar->setText(visible ? tr("Hide Sidebar") : tr("Show Sidebar"));
}
