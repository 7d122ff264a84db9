#pragma once

#include <QObject>

#include <functional>

// Runs a callback once after a delay, on the GUI thread, unless `context` is
// destroyed first. The settings window's timings (the "Saved" capsule, the
// pause before an API key is stored) go through one, so tests drive time by
// hand instead of waiting.
class DelayScheduler
{
public:
    virtual ~DelayScheduler() = default;
    virtual void schedule(int milliseconds, QObject *context, std::function<void()> callback) = 0;

    // Wall-clock time through QTimer.
    static DelayScheduler &realTime();
};
