#include "speech/VoicedSpans.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/SherpaVoiceActivityDetector.h"
#include "speech/SpeechChunks.h"

namespace VoicedSpans {

namespace {

// The detector's score for a window to count as speech. At the usual 0.5 it
// passed over short replies ("Right.", "OK."), whispers and the first 0.1-0.2 s
// of sentences. A stretch ends once the score stays 0.15 below this: at 0.2
// stretches ran on for seconds into the silence after some sentences, and
// noise 10 dB under quiet speech doubled what was decoded.
constexpr float kThreshold = 0.3f;
// The speech a stretch needs before it counts: a short word is about 0.3 s.
constexpr float kMinSpeechSeconds = 0.1f;

// Sound clearly above the noise floor, in the detector's 32 ms windows.
constexpr size_t kFrameSamples = 512;
constexpr double kAboveFloorDb = 12;
// Below this a track is digitally silent, not a noise floor to rise above.
constexpr double kLowestFloorDb = -75;
// A window this quiet is digital silence (a system track between calls, a
// muted microphone): no converter or line is this quiet, so it tells
// nothing of the noise that speech has to rise above.
constexpr double kDigitalSilenceDb = -110;
// The share of a track's sounding windows at or under its noise floor: the
// quiet between words and turns is at least this much of any recording.
constexpr double kFloorQuantile = 0.1;
// Where at least a tenth of a track is digital silence, the rest is either
// speech alone (a line that sends nothing between words) or sound with a
// floor of its own (line or comfort noise during a call). A floor holds
// steady: its quietest tenth and three tenths lie within a few dB. Speech
// alone is spread over tens of dB and has no floor but silence.
constexpr double kSteadyQuantile = 0.3;
constexpr double kSteadyDb = 3;
// Loud windows this close belong to one stretch, which needs as many loud
// windows as a short syllable has; a lone click does not count.
constexpr size_t kJoinFrames = kSampleRate * 3 / 10 / kFrameSamples;
constexpr size_t kMinLoudFrames = 3;

// Levels are taken where speech lives, 300-3400 Hz: mains hum with its
// harmonics and low rumble (traffic, air conditioning, a desk knocked) raise
// a track's broadband level without masking a word. A sixth-order high pass
// keeps hum's harmonics up to 200 Hz over 20 dB down, a second-order low
// pass the hiss above the voice. Running filters rather than an FFT per
// window: a 32 ms window's spectrum smears a strong 200-250 Hz harmonic into
// the band's lowest bins.
class SpeechBand
{
public:
    SpeechBand()
    {
        // Butterworth sections (pole pair Q values of a 6th- and 2nd-order design).
        m_sections[0] = Section::highPass(300, 0.5176);
        m_sections[1] = Section::highPass(300, 0.7071);
        m_sections[2] = Section::highPass(300, 1.9319);
        m_sections[3] = Section::lowPass(3400, 0.7071);
    }

    double operator()(double x)
    {
        for (Section &section : m_sections)
            x = section(x);
        return x;
    }

private:
    // One biquad, transposed direct form II (the audio EQ cookbook's coefficients).
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;

        static Section make(double hz, double q, bool high)
        {
            const double w = 2 * std::numbers::pi * hz / double(kSampleRate);
            const double alpha = std::sin(w) / (2 * q), cosw = std::cos(w), a0 = 1 + alpha;
            const double edge = high ? (1 + cosw) / 2 : (1 - cosw) / 2;
            Section s;
            s.b0 = edge / a0;
            s.b1 = (high ? -2 * edge : 2 * edge) / a0;
            s.b2 = edge / a0;
            s.a1 = -2 * cosw / a0;
            s.a2 = (1 - alpha) / a0;
            return s;
        }
        static Section highPass(double hz, double q) { return make(hz, q, true); }
        static Section lowPass(double hz, double q) { return make(hz, q, false); }

        double operator()(double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    Section m_sections[4];
};

double decibels(double energy, size_t samples) { return 10 * std::log10(energy / double(samples) + 1e-20); }

double quantile(std::vector<double> values, double share)
{
    const auto at = values.begin() + ptrdiff_t(double(values.size() - 1) * share);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// The level of speech-band sound that the track's quiet holds.
double noiseFloor(const std::vector<double> &bandLevels, const std::vector<bool> &silent)
{
    std::vector<double> sounding;
    for (size_t f = 0; f < bandLevels.size(); ++f) {
        if (!silent[f])
            sounding.push_back(bandLevels[f]);
    }
    if (sounding.empty())
        return kLowestFloorDb;
    const double floor = quantile(sounding, kFloorQuantile);
    const double silentShare = double(bandLevels.size() - sounding.size()) / double(bandLevels.size());
    if (silentShare >= kFloorQuantile && quantile(sounding, kSteadyQuantile) - floor > kSteadyDb)
        return kLowestFloorDb;
    return std::max(floor, kLowestFloorDb);
}

Span widened(size_t begin, size_t end, size_t total)
{
    return {begin > kLeadSamples ? begin - kLeadSamples : 0, std::min(total, end + kTailSamples)};
}

// The stretches of `samples` clearly above the track's noise floor, widened.
std::vector<Span> loudStretches(const std::vector<float> &samples)
{
    const size_t frames = samples.size() / kFrameSamples;
    if (frames == 0)
        return {};
    std::vector<double> levels(frames);
    std::vector<bool> silent(frames);
    SpeechBand band;
    for (size_t f = 0; f < frames; ++f) {
        double energy = 0, bandEnergy = 0;
        for (size_t i = f * kFrameSamples; i < (f + 1) * kFrameSamples; ++i) {
            const double inBand = band(samples[i]);
            energy += double(samples[i]) * samples[i];
            bandEnergy += inBand * inBand;
        }
        silent[f] = decibels(energy, kFrameSamples) < kDigitalSilenceDb;
        levels[f] = decibels(bandEnergy, kFrameSamples);
    }
    const double loud = noiseFloor(levels, silent) + kAboveFloorDb;

    std::vector<Span> stretches;
    size_t first = 0, last = 0, count = 0;
    const auto close = [&] {
        if (count >= kMinLoudFrames)
            stretches.push_back(widened(first * kFrameSamples, (last + 1) * kFrameSamples, samples.size()));
        count = 0;
    };
    for (size_t f = 0; f < frames; ++f) {
        if (levels[f] <= loud)
            continue;
        if (count > 0 && f - last > kJoinFrames)
            close();
        if (count == 0)
            first = f;
        last = f;
        ++count;
    }
    close();
    return stretches;
}

} // namespace

bool find(const std::vector<float> &samples, const CancelCheck &cancelled, const std::function<void(Span)> &found)
{
    SherpaVoiceActivityDetector::Settings settings;
    settings.sampleRate = int(kSampleRate);
    settings.threshold = kThreshold;
    settings.minSpeechSeconds = kMinSpeechSeconds;
    // Stretches no longer than a batch chunk: the detector keeps an open
    // stretch's audio, and the engine cuts longer ones anyway.
    settings.maxSpeechSeconds = float(SpeechChunks::kBatchChunkSamples / kSampleRate);
    settings.bufferSeconds = 2 * settings.maxSpeechSeconds;
    auto created = SherpaVoiceActivityDetector::create(settings);
    if (!created.ok())
        return false;
    SherpaVoiceActivityDetector &vad = *created.value();

    // Both kinds of stretch go in by their starts, in order, and are joined
    // where they meet; the loud ones are all known up front, the detector's
    // come as it goes.
    const std::vector<Span> loud = loudStretches(samples);
    size_t nextLoud = 0;
    std::optional<Span> open; // the last span, which the next one may still join
    const auto add = [&](Span span) {
        if (open && span.begin <= open->end) {
            open->end = std::max(open->end, span.end);
            return;
        }
        if (open)
            found(*open);
        open = span;
    };
    const auto addLoudBefore = [&](size_t begin) {
        for (; nextLoud < loud.size() && loud[nextLoud].begin < begin; ++nextLoud)
            add(loud[nextLoud]);
    };
    const auto take = [&] {
        while (auto segment = vad.takeSegment()) {
            const size_t start = size_t(std::max<int64_t>(0, segment->start));
            const Span span = widened(start, start + segment->samples.size(), samples.size());
            addLoudBefore(span.begin);
            add(span);
        }
    };
    const size_t window = size_t(settings.windowSize);
    const size_t reach = size_t(vad.speechStartLead()) + kLeadSamples; // how far back a stretch not yet begun can start
    constexpr size_t kCheckEvery = 60 * kSampleRate; // cancellation is seen every minute of audio
    for (size_t at = 0; at < samples.size(); at += window) {
        if (at % kCheckEvery < window && cancelled && cancelled())
            return false;
        vad.acceptWaveform(samples.data() + at, int(std::min(window, samples.size() - at)));
        take();
        // Out of speech, no stretch of the detector's can start before `reach`
        // back, so the loud ones before that can go on.
        if (!vad.isSpeechDetected() && at > reach)
            addLoudBefore(at - reach);
    }
    vad.flush();
    take();
    addLoudBefore(samples.size());
    if (open)
        found(*open);
    return true;
}

std::optional<std::vector<Span>> find(const std::vector<float> &samples, const CancelCheck &cancelled)
{
    std::vector<Span> spans;
    if (!find(samples, cancelled, [&spans](Span span) { spans.push_back(span); }))
        return std::nullopt;
    return spans;
}

} // namespace VoicedSpans
