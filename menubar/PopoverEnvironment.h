#pragma once

#include <QDateTime>

#include <functional>

#include "menubar/ProcessingSummary.h"
#include "menubar/RecordingSources.h"

class AppState;

// What the panel reads besides the application state: the clock, the
// recording's sources and file sizes. The program uses the real ones;
// tests and the screen renderer pass fixed ones.
struct PopoverEnvironment {
    std::function<QDateTime()> now;
    RecordingSources::Probe sources;
    ProcessingSummary::FileSize fileSize;

    static PopoverEnvironment live(AppState &state);
};
