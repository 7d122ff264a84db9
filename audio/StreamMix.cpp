#include "audio/StreamMix.h"

StreamMix::StreamMix(int channels, int ringFrames, int waitFrames, int leadFrames)
    : m_channels(channels)
    , m_ringFrames(ringFrames)
    , m_waitFrames(waitFrames)
    , m_leadFrames(leadFrames)
    , m_tolerance(std::max(1, leadFrames / 10))
    , m_steadyFrames(std::max(1, leadFrames / 2))
    , m_holdFrames(std::max(1, 2 * leadFrames))
    , m_ring(size_t(ringFrames) * size_t(channels), 0.0f)
    , m_held(new float[size_t(kMaxStreams) * size_t(m_holdFrames) * size_t(channels)])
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
    const Stream &stream = m_streams[size_t(slot)];
    return (stream.held == Held::First ? heldStart(stream, Decide::Now) : stream.position) + stream.heldFrames;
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
    if (slot < 0 || slot >= kMaxStreams)
        return;
    Stream &stream = m_streams[size_t(slot)];
    placeHeld(stream, heldStart(stream, Decide::Overdue));
    stream = Stream{};
}

void StreamMix::add(int slot, const float *samples, int frames, bool streamStart, int64_t clockFrames)
{
    if (slot < 0 || slot >= kMaxStreams || frames <= 0)
        return;
    Stream &stream = m_streams[size_t(slot)];
    stream.lastDelivery = clockFrames;
    // A new record stream (a handover) ends what is held of the one before.
    if (streamStart)
        placeHeld(stream, heldStart(stream, Decide::Now));
    // A block later than all held before it shows the stream paused, or held
    // back anew, in between: what is held goes where what is known puts it.
    if (stream.held != Held::None && clockFrames - (stream.heldFrames + frames) > stream.latestStart + m_tolerance)
        placeHeld(stream, heldStart(stream, Decide::Overdue));
    if (stream.held == Held::None) {
        if (streamStart || !stream.delivered) {
            // Never before where it was expected or where it reached: a
            // handover neither doubles nor cancels its audio.
            if (!stream.open)
                stream.position = m_emitted;
            stream.held = Held::First;
        } else {
            const int64_t lateness = clockFrames - (stream.position + frames);
            if (lateness < -m_tolerance) {
                // It would end after it came: the stream runs ahead of the clock.
                const int64_t start = std::max(clockFrames - frames, m_emitted);
                mixPlaced(start, samples, frames);
                stream.position = start + frames;
                return;
            }
            if (lateness <= m_tolerance && stream.position >= m_emitted) {
                mixPlaced(stream.position, samples, frames);
                stream.position += frames;
                return;
            }
            stream.held = Held::Late;
        }
        stream.heldFrames = 0;
        stream.latestStart = INT64_MAX;
        stream.earliestStart = INT64_MIN;
        stream.steadyStart = INT64_MAX;
        stream.steadySince = clockFrames;
    }
    stream.open = true;
    stream.delivered = true;
    hold(stream, samples, frames, clockFrames);
}

void StreamMix::hold(Stream &stream, const float *samples, int frames, int64_t clockFrames)
{
    noteHeld(stream, frames, clockFrames);
    if (stream.heldFrames + frames > m_holdFrames) {
        // No room to wait for more: what is held goes where what is known puts
        // it, and this block after it.
        placeHeld(stream, heldStart(stream, Decide::Now));
        mixPlaced(stream.position, samples, frames);
        stream.position += frames;
        return;
    }
    float *to = heldSamples(stream) + size_t(stream.heldFrames) * size_t(m_channels);
    const size_t count = size_t(frames) * size_t(m_channels);
    if (samples)
        std::copy_n(samples, count, to);
    else
        std::fill_n(to, count, 0.0f);
    stream.heldFrames += frames;
    if (const int64_t start = heldStart(stream, Decide::WhenClear); start != kUndecided)
        placeHeld(stream, start);
}

void StreamMix::noteHeld(Stream &stream, int frames, int64_t clockFrames)
{
    const int64_t endFrames = stream.heldFrames + frames;
    stream.latestStart = std::min(stream.latestStart, clockFrames - endFrames);
    // A block that came after the one before had not ended when that one came.
    if (stream.heldFrames > 0 && clockFrames > stream.heldClock)
        stream.earliestStart = std::max(stream.earliestStart, stream.heldClock - endFrames);
    if (stream.latestStart < stream.steadyStart - m_tolerance) {
        stream.steadyStart = stream.latestStart;
        stream.steadySince = clockFrames;
    }
    stream.heldClock = clockFrames;
}

int64_t StreamMix::heldStart(const Stream &stream, Decide decide) const
{
    const int64_t latest = stream.latestStart;
    const int64_t from = stream.position;
    const bool steady = stream.heldClock - stream.steadySince >= m_steadyFrames;
    switch (stream.held) {
    case Held::None:
        return from;
    case Held::First:
        // As late as every block allows, and never before `from`.
        if (latest <= from + m_tolerance)
            return from;
        return decide != Decide::WhenClear || steady ? latest : kUndecided;
    case Held::Late: {
        if (latest < from - m_tolerance)
            return latest; // ahead of the clock
        if (latest <= from + m_tolerance)
            return from; // jitter: a burst caught up
        if (decide == Decide::Overdue && latest - from > m_leadFrames)
            return latest; // later than the mix waits, by more than jitter: placed by the clock
        // Blocks that came one after another, each before the next had played,
        // and later than the continuation allows: the stream paused. Late
        // bursts alone never show that, whatever their lateness.
        const bool paused = stream.earliestStart > from + m_tolerance / 4;
        if (paused && (decide != Decide::WhenClear || steady))
            return latest;
        return decide == Decide::WhenClear ? kUndecided : from;
    }
    }
    return from;
}

void StreamMix::placeHeld(Stream &stream, int64_t start)
{
    if (stream.held == Held::None)
        return;
    if (start < m_emitted)
        start = std::max(m_emitted, stream.latestStart); // behind what was handed on: placed anew
    mixPlaced(start, heldSamples(stream), stream.heldFrames);
    stream.position = start + stream.heldFrames;
    stream.held = Held::None;
    stream.heldFrames = 0;
}

void StreamMix::placeHeldBefore(int64_t target)
{
    for (Stream &stream : m_streams) {
        if (stream.held == Held::None)
            continue;
        // Before the mix passes where they would go now (late blocks: their continuation).
        const int64_t earliest = stream.held == Held::First ? heldStart(stream, Decide::Now) : stream.position;
        if (earliest < target)
            placeHeld(stream, heldStart(stream, Decide::Overdue));
    }
}

void StreamMix::placeAllHeld()
{
    for (Stream &stream : m_streams)
        placeHeld(stream, heldStart(stream, Decide::Now));
}

float *StreamMix::heldSamples(const Stream &stream)
{
    const auto index = size_t(&stream - m_streams.data());
    return m_held.get() + index * size_t(m_holdFrames) * size_t(m_channels);
}

void StreamMix::mixPlaced(int64_t position, const float *samples, int frames)
{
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
    // Every stream delivering lately holds the mix back to where it has reached
    // (late blocks held: to where they go by continuation); one silent for
    // longer than the wait (paused, or stalled) no longer does.
    int64_t ready = clockFrames - m_leadFrames;
    for (const Stream &stream : m_streams)
        if (stream.open && clockFrames - stream.lastDelivery <= m_waitFrames)
            ready = std::min(ready, stream.held == Held::First ? heldStart(stream, Decide::Now) + stream.heldFrames : stream.position);
    return std::max(ready, clockFrames - m_waitFrames);
}
