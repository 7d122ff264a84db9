#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

// A plain client beside the program: records the monitor of each named output
// with ordinary record streams, as any recorder of an output does, so that a
// test tells what the program lost from what the output itself did not play
// (a starved player leaves the same holes here).
//
// Each monitor is kept as 48 kHz mono floats (the mean of its two channels);
// sample 0 of each is placed in time by when the server says it played, so
// tracks of different monitors and the program's own track share one clock.
class MonitorRecorder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRate = 48000;

    // Starts recording the monitors of `sinks` on the sound server of this run.
    explicit MonitorRecorder(const QStringList &sinks);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // Whether every monitor is delivering, waiting up to `msecs`; `why` tells
    // which is not.
    bool waitUntilRecording(int msecs, QString *why = nullptr);
    // Whether every monitor holds what played up to `moment`, waiting up to `msecs`.
    bool waitUntilPast(Clock::time_point moment, int msecs);
    // Ends every stream; what was recorded stays readable.
    void stop();

    // What the monitor of `sink` held from `from` on, silence before its first
    // delivery; empty for a sink not recorded.
    std::vector<float> since(const QString &sink, Clock::time_point from) const;
    // Every recorded monitor summed, from `from` on.
    std::vector<float> mixSince(Clock::time_point from) const;

    // From now on, also records each stream of another process that begins on
    // `sink` on a record stream of its own, fed only by that stream (as a
    // recorder of single streams does: pa_stream_set_monitor_stream), asked
    // for as soon as the server tells of the stream. What such a record stream
    // can hold of a stream's start is what the server gives any client.
    bool recordStreamsBeginningOn(const QString &sink);
    // Those streams summed, from `from` on.
    std::vector<float> streamsSince(Clock::time_point from) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
