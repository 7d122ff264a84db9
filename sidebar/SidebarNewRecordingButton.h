#pragma once

#include "design/PLShortcutButton.h"

class AppState;

// The wide dark button under the search field: "Stop recording" while a
// meeting records, "New recording" otherwise (also while a recording still
// starts). A click stops the running recording or asks for a start, which
// a start already under way ignores; the second click of a double-click does
// nothing, also when the first was on another of the recording's controls
// (DoublePressGuard::sharedBy), so a double-click records one meeting. The
// Ctrl+R hint is the window's "New Recording" command; the button has no
// shortcut of its own.
class SidebarNewRecordingButton : public PLShortcutButton
{
    Q_OBJECT

public:
    explicit SidebarNewRecordingButton(AppState &state, QWidget *parent = nullptr);

    void toggleRecording();

private:
    bool recording() const;
    void refresh();

    AppState &m_state;
};
