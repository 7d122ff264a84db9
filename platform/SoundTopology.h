#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// The sound server's inputs, record streams and outputs at one moment, as far
// as choosing which playback streams to record needs: which output's sound
// the microphone records, and which playback streams carry the sound of
// other streams. Indexes are the server's; kNone stands for none.
struct SoundTopology {
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Source {
        uint32_t index = kNone;
        QByteArray name;
        uint32_t monitorOf = kNone; // the output it is the monitor of
        uint32_t module = kNone;    // the module that made it
        bool operator==(const Source &) const = default;
    };
    // A record stream.
    struct Recorder {
        uint32_t source = kNone;
        uint32_t module = kNone; // the module that made it itself, not one serving a program
        QByteArray processId; // of the program that records; empty when unknown
        bool operator==(const Recorder &) const = default;
    };
    struct Sink {
        uint32_t index = kNone;
        uint32_t module = kNone;
        bool operator==(const Sink &) const = default;
    };

    QByteArray defaultSource;
    std::vector<Source> sources;
    std::vector<Recorder> recorders;
    std::vector<Sink> sinks;

    // The output whose sound the microphone records: the default input is its
    // monitor, or a virtual input that a module makes from its monitor.
    uint32_t microphoneFeed() const;

    // Whether a playback stream of `module`, played by process `processId`,
    // carries what other streams play: a module's stream that forwards an
    // output of the same module (a remapped, combined or echo-cancelling
    // output) or what the module records from a monitor (a loopback), or a
    // program's stream when that program records a monitor (an effects
    // program that plays back what it records). The streams it carries are
    // recorded themselves, so such a stream is not.
    bool carries(uint32_t module, const QByteArray &processId) const;

    bool operator==(const SoundTopology &) const = default;
};
