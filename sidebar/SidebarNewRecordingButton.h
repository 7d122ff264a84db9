#pragma once

#include "design/PLShortcutButton.h"

class AppState;

// The wide dark button under the search field: "New recording", or "Stop
// recording" while a meeting records or is still starting; a click is
// AppState's start/stop toggle. The Ctrl+R hint is the window's "New
// Recording" command; the button has no shortcut of its own.
class SidebarNewRecordingButton : public PLShortcutButton
{
    Q_OBJECT

public:
    explicit SidebarNewRecordingButton(AppState &state, QWidget *parent = nullptr);

    void toggleRecording();

private:
    void refresh();

    AppState &m_state;
};
