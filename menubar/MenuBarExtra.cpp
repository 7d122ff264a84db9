/*
 * Joins the tray icon, its popover and its context menu, and passes the menu's commands on as
 * signals, leaving the receiver to carry them out. followRecordingState() matches icon, tooltip
 * and menu entries to AppState; it runs once during construction and again when the state, the
 * meaning of the recording toggle or the appearance changes. The icon stays out of the tray until
 * show() is called.
 */
#include "menubar/MenuBarExtra.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "menubar/MenuBarLabel.h"
#include "menubar/MenuBarView.h"
#include "menubar/TrayPopover.h"
#include "design/PLAppearance.h"
#include "state/AppState.h"

MenuBarExtra::MenuBarExtra(AppState &state, QObject *parent) : QObject(parent), m_state(state)
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("Brevicanto"));
    // Made without a parent, because a widget can only be owned by another widget and this object
    // is none. The destructor deletes it.
    m_popover = new TrayPopover(m_state);
    connect(m_popover, &TrayPopover::openMainWindowRequested, this, &MenuBarExtra::openMainWindowRequested);
    connect(m_popover, &TrayPopover::openSettingsRequested, this, &MenuBarExtra::openSettingsRequested);
    connect(m_popover, &TrayPopover::quitRequested, this, &MenuBarExtra::quitRequested);

    m_menu = new QMenu;
    m_menu->addAction(tr("Open Brevicanto"), this, &MenuBarExtra::openMainWindowRequested);
    m_newRecording = m_menu->addAction(tr("New Recording"), this, &MenuBarExtra::newRecordingRequested);
    m_stopRecording = m_menu->addAction(tr("Stop Recording"), this, &MenuBarExtra::stopRecordingRequested);
    m_menu->addSeparator();
    m_menu->addAction(tr("Settings\u2026"), this, &MenuBarExtra::openSettingsRequested);
    m_menu->addAction(tr("Quit Brevicanto"), this, &MenuBarExtra::quitRequested);
    m_tray->setContextMenu(m_menu);

    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. Other reasons, such as the request for the context menu,
        // leave the popover alone.
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    connect(&m_state, &AppState::recordingStateChanged, this, &MenuBarExtra::followRecordingState);
    connect(&m_state, &AppState::recordingToggleStopsChanged, this, &MenuBarExtra::followRecordingState);
    // The choice of icon depends on light or dark, so a change of appearance has to set it again.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &MenuBarExtra::followRecordingState);
    followRecordingState();
}

MenuBarExtra::~MenuBarExtra()
{
    delete m_popover;
    // setContextMenu() does not take ownership, so the menu is deleted here as well.
    delete m_menu;
}

bool MenuBarExtra::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray->show();
    return true;
}

bool MenuBarExtra::isShown() const
{
    return m_tray->isVisible();
}

void MenuBarExtra::togglePopover()
{
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    m_popover->popUp(m_tray->geometry());
}

void MenuBarExtra::followOnboarding(bool shown)
{
    m_popover->view()->followOnboarding(shown);
}

void MenuBarExtra::followRecordingState()
{
    const RecordingState state = m_state.recordingState();
    m_tray->setIcon(MenuBarLabel::iconFor(state));
    // A recording still starting can be stopped already, as with Ctrl+R.
    const bool stops = m_state.recordingToggleStops();
    // Just one of the two entries is visible at a time. "New Recording" can be visible yet
    // disabled, when the toggle would not stop anything but the state is neither idle nor error,
    // such as processing.
    m_newRecording->setVisible(!stops);
    m_newRecording->setEnabled(state.kind == RecordingState::Kind::idle || state.kind == RecordingState::Kind::error);
    m_stopRecording->setVisible(stops);
    // Replaces the tooltip set at construction. Kinds other than error and recording show the
    // plain name.
    m_tray->setToolTip(state.kind == RecordingState::Kind::error ? QStringLiteral("Brevicanto \u2014 ") + state.message
                       : state.kind == RecordingState::Kind::recording ? QStringLiteral("Brevicanto \u2014 recording")
                                                                      : QStringLiteral("Brevicanto"));
}
