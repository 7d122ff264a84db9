/*
 * Measures sample vectors and makes the tones to compare them with. The functions share no state:
 * presence works on the levels from amplitudes, and typicalRms on those from rms. Medians keep a
 * few damaged periods or windows from shifting a result, and input too short to measure gives zero
 * or an empty vector.
 */
#include "support/ToneAnalysis.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ToneAnalysis {

double frequency(const std::vector<float> &mono, int sampleRate)
{
    // Rising zero crossings, armed only after a clear negative swing so the
    // codec's noise floor in a dropout adds none; then the typical period, so
    // a dropout or a splice in the played tone does not bias the result.
    constexpr float kHysteresis = 0.05f;
    std::vector<double> crossings;
    bool armed = false;
    for (size_t i = 1; i < mono.size(); ++i) {
        if (mono[i] < -kHysteresis)
            armed = true;
        if (armed && mono[i - 1] < 0.0f && mono[i] >= 0.0f) {
            // Interpolates between the two samples: -0.1 at index 9 and 0.3 at index 10 cross at 9
            // + 0.1 / 0.4 = 9.25. The condition above keeps the divisor positive.
            crossings.push_back(double(i - 1) + double(-mono[i - 1]) / double(mono[i] - mono[i - 1]));
            armed = false;
        }
    }
    if (crossings.size() < 3)
        return 0.0;
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    int count = 0;
    for (double p : periods) {
        // With a median of 100 samples, only periods between 98 and 102 count, so one stretched to
        // 150 by a dropout is left out. At 48000 Hz a mean of 100 gives 480 Hz.
        if (std::abs(p - median) < 0.02 * median) {
            sum += p;
            ++count;
        }
    }
    return count > 0 ? sampleRate / (sum / count) : 0.0;
}

double typicalRms(const std::vector<float> &samples, size_t window)
{
    std::vector<double> levels;
    // A last stretch shorter than `window` is ignored. `window` must be above zero, as it is also
    // the step.
    for (size_t begin = 0; begin + window <= samples.size(); begin += window)
        levels.push_back(rms(samples, begin, begin + window));
    if (levels.empty())
        return 0.0;
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

double rms(const std::vector<float> &samples, size_t begin, size_t end)
{
    // Clamping lets the default SIZE_MAX mean the end of the vector; the check after it avoids
    // dividing by zero.
    end = std::min(end, samples.size());
    if (begin >= end)
        return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(end - begin));
}

std::vector<double> amplitudes(const std::vector<float> &mono, int sampleRate, double frequency)
{
    // A Hann-windowed Goertzel filter per window: its amplitude estimate is
    // 4|X|/N, and a tone 400 Hz away leaks into it at under a tenth.
    const size_t window = size_t(sampleRate) / 100;
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
    std::vector<double> out;
    for (size_t start = 0; start + window <= mono.size(); start += window) {
        double s1 = 0.0;
        double s2 = 0.0;
        for (size_t i = 0; i < window; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(window));
            const double s0 = hann * mono[start + i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Rounding can push the squared magnitude just below zero, which would turn the square
        // root into NaN.
        const double magnitude = std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
        // The Hann window averages one half and a real sine puts half its amplitude at the
        // positive frequency, so the magnitude is amplitude * N / 4; this undoes it.
        out.push_back(4.0 * magnitude / double(window));
    }
    return out;
}

Presence presence(const std::vector<float> &mono, int sampleRate, double frequency, float amplitude)
{
    // Must match the window length in amplitudes, a hundredth of the sample rate.
    const double step = 0.01;
    Presence found;
    double gap = 0.0;
    const std::vector<double> levels = amplitudes(mono, sampleRate, frequency);
    for (size_t window = 0; window < levels.size(); ++window) {
        const double at = double(window) * step;
        if (levels[window] >= 0.5 * amplitude) {
            if (found.first < 0.0)
                found.first = at;
            // A gap counts only once the tone returns, so silence after the end is left out. For
            // amplitude 0.4, levels 0.4, 0.1, 0.1, 0.3 give a longest gap of 0.02, `last` 0.04 and
            // `seconds` 0.02.
            found.longestGap = std::max(found.longestGap, gap);
            gap = 0.0;
            found.last = at + step;
            found.seconds += step;
        } else if (found.first >= 0.0) {
            gap += step;
        }
    }
    return found;
}

std::vector<float> channel(const std::vector<float> &interleaved, int channels, int index)
{
    std::vector<float> out;
    out.reserve(interleaved.size() / size_t(channels));
    for (size_t i = size_t(index); i < interleaved.size(); i += size_t(channels))
        out.push_back(interleaved[i]);
    return out;
}

std::vector<float> tone(double frequency, int sampleRate, int frames, int channels, float amplitude, int64_t startFrame)
{
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        // The phase follows from the absolute frame number, so a block of 480 frames followed by
        // one with `startFrame` 480 joins without a jump.
        const double phase = 2.0 * std::numbers::pi * frequency * double(startFrame + f) / sampleRate;
        const float v = amplitude * float(std::sin(phase));
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * channels + c] = v;
    }
    return out;
}

int boxCount(const QString &path, const char *type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Matches the bytes anywhere in the file without walking its box structure.
    return int(file.readAll().count(type));
}

} // namespace ToneAnalysis
