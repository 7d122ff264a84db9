#include "speech/SteadyNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/InverseRealFft.h"
#include "platform/RealFft.h"

namespace {

constexpr size_t kBins = SteadyNoise::kWindow / 2 + 1;
constexpr size_t kHop = SteadyNoise::kWindow / 2;
// A bin keeps what rises over this many times the noise's mean power there:
// noise alone passes that in one bin in 150, a word's harmonics in most. At
// 3-4 times, what is left of pink noise (a bin here and there, coming and
// going) sounds to the voice detector like speech.
constexpr double kOverSubtraction = 5;
// What is left of a bin at most noise, in power: silence would make the
// stretch's level jump where the word starts.
constexpr double kLeftOfNoise = 0.01;

// The periodic Hann window: at half-window hops the windows sum to one, so
// the stretch comes back whole where nothing is taken out.
const std::vector<float> &hann()
{
    static const std::vector<float> window = [] {
        std::vector<float> w(SteadyNoise::kWindow);
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(w.size())));
        return w;
    }();
    return window;
}

} // namespace

SteadyNoise::SteadyNoise(const float *samples, const std::vector<size_t> &starts)
    : m_power(kBins, 0.0)
{
    RealFft fft(static_cast<int>(kWindow));
    const std::vector<float> &window = hann();
    for (const size_t start : starts) {
        for (size_t i = 0; i < kWindow; ++i)
            fft.input()[i] = samples[start + i] * window[i];
        fft.transform();
        for (size_t k = 0; k < kBins; ++k)
            m_power[k] += std::norm(fft.output()[k]);
    }
    for (double &p : m_power)
        p /= double(std::max<size_t>(1, starts.size()));
}

std::vector<float> SteadyNoise::removedFrom(const float *from, size_t count) const
{
    std::vector<float> out(count, 0.0f);
    RealFft fft(static_cast<int>(kWindow));
    InverseRealFft inverse(static_cast<int>(kWindow));
    const std::vector<float> &window = hann();
    // Windows from half a window before the start, so that every sample lies
    // under two.
    for (ptrdiff_t at = -ptrdiff_t(kHop); at < ptrdiff_t(count); at += ptrdiff_t(kHop)) {
        for (size_t i = 0; i < kWindow; ++i) {
            const ptrdiff_t n = at + ptrdiff_t(i);
            fft.input()[i] = n >= 0 && n < ptrdiff_t(count) ? from[n] * window[i] : 0.0f;
        }
        fft.transform();
        for (size_t k = 0; k < kBins; ++k) {
            const double power = std::norm(fft.output()[k]);
            const double kept = power > 0 ? std::max(kLeftOfNoise, 1 - kOverSubtraction * m_power[k] / power) : 0;
            inverse.input()[k] = fft.output()[k] * float(std::sqrt(kept));
        }
        inverse.transform();
        for (size_t i = 0; i < kWindow; ++i) {
            const ptrdiff_t n = at + ptrdiff_t(i);
            if (n >= 0 && n < ptrdiff_t(count))
                out[size_t(n)] += inverse.output()[i] / float(kWindow);
        }
    }
    return out;
}
