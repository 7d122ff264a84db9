#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// Records what other programs play from the PulseAudio server (PipeWire's
// pulse server included), on a threaded main loop of its own.
//
// Each output is recorded whole, through its monitor, from the start: a
// stream that appears, uncorks or moves there later is heard from its first
// moment, as any recorder of that output hears it. Only an output where
// something plays that must stay out of the track is recorded stream by
// stream instead, each other program's stream on a record stream of its own
// fed only by that stream (pa_stream_set_monitor_stream, as per-stream level
// meters do). Left out are:
// - the program's own playback, told by the owning process id the server
//   reports for the stream;
// - a stream that carries what other streams play (a module's stream out of
//   a remapped, combined or echo-cancelling output or out of a loopback, or a
//   program's when that program records a monitor): the streams it carries
//   are recorded where they play, so each sound is heard once;
// - everything on the output whose sound the microphone records (the default
//   input is its monitor, or a virtual input made from it): the first track's.
// When an output changes from one way to the other, the record streams it
// had are heard until the new ones deliver, so the change neither doubles
// nor drops what plays there. Every record stream has a server connection
// of its own: PipeWire's server holds back all but one record stream of a
// connection on an output and hands their audio on in bursts, seconds late.
class PulseStreamTaps {
public:
    // Up to this many record streams (outputs recorded whole and single
    // streams) run at once; a further stream is left out (and logged once)
    // until a slot frees. A stream whose record streams keep failing is left
    // out (logged once) until it plays again or moves.
    static constexpr int kMaxStreams = 32;

    struct Handlers {
        // One block of the record stream in `slot` (0..kMaxStreams-1),
        // interleaved float at the rate and channels asked for; `samples`
        // null for frames the server lost. `streamStart`: the first block
        // heard of a record stream newly opened (at the start, after a move,
        // or once an output changed how it is recorded).
        std::function<void(int slot, const float *samples, int frames, bool streamStart)> data;
        // A record stream for `slot` is to be heard; its first block follows.
        std::function<void(int slot)> opened;
        // The record stream in `slot` is gone; the slot may be given to another one.
        std::function<void(int slot)> gone;
        // About every 20 ms, and after each delivery.
        std::function<void()> tick;
    };
    // Every handler runs on the main loop's thread: in the audio path, so no
    // locks, no allocation, no file access, and no calls back into this object.

    PulseStreamTaps();
    ~PulseStreamTaps();
    PulseStreamTaps(const PulseStreamTaps &) = delete;
    PulseStreamTaps &operator=(const PulseStreamTaps &) = delete;

    // Connects and starts recording what plays now and whatever starts later.
    // Returns 0 or a PulseAudio error code (text in `error`).
    int start(int sampleRate, int channels, int blockFrames, Handlers handlers, QString *error = nullptr);
    // Waits, at most `wait`, until every record stream the start asked for is
    // open (made and linked by the server) or given up. A monitor delivers only
    // what plays once its record stream is linked: a recording that begins
    // after this holds what plays from its first moment. Not on a handler.
    void waitUntilOpen(std::chrono::milliseconds wait) const;
    // Ends every record stream and connection; no handler runs once this returns.
    void stop();
    // Whether it records and its connection to the server holds. Any thread,
    // a stop's meanwhile included: it takes no lock.
    bool isRunning() const;

    // Whether `hasReached(slot)` holds for every heard record stream through
    // which something plays (a stream that is not paused). Any thread;
    // `hasReached` runs under the main loop's lock, so no handler runs meanwhile.
    bool allPlayingHaveDelivered(const std::function<bool(int slot)> &hasReached) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
