#pragma once

#include <QString>

#include <vector>

#include "platform/AudioDecoder.h"

// Speech for the benchmarks: the two espeak-ng voices made at build time
// taking turns, each on a track of its own and silent while the other speaks,
// with a pause after every turn, repeated for `seconds`. Both tracks are mono
// at `rate`; empty when the clips cannot be read.
struct SpeechTurns {
    std::vector<float> first, second;
};

inline SpeechTurns speechTurns(int rate, double seconds, double pauseSeconds)
{
    const DecodedAudio first = AudioDecoder::decodeMono(QString::fromUtf8(BREVICANTO_BENCH_SPEECH_MIC), rate);
    const DecodedAudio second = AudioDecoder::decodeMono(QString::fromUtf8(BREVICANTO_BENCH_SPEECH_SYSTEM), rate);
    if (!first.ok() || !second.ok() || first.samples.empty() || second.samples.empty())
        return {};
    const size_t frames = size_t(seconds * rate);
    const size_t pause = size_t(pauseSeconds * rate);
    const size_t secondStart = first.samples.size() + pause;
    const size_t period = secondStart + second.samples.size() + pause;
    SpeechTurns out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (size_t f = 0; f < frames; ++f) {
        const size_t at = f % period;
        if (at < first.samples.size())
            out.first[f] = first.samples[at];
        else if (at >= secondStart && at - secondStart < second.samples.size())
            out.second[f] = second.samples[at - secondStart];
    }
    return out;
}
