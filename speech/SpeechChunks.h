#pragma once

#include <cstddef>
#include <vector>

// How the Parakeet engines cut 16 kHz audio into the pieces they encode one at
// a time. An encoder's working memory grows with the audio it takes at once,
// so recordings of any length are fed in chunks of at most a minute, cut in
// the quietest spot near each chunk's end. Live utterances run to 20 s, and
// the engine keeps the working memory of its longest piece for as long as it
// runs: live speech goes in pieces of at most 2.5 s, which keeps recording
// with the live transcript under 150 MB besides the weights (5 s pieces took
// about 35 MB more; bench_recording_memory).
namespace SpeechChunks {

inline constexpr size_t kSampleRate = 16000;
inline constexpr size_t kBatchChunkSamples = 60 * kSampleRate;
inline constexpr size_t kLiveChunkSamples = 5 * kSampleRate / 2;

// Chunk boundaries (sample offsets, first 0, last samples.size(); only 0 for
// no audio), no chunk longer than maxChunkSamples.
std::vector<size_t> boundaries(const std::vector<float> &samples, size_t maxChunkSamples);

} // namespace SpeechChunks
