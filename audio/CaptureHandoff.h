#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/PcmBuffer.h"
#include "platform/SpscRing.h"

// Carries captured blocks from one source's real-time capture thread to a
// worker. The capture side copies into storage allocated up front and never
// locks, allocates or waits; a block that finds no room is dropped whole and
// counted. One producer thread and one consumer thread.
class CaptureHandoff {
public:
    // `capacitySamples` interleaved samples may wait at once (e.g. 2 s of 48 kHz stereo).
    explicit CaptureHandoff(int capacitySamples = 1 << 18);

    // Capture thread. False when the block did not fit and was dropped.
    bool push(const PcmBuffer &buffer);

    // Worker thread: hands every waiting block, oldest first, to `receive`
    // (a PcmBuffer valid during the call). Returns how many blocks it passed.
    template <typename Receive>
    int drain(Receive &&receive)
    {
        int blocks = 0;
        Header header;
        while (m_headers.readable() > 0) {
            m_headers.pop(&header, 1);
            const std::size_t count = std::size_t(header.frames) * std::size_t(header.channels);
            m_scratch.resize(count);
            m_samples.pop(m_scratch.data(), count);
            receive(PcmBuffer{m_scratch.data(), header.frames, header.channels, header.sampleRate});
            ++blocks;
        }
        return blocks;
    }

    // Frames dropped because the worker fell behind, since the last call.
    int64_t takeDroppedFrames() { return m_droppedFrames.exchange(0); }

private:
    struct Header {
        double sampleRate = 0;
        int frames = 0;
        int channels = 0;
    };

    SpscRing<float> m_samples;
    SpscRing<Header> m_headers;
    std::vector<float> m_scratch; // consumer side only
    std::atomic<int64_t> m_droppedFrames{0};
};
