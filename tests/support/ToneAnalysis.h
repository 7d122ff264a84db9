#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Measurements of recorded test tones.
namespace ToneAnalysis {

// Frequency of a tone from the typical distance of its rising zero crossings, in Hz; 0 when none.
// Dropouts (a player that underran) do not bias it.
double frequency(const std::vector<float> &mono, int sampleRate);
// Where a tone of `frequency` sounds in a recording that may hold other tones
// too (at least 400 Hz away), found window by window (10 ms) by its own
// frequency, at half its `amplitude` or more.
struct Presence {
    double seconds = 0.0;     // how long it sounds in all
    double first = -1.0;      // where it is first heard, in seconds; -1 when never
    double last = -1.0;       // where it is last heard
    double longestGap = 0.0;  // the longest silence of it between the two
};
Presence presence(const std::vector<float> &mono, int sampleRate, double frequency, float amplitude);
// The amplitude of a tone of `frequency` in each 10 ms window, as `presence` finds it.
std::vector<double> amplitudes(const std::vector<float> &mono, int sampleRate, double frequency);
// Root mean square over [begin, end) samples (the whole vector by default).
double rms(const std::vector<float> &samples, size_t begin = 0, size_t end = SIZE_MAX);
// The median RMS of consecutive windows: the level of a tone regardless of short dropouts.
double typicalRms(const std::vector<float> &samples, size_t window = 4800);
// One channel out of interleaved samples.
std::vector<float> channel(const std::vector<float> &interleaved, int channels, int index);
// Sine tone generator with a running phase, for feeding captures block by block.
std::vector<float> tone(double frequency, int sampleRate, int frames, int channels, float amplitude, int64_t startFrame = 0);
// How many times an MP4 box type (e.g. "moof") appears in the file's bytes.
int boxCount(const QString &path, const char *type);

} // namespace ToneAnalysis
