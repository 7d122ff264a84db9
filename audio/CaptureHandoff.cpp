#include "audio/CaptureHandoff.h"

#include <algorithm>

CaptureHandoff::CaptureHandoff(int capacitySamples)
    : m_samples(std::size_t(capacitySamples > 0 ? capacitySamples : 1))
    // Capture blocks are rarely under 64 samples: room for as many headers,
    // and for a few whatever the capacity.
    , m_headers(std::size_t(std::max(capacitySamples, 0) / 64 + 16))
{
    m_scratch.reserve(std::size_t(capacitySamples > 0 ? capacitySamples : 1));
}

bool CaptureHandoff::push(const PcmBuffer &buffer)
{
    if (!buffer.samples || buffer.frames <= 0 || buffer.channels <= 0)
        return true;
    const std::size_t count = std::size_t(buffer.frames) * std::size_t(buffer.channels);
    // The samples go first and the header makes them visible, so the worker
    // never sees a header without its samples.
    if (m_headers.writable() < 1 || m_samples.writable() < count) {
        m_droppedFrames.fetch_add(buffer.frames, std::memory_order_relaxed);
        return false;
    }
    m_samples.push(buffer.samples, count);
    m_headers.push(Header{buffer.sampleRate, buffer.frames, buffer.channels});
    return true;
}
