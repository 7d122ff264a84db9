#pragma once

#include <QString>

#include <functional>
#include <memory>

// Records what other programs play, stream by stream, from the PulseAudio
// server (PipeWire's pulse server included), on a threaded main loop of its
// own. Every playback stream (sink input) of another process, on whichever
// output, gets a record stream of its own, on a connection of its own, on the
// monitor of its output, fed only by that stream (pa_stream_set_monitor_stream,
// as per-stream level meters do); the program's own playback is left out, told by the owning
// process id the server reports for the stream, and so is what plays into the
// output whose sound the microphone records (the default input is its monitor,
// or a virtual input made from it): that is the first track's sound. Each
// sound once: a stream that carries what other streams play (a module's
// stream out of a remapped, combined or echo-cancelling output or out of a
// loopback, or a program's when that program records a monitor) is left out,
// and the streams it carries are recorded where they play. Streams appearing,
// moving to another output and leaving are followed as they happen: a moved
// stream is recorded anew on its new output, and the old record stream is let
// go only once the new one delivers (where the server has not ended it already).
class PulseStreamTaps {
public:
    // Up to this many streams are recorded at once; a further one is left out
    // (and logged once) until a slot frees. A stream whose record streams keep
    // failing is left out (logged once) until it plays again or moves.
    static constexpr int kMaxStreams = 32;

    struct Handlers {
        // One block of the stream in `slot` (0..kMaxStreams-1), interleaved
        // float at the rate and channels asked for; `samples` null for frames
        // the server lost. `streamStart`: the first block of a record stream
        // newly opened for it (at the start, or on its new output after a move).
        std::function<void(int slot, const float *samples, int frames, bool streamStart)> data;
        // A record stream was opened for the stream in `slot`; its first block follows.
        std::function<void(int slot)> opened;
        // The stream in `slot` is gone; the slot may be given to another one.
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

    // Connects and starts recording every stream playing now and every one
    // that starts later. Returns 0 or a PulseAudio error code (text in `error`).
    int start(int sampleRate, int channels, int blockFrames, Handlers handlers, QString *error = nullptr);
    // Ends every record stream and the connection; no handler runs once this returns.
    void stop();
    // Whether it records and its connection to the server holds. Any thread,
    // a stop's meanwhile included: it takes no lock.
    bool isRunning() const;

    // Whether `hasReached(slot)` holds for every stream being recorded that
    // plays (is not paused). Any thread; `hasReached` runs under the main
    // loop's lock, so no handler runs meanwhile.
    bool allPlayingHaveDelivered(const std::function<bool(int slot)> &hasReached) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
