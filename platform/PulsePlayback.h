#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// Plays through the PulseAudio server (PipeWire's pulse server included) on a
// threaded main loop of its own: one playback stream of interleaved 32-bit
// float. The stream names no sink, so it starts on the default output and the
// server moves it whenever the default output changes.
//
// The server pulls: whenever it wants audio, the fill handler runs on the main
// loop's thread and fills the frames it is given (silence when it has
// nothing), or fewer, which ends the writing until the server or writeNow()
// asks again. It is in the audio path: no locks, no allocation, no file access.
class PulsePlayback {
public:
    // `queuedFrames`: frames written earlier that have not been heard yet
    // (0 until the server has reported its timing). Returns the frames filled.
    using FillHandler = std::function<int(float *out, int frames, int64_t queuedFrames)>;

    PulsePlayback();
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback &) = delete;
    PulsePlayback &operator=(const PulsePlayback &) = delete;

    // Connects and opens the stream, paused, with about `bufferFrames` of audio
    // held by the server. Returns 0 or a PulseAudio error code (text in `error`).
    int open(int sampleRate, int channels, int bufferFrames, FillHandler fill, QString *error = nullptr);
    // Ends the stream and the connection; no fill runs once this returns.
    void close();
    bool isOpen() const;
    // The stream or its connection broke after it was opened.
    bool hasFailed() const;

    // Pauses or resumes the stream (corks it) and waits for the server.
    void setPaused(bool paused);
    // Drops what the server holds and has not played yet.
    void flush();
    // Runs the fill handler now for the room the server has asked for.
    void writeNow();

    static QString errorText(int code);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
