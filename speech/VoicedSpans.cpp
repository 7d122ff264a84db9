#include "speech/VoicedSpans.h"

#include <algorithm>

#include "platform/SherpaVoiceActivityDetector.h"
#include "speech/SpeechChunks.h"

namespace VoicedSpans {

bool find(const std::vector<float> &samples, const CancelCheck &cancelled, const std::function<void(Span)> &found)
{
    SherpaVoiceActivityDetector::Settings settings;
    settings.sampleRate = int(kSampleRate);
    // Stretches no longer than a batch chunk: the detector keeps an open
    // stretch's audio, and the engine cuts longer ones anyway.
    settings.maxSpeechSeconds = float(SpeechChunks::kBatchChunkSamples / kSampleRate);
    settings.bufferSeconds = 2 * settings.maxSpeechSeconds;
    auto created = SherpaVoiceActivityDetector::create(settings);
    if (!created.ok())
        return false;
    SherpaVoiceActivityDetector &vad = *created.value();

    std::optional<Span> open; // the last span, which the next one may still join
    const auto take = [&] {
        while (auto segment = vad.takeSegment()) {
            const size_t start = size_t(std::max<int64_t>(0, segment->start));
            const Span span{start > kLeadSamples ? start - kLeadSamples : 0,
                            std::min(samples.size(), start + segment->samples.size() + kTailSamples)};
            if (open && span.begin <= open->end) {
                open->end = std::max(open->end, span.end);
                continue;
            }
            if (open)
                found(*open);
            open = span;
        }
    };
    const size_t window = size_t(settings.windowSize);
    constexpr size_t kCheckEvery = 60 * kSampleRate; // cancellation is seen every minute of audio
    for (size_t at = 0; at < samples.size(); at += window) {
        if (at % kCheckEvery < window && cancelled && cancelled())
            return false;
        vad.acceptWaveform(samples.data() + at, int(std::min(window, samples.size() - at)));
        take();
    }
    vad.flush();
    take();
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
