/*
 * Scales interleaved audio by one gain per frame, shared by its channels so their balance holds;
 * the gain carries over between calls, so consecutive blocks join smoothly.
 */
#include "detail/PeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

PeakLimiter::PeakLimiter(int sampleRate, float ceiling, double releaseSeconds)
    : m_ceiling(ceiling)
    , m_release(float(1.0 - std::exp(-1.0 / (std::max(releaseSeconds, 1e-3) * std::max(sampleRate, 1)))))
{
}

void PeakLimiter::process(float *interleaved, int frames, int channels)
{
    for (int f = 0; f < frames; ++f) {
        float *frame = interleaved + std::ptrdiff_t(f) * channels;
        float loudest = 0.0f;
        for (int c = 0; c < channels; ++c)
            loudest = std::max(loudest, std::fabs(frame[c]));
        const float allowed = loudest > m_ceiling ? m_ceiling / loudest : 1.0f;
        // With a ceiling of 0.98, a peak of 1.96 allows 0.5 and the gain drops there at once;
        // quieter frames then each recover m_release of the remaining distance to 1.
        m_gain = std::min(allowed, m_gain + (1.0f - m_gain) * m_release);
        // The clamp only catches the rounding of ceiling / loudest.
        for (int c = 0; c < channels; ++c)
            frame[c] = std::clamp(frame[c] * m_gain, -m_ceiling, m_ceiling);
    }
}
