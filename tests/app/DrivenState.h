#pragma once

#include "state/AppState.h"

// The application state with its recording state (and the recording's
// meeting) settable, so the shell's reactions to each state can be driven
// without a microphone.
class DrivenState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
    using AppState::startFailed;
};
