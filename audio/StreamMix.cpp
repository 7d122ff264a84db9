#include "audio/StreamMix.h"

StreamMix::StreamMix(int channels, int ringFrames, int waitFrames, int leadFrames)
    : m_channels(channels)
    , m_ringFrames(ringFrames)
    , m_waitFrames(waitFrames)
    , m_leadFrames(leadFrames)
    , m_ring(size_t(ringFrames) * size_t(channels), 0.0f)
{
}

void StreamMix::reset(int64_t clockFrames)
{
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_emitted = std::max<int64_t>(0, clockFrames - m_leadFrames);
    m_streams.fill(Stream{});
}

int64_t StreamMix::deliveredUpTo(int slot) const
{
    if (slot < 0 || slot >= kMaxStreams || !m_streams[size_t(slot)].delivered)
        return -1;
    return m_streams[size_t(slot)].position;
}

void StreamMix::expect(int slot, int64_t clockFrames)
{
    if (slot < 0 || slot >= kMaxStreams)
        return;
    Stream &stream = m_streams[size_t(slot)];
    if (stream.open)
        return; // a stream recorded anew on another output: it delivers already
    stream.open = true;
    stream.position = std::max(clockFrames, m_emitted);
    stream.lastDelivery = clockFrames;
}

void StreamMix::release(int slot)
{
    if (slot >= 0 && slot < kMaxStreams)
        m_streams[size_t(slot)] = Stream{};
}

void StreamMix::add(int slot, const float *samples, int frames, bool streamStart, int64_t clockFrames)
{
    if (slot < 0 || slot >= kMaxStreams || frames <= 0)
        return;
    Stream &stream = m_streams[size_t(slot)];
    const int64_t byClock = clockFrames - frames; // the block ends about now
    int64_t position = stream.open ? stream.position : byClock;
    if (stream.open && streamStart)
        position = std::max(position, byClock); // a handover: never back, never doubled
    if (position < m_emitted)
        position = std::max(m_emitted, byClock); // behind what was handed on: place it anew
    stream.open = true;
    stream.delivered = true;
    stream.position = position + frames;
    stream.lastDelivery = clockFrames;

    // What lands before the handed-on part or beyond the ring is lost.
    int skip = 0;
    if (position < m_emitted)
        skip = int(std::min<int64_t>(m_emitted - position, frames));
    const int64_t ringEnd = m_emitted + m_ringFrames;
    const int keep = int(std::min<int64_t>(frames - skip, std::max<int64_t>(0, ringEnd - (position + skip))));
    if (samples && keep > 0)
        mixInto(position + skip, samples + size_t(skip) * size_t(m_channels), keep);
}

void StreamMix::mixInto(int64_t position, const float *samples, int frames)
{
    const int64_t ringFrames = m_ringFrames;
    while (frames > 0) {
        const int64_t offset = position % ringFrames;
        const int run = int(std::min<int64_t>(frames, ringFrames - offset));
        float *out = m_ring.data() + offset * m_channels;
        const size_t count = size_t(run) * size_t(m_channels);
        for (size_t i = 0; i < count; ++i)
            out[i] += samples[i];
        samples += count;
        position += run;
        frames -= run;
    }
}

int64_t StreamMix::readyPosition(int64_t clockFrames) const
{
    // Every stream delivering lately holds the mix back to where it has reached;
    // one silent for longer than the wait (paused, or stalled) no longer does.
    int64_t ready = clockFrames - m_leadFrames;
    for (const Stream &stream : m_streams)
        if (stream.open && clockFrames - stream.lastDelivery <= m_waitFrames)
            ready = std::min(ready, stream.position);
    return std::max(ready, clockFrames - m_waitFrames);
}
