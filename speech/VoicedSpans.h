#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "speech/TranscriptionError.h"

// Where a recorded track holds speech, so that batch transcription decodes
// only that: each side of a call is silent while the other talks. Skipping a
// word costs more than decoding a stretch of silence, so a stretch is taken
// wherever the Silero voice detector (the live transcript's) is even unsure,
// and wherever the track holds sound above the noise floor around it in the
// band where speech lives (or above the floor of a pause in loud speech)
// that the same detector, hearing it brought to a normal level, calls
// speech: whispered, distant or very quiet speech the detector scores low at
// its own level, over hum or rumble as well as in silence, and a quiet reply
// only a few dB over steady noise, but not typing, traffic or noise that
// changes level, however far over the floor. In a pause, a word too short
// for the detector to judge is kept by its shape: a syllable's length far
// over the pause's floor, fading out. A quiet reply beside a loud voice is
// heard alone, not brought up with the voice, and once more with the steady
// noise around it taken out when the detector does not hear it over the
// noise. Every stretch is widened a little on both sides, so that a word's
// soft start or end is not clipped, and stretches that then meet or nearly
// meet are joined. A track where neither hears anything has no span.
namespace VoicedSpans {

struct Span {
    size_t begin = 0, end = 0; // sample offsets, end excluded
    bool operator==(const Span &) const = default;
};

inline constexpr size_t kSampleRate = 16000;
inline constexpr size_t kLeadSamples = kSampleRate * 3 / 10; // before a stretch's start
inline constexpr size_t kTailSamples = kSampleRate * 2 / 5; // after its end

// The voiced spans of 16 kHz mono `samples`, in order; none for a track
// without speech. Nullopt when the detector cannot run here, or on cancel.
// One thread walks the track whole; more (0: one per core) judge the
// stretches between its seconds of digital silence at once, each with a
// detector of its own, and find the same spans.
std::optional<std::vector<Span>> find(const std::vector<float> &samples, const CancelCheck &cancelled, size_t threads = 0);

// The same, each span handed to `found` as soon as it is known whole (the
// detector has gone past its end and the next one does not join it), so
// that the spans found can be decoded while the detector goes on. `found`
// and `cancelled` are called on the calling thread only. False when the
// detector cannot run here, or on cancel.
bool find(const std::vector<float> &samples, const CancelCheck &cancelled, const std::function<void(Span)> &found,
          size_t threads = 0);

} // namespace VoicedSpans
