#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

// Where each captured block belongs on a recording's timeline, in frames of
// the capture rate. Blocks follow one another; when a stream (re)starts late
// (the system track after the microphone, a new output after a device change)
// its first block is placed by the wall clock, so the writer fills the gap
// with silence and both tracks of a meeting stay on one clock. Only stream
// starts consult the clock: drift between the device and the system clock
// never moves continuous audio.
class CaptureTimeline {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kToleranceSeconds = 0.05;

    // Starts over at position 0, its time beginning at `origin`; without one,
    // blocks follow one another from 0 until setOrigin() says when it began.
    void reset(std::optional<Clock::time_point> origin, double sampleRate)
    {
        m_sampleRate = sampleRate;
        m_position.store(0, std::memory_order_relaxed);
        m_origin.store(origin ? origin->time_since_epoch().count() : kNoOrigin, std::memory_order_relaxed);
    }

    // Any thread: the capture thread may be placing a first block meanwhile.
    void setOrigin(Clock::time_point origin) { m_origin.store(origin.time_since_epoch().count(), std::memory_order_relaxed); }

    // The position of a block of `frames` frames delivered now. Capture thread.
    int64_t place(int frames, bool streamStart)
    {
        int64_t position = m_position.load(std::memory_order_relaxed);
        const Clock::rep origin = m_origin.load(std::memory_order_relaxed);
        if (streamStart && origin != kNoOrigin) {
            // The block ends about now, so it began `frames` earlier.
            const double elapsed = std::chrono::duration<double>(Clock::now() - Clock::time_point(Clock::duration(origin))).count();
            const int64_t expected = int64_t(elapsed * m_sampleRate) - frames;
            if (expected - position > int64_t(kToleranceSeconds * m_sampleRate)) {
                position = expected;
                m_position.store(position, std::memory_order_relaxed);
            }
        }
        return position;
    }

    // Puts the next block at `position`, placed by a mix of its own. Capture thread.
    void moveTo(int64_t position) { m_position.store(position, std::memory_order_relaxed); }

    // Moves on by `frames`, whether they were kept, dropped or lost. Capture thread.
    void advance(int64_t frames) { m_position.fetch_add(frames, std::memory_order_relaxed); }

    int64_t position() const { return m_position.load(std::memory_order_relaxed); }
    Clock::time_point origin() const { return Clock::time_point(Clock::duration(m_origin.load(std::memory_order_relaxed))); }

private:
    static constexpr Clock::rep kNoOrigin = std::numeric_limits<Clock::rep>::min();
    std::atomic<Clock::rep> m_origin{0};
    double m_sampleRate = 48000.0;
    std::atomic<int64_t> m_position{0};
};
