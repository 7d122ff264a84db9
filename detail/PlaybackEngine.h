#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "detail/PlaybackMix.h"
#include "platform/PulsePlayback.h"
#include "platform/SpscRing.h"

// Plays a PlaybackMix through PulseAudio. A render thread of its own decodes
// and mixes ahead into a lock-free ring of blocks; the PulseAudio thread takes
// them from there and never waits, locks or allocates.
//
// Every start (play, a seek or a rate change while playing) is a new
// generation: blocks of an older one are dropped unheard, and what the server
// still holds of it is flushed, so a seek is heard at once.
//
// start(), pause() and status() are called from one thread (the GUI thread).
class PlaybackEngine {
public:
    explicit PlaybackEngine(std::unique_ptr<PlaybackMix> mix);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine &) = delete;
    PlaybackEngine &operator=(const PlaybackEngine &) = delete;

    // Plays from `seconds` at `rate`.
    void start(double seconds, double rate);
    void pause();

    struct Status {
        // Media seconds being heard, once the current start has begun to sound.
        std::optional<double> position;
        // The current start's audio has begun to go to the server.
        bool writing = false;
        // The current start has played to the end and been heard.
        bool ended = false;
        // The output could not be opened or broke; playback has stopped.
        QString error;
    };
    Status status() const;

    double durationSeconds() const { return double(m_length) / PlaybackMix::kSampleRate; }

    static constexpr int kBlockFrames = 1024;

private:
    struct Block {
        uint32_t generation = 0;
        int frames = 0;
        bool last = false;      // the end of the recording follows
        double mediaStart = 0;  // media frame of the first frame
        double rate = 1.0;
        float samples[kBlockFrames * PlaybackMix::kChannels] = {};
    };
    struct Command {
        uint64_t serial = 0;
        uint32_t generation = 0;
        double startFrame = 0;
        double rate = 1.0;
        bool playing = false;
        bool quit = false;
    };

    void run();
    // Opens the output unless it is open and working; 0 or PulseAudio's error code.
    int openOutput(QString *error);
    bool startGeneration(const Command &command);
    // Decodes ahead until `ahead` blocks wait (counting unplayed older ones);
    // false once the last block is in.
    bool topUp(uint32_t generation, size_t ahead);
    void reportError(const QString &error);
    // On the PulseAudio thread; the frames filled.
    int fill(float *out, int frames, int64_t queuedFrames);

    const int64_t m_length;
    std::unique_ptr<PlaybackMix> m_mix;  // render thread only
    PulsePlayback m_output;              // render thread only
    SpscRing<Block> m_ring;
    Block m_rendered;                    // render thread's scratch block

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Command m_command;                   // guarded by m_mutex
    QString m_error;                     // guarded by m_mutex
    uint32_t m_generation = 0;           // GUI thread

    std::atomic<uint32_t> m_wanted{0};   // generation to play (set by start())
    std::atomic<uint32_t> m_armed{0};    // generation whose blocks may sound
    std::atomic<uint64_t> m_heard{0};    // packed generation and heard media frame
    std::atomic<uint32_t> m_writing{0};  // generation whose audio has begun to go to the server
    std::atomic<uint32_t> m_ended{0};    // generation that has been heard to its end
    std::atomic<bool> m_failed{false};

    // PulseAudio thread only.
    Block m_current;
    int m_offset = 0;
    uint32_t m_fillGeneration = 0;
    bool m_wroteAudio = false;
    bool m_endWritten = false;
    int64_t m_silenceAfterEnd = 0;
    double m_genStart = 0;
    double m_writeMedia = 0;
    double m_writeRate = 1.0;

    std::thread m_thread;
};
