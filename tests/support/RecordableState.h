#pragma once

#include "state/AppState.h"

// The application state with its recording settable, so that a screen can be
// shown for a meeting being recorded without a microphone. Header only: its
// users link the state library.
class RecordableState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
    using AppState::setLiveTranscriptionStatus;
};
