#pragma once

#include <cstddef>
#include <span>
#include <vector>

// How the Parakeet engines cut 16 kHz audio into the pieces they encode one at
// a time, each cut in the quietest spot of the piece's second half. The
// engine's working memory grows with the audio it encodes at once, and ONNX
// Runtime keeps it at the size of the longest piece for as long as the model
// is loaded, which is while the program records the next meeting: recordings
// go in chunks of at most 20 s (a minute left about 460 MB behind, 20 s about
// 120 MB, at the same speed), and live utterances, which run to 20 s, in
// pieces of at most 2.5 s, which keeps recording with the live transcript
// under 150 MB besides the weights (bench_recording_memory).
namespace SpeechChunks {

inline constexpr size_t kSampleRate = 16000;
inline constexpr size_t kBatchChunkSamples = 20 * kSampleRate;
inline constexpr size_t kLiveChunkSamples = 5 * kSampleRate / 2;

// Chunk boundaries (sample offsets, first 0, last samples.size(); only 0 for
// no audio), no chunk longer than maxChunkSamples.
std::vector<size_t> boundaries(std::span<const float> samples, size_t maxChunkSamples);

} // namespace SpeechChunks
