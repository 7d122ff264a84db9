#include "speech/VoicedSpans.h"

#include <algorithm>
#include <cmath>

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
// The share of a track's windows at or under its noise floor: the quiet
// between words and turns is at least this much of any recording.
constexpr double kFloorQuantile = 0.1;
// Loud windows this close belong to one stretch, which needs as many loud
// windows as a short syllable has; a lone click does not count.
constexpr size_t kJoinFrames = kSampleRate * 3 / 10 / kFrameSamples;
constexpr size_t kMinLoudFrames = 3;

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
    for (size_t f = 0; f < frames; ++f) {
        double energy = 0;
        for (size_t i = f * kFrameSamples; i < (f + 1) * kFrameSamples; ++i)
            energy += double(samples[i]) * samples[i];
        levels[f] = 10 * std::log10(energy / kFrameSamples + 1e-20);
    }
    std::vector<double> sorted = levels;
    const auto quantile = sorted.begin() + ptrdiff_t(double(frames - 1) * kFloorQuantile);
    std::nth_element(sorted.begin(), quantile, sorted.end());
    const double loud = std::max(*quantile, kLowestFloorDb) + kAboveFloorDb;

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
