#pragma once

#include <QString>

#include "state/RecordingState.h"

// One line on where recording stands, for the shell's panels: empty while idle
// (each panel says what it shows then), the error's own text after a failure.
namespace RecordingStatusText {

QString describe(const RecordingState &state);

} // namespace RecordingStatusText
