#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// Mixes the output of several playback streams, each delivered in blocks at
// its own pace, onto one timeline of interleaved frames (positions counted
// from the recording's start), and hands the mix on in order once every
// stream that is delivering has passed it.
//
// A stream's first block is placed by the clock: it ends about now. Its
// following blocks continue it without a gap, so delivery jitter never moves
// its audio; only a stream that falls behind what was already handed on (it
// paused, or stalled longer than the mix waits) is placed by the clock again,
// and a stream that runs ahead of the clock (a device clock faster than the
// system's) drops what lies beyond the ring. A stream replaced by another
// (the same player recorded anew on another output) never steps back, so the
// handover neither doubles nor cancels its audio.
//
// All calls come from one thread (the capture's); nothing here allocates or
// locks after construction.
class StreamMix {
public:
    static constexpr int kMaxStreams = 32;

    // `waitFrames`: the longest the mix waits for a stream that is late.
    // `leadFrames`: how far behind the clock the mix is handed on at the least,
    // room for a new stream's first block.
    StreamMix(int channels, int ringFrames, int waitFrames, int leadFrames);

    // Starts over with nothing handed on before `clockFrames` - lead.
    void reset(int64_t clockFrames);

    // A record stream was opened for `slot` at `clockFrames`: the mix waits
    // for its first block (which a loaded server may hold back and then
    // deliver at once) as for a stream that delivers.
    void expect(int slot, int64_t clockFrames);
    // One block of stream `slot`, delivered when the clock stood at
    // `clockFrames`. `samples` null: frames the server lost (silence).
    void add(int slot, const float *samples, int frames, bool streamStart, int64_t clockFrames);
    // The stream is gone; the slot may be reused.
    void release(int slot);

    // Hands on the mix up to where it is complete, in pieces of at most
    // `maxFrames`: sink(const float *interleaved, int frames, int64_t position).
    template <typename Sink>
    void emit(int64_t clockFrames, int maxFrames, Sink &&sink)
    {
        emitUpTo(readyPosition(clockFrames), maxFrames, sink);
    }
    // Hands on everything up to `position` (the stop), waiting for no one.
    template <typename Sink>
    void flush(int64_t position, int maxFrames, Sink &&sink)
    {
        emitUpTo(position, maxFrames, sink);
    }

    int64_t emitted() const { return m_emitted; }
    // Where stream `slot` has delivered up to; -1 before its first block.
    int64_t deliveredUpTo(int slot) const;

private:
    struct Stream {
        bool open = false;
        bool delivered = false;   // a block came (not only its record stream opened)
        int64_t position = -1;    // where its next block goes
        int64_t lastDelivery = 0; // clock at its last block
    };

    int64_t readyPosition(int64_t clockFrames) const;
    void mixInto(int64_t position, const float *samples, int frames);

    template <typename Sink>
    void emitUpTo(int64_t target, int maxFrames, Sink &sink)
    {
        const int64_t ringFrames = int64_t(m_ringFrames);
        while (m_emitted < target) {
            const int64_t offset = m_emitted % ringFrames;
            const int frames = int(std::min<int64_t>({target - m_emitted, int64_t(maxFrames), ringFrames - offset}));
            float *start = m_ring.data() + offset * m_channels;
            sink(static_cast<const float *>(start), frames, m_emitted);
            std::fill_n(start, size_t(frames) * size_t(m_channels), 0.0f);
            m_emitted += frames;
        }
    }

    int m_channels;
    int m_ringFrames;
    int m_waitFrames;
    int m_leadFrames;
    std::vector<float> m_ring;
    int64_t m_emitted = 0;
    std::array<Stream, kMaxStreams> m_streams{};
};
