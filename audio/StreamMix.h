#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Mixes the output of several playback streams, each delivered in blocks at
// its own pace, onto one timeline of interleaved frames (positions counted
// from the recording's start), and hands the mix on in order once every
// stream that is delivering has passed it.
//
// A block cannot come before it has played, so the clock at its delivery
// bounds where it may end; how much later it came (its lateness) is jitter or
// a move of the stream's time. A record stream's first delivery (all the
// blocks a held-back server hands over at once) is held until it is clear how
// late it is, then placed as late as every block of it allows, never before
// the record stream opened. The following blocks continue the stream without
// a gap, so delivery jitter never moves its audio, until the continuation and
// the clock part by more than a tolerance:
// - a block that would end after it came shows the stream ahead (a device
//   clock faster than the system's): it is placed by the clock, over the
//   stream's own last frames, so nothing is dropped;
// - late blocks are held. A burst that catches up is jitter: they continue
//   the stream. Blocks that stay late while the clock moves on, each one
//   delivered before the next had played, show a pause (or a device clock
//   slower than the system's): they are placed by the clock, leaving the
//   pause as silence. Late bursts alone never show that, however late. A
//   block later still than those held (held back anew, or the stream paused
//   in between) settles what is held first.
// Held blocks wait no longer than the mix: those it would hand on are placed
// first, by the clock when they are later than the lead (more than jitter).
// A stream replaced by another (the same player recorded anew on another
// output) never steps back, so the handover neither doubles nor cancels its
// audio.
//
// All calls come from one thread (the capture's); nothing here allocates or
// locks after construction.
class StreamMix {
public:
    static constexpr int kMaxStreams = 32;

    // `waitFrames`: the longest the mix waits for a stream that is late.
    // `leadFrames`: how far behind the clock the mix is handed on at the least,
    // room for a new stream's first block. The tolerance is a tenth of it, the
    // time a late stream's lateness must hold still half of it, and what is held
    // of a stream meanwhile at most twice it.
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
        const int64_t ready = readyPosition(clockFrames);
        placeHeldBefore(ready);
        emitUpTo(ready, maxFrames, sink);
    }
    // Hands on everything up to `position` (the stop), waiting for no one.
    template <typename Sink>
    void flush(int64_t position, int maxFrames, Sink &&sink)
    {
        placeAllHeld();
        emitUpTo(position, maxFrames, sink);
    }

    int64_t emitted() const { return m_emitted; }
    // Where stream `slot` has delivered up to; -1 before its first block.
    int64_t deliveredUpTo(int slot) const;

private:
    // Blocks kept back from the ring until it is clear where they belong.
    enum class Held : uint8_t {
        None,
        First, // a record stream's first delivery
        Late,  // blocks later than the continuation: jitter or a pause
    };
    struct Stream {
        bool open = false;
        bool delivered = false;   // a block came (not only its record stream opened)
        int64_t position = -1;    // where its next block goes; while blocks are held,
                                  // where they go by continuation (Late) or at the earliest (First)
        int64_t lastDelivery = 0; // clock at its last block
        Held held = Held::None;
        int heldFrames = 0;
        int64_t latestStart = 0;   // the latest start of the held blocks that has each end before it came
        int64_t earliestStart = 0; // the earliest that has each block delivered before the next ended
        int64_t steadyStart = 0;   // latestStart when it last fell by more than the tolerance
        int64_t steadySince = 0;   // the clock then
        int64_t heldClock = 0;     // the clock at the last held block
    };
    static constexpr int64_t kUndecided = INT64_MIN;
    enum class Decide : uint8_t {
        WhenClear, // kUndecided until the blocks tell
        Now,       // by what is known
        Overdue,   // by what is known, the mix waiting no longer: a late stream goes by the clock
    };

    int64_t readyPosition(int64_t clockFrames) const;
    // Places what would otherwise be handed on before it is placed.
    void placeHeldBefore(int64_t target);
    void placeAllHeld();
    void hold(Stream &stream, const float *samples, int frames, int64_t clockFrames);
    void noteHeld(Stream &stream, int frames, int64_t clockFrames);
    // Where the held blocks go.
    int64_t heldStart(const Stream &stream, Decide decide) const;
    void placeHeld(Stream &stream, int64_t start);
    float *heldSamples(const Stream &stream);
    // Adds frames at `position`; what lies before the handed-on part or beyond the ring is lost.
    void mixPlaced(int64_t position, const float *samples, int frames);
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
    int64_t m_tolerance;
    int64_t m_steadyFrames;
    int m_holdFrames;
    std::vector<float> m_ring;
    // kMaxStreams runs of m_holdFrames, left uninitialised: only the pages of
    // streams that ever hold blocks are touched.
    std::unique_ptr<float[]> m_held;
    int64_t m_emitted = 0;
    std::array<Stream, kMaxStreams> m_streams{};
};
