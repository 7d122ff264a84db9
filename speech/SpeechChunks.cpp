#include "speech/SpeechChunks.h"

#include <algorithm>
#include <cmath>

namespace SpeechChunks {

namespace {

constexpr size_t kCutSearchSamples = 10 * kSampleRate; // look for a pause in the last 10 s
constexpr size_t kCutBlockSamples = kSampleRate / 10;  // in 100 ms steps

} // namespace

std::vector<size_t> boundaries(std::span<const float> samples, size_t maxChunkSamples)
{
    std::vector<size_t> bounds{0};
    const size_t total = samples.size();
    size_t start = 0;
    while (total - start > maxChunkSamples) {
        const size_t limit = start + maxChunkSamples;
        const size_t searchFrom = limit - std::min(kCutSearchSamples, maxChunkSamples / 2);
        // The quietest 100 ms block before the limit; cut in its middle.
        size_t cut = limit;
        double quietest = INFINITY;
        for (size_t block = searchFrom; block + kCutBlockSamples <= limit; block += kCutBlockSamples) {
            double energy = 0;
            for (size_t i = block; i < block + kCutBlockSamples; ++i)
                energy += double(samples[i]) * samples[i];
            if (energy < quietest) {
                quietest = energy;
                cut = block + kCutBlockSamples / 2;
            }
        }
        bounds.push_back(cut);
        start = cut;
    }
    if (total > 0)
        bounds.push_back(total);
    return bounds;
}

} // namespace SpeechChunks
