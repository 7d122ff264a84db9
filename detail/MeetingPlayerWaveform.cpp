// MeetingPlayer's measurements of the recordings: the waveform bars and the
// loudness that the gains are matched on. They read files and run on workers.
#include "detail/MeetingPlayer.h"

#include "platform/AudioDecoder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWindowFrames = 2048;
// Loudness: the first seconds, and this many windows spread over the whole
// file so that a quiet start does not decide the gain of the whole meeting.
constexpr double kPeakHeadSeconds = 5.0;
constexpr int kPeakWindows = 64;

float largestMagnitude(const std::vector<float> &samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

bool isSuperseded(const MeetingPlayer::Superseded &superseded)
{
    return superseded && superseded();
}

// The loudest sample of window i of n: at most 2048 frames around the middle
// of the i-th of n equal slices of the file. Nothing when the read fails.
std::optional<float> windowPeak(AudioDecoder &decoder, int i, int n, const MeetingPlayer::Superseded &superseded)
{
    const int64_t length = decoder.info().frameCount;
    const auto centre = int64_t((double(i) + 0.5) / double(n) * double(length));
    const int64_t start = std::clamp<int64_t>(centre - kWindowFrames / 2, 0, length - 1);
    const int64_t frames = std::min<int64_t>(length - start, kWindowFrames);
    const DecodedAudio audio = decoder.readFrames(start, frames, superseded);
    if (!audio.ok())
        return std::nullopt;
    return largestMagnitude(audio.samples);
}

} // namespace

QList<float> MeetingPlayer::placeholderWaveform(int count)
{
    QList<float> samples;
    if (count <= 0)
        return samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        const float t = float(i) / float(count) * 3.1415926f;
        const float v = (std::sin(6.0f * t + 0.7f) * 0.45f + std::sin(14.0f * t) * 0.55f + 1.1f) * 0.4f;
        samples.append(std::clamp(v, 0.15f, 0.9f));
    }
    return samples;
}

QList<float> MeetingPlayer::computeWaveform(const QStringList &paths, int count, const Superseded &superseded)
{
    if (count <= 0 || paths.isEmpty())
        return {};
    std::vector<float> peaks(size_t(count), 0.0f);
    bool anyRead = false;
    for (const QString &path : paths) {
        if (isSuperseded(superseded))
            return {};
        auto decoder = AudioDecoder::open(path);
        if (!decoder || decoder->info().frameCount <= 0)
            continue;
        for (int i = 0; i < count; ++i) {
            if (isSuperseded(superseded))
                return {};
            if (const auto peak = windowPeak(*decoder, i, count, superseded)) {
                // Several files: the louder window, never the sum.
                peaks[size_t(i)] = std::max(peaks[size_t(i)], *peak);
                anyRead = true;
            }
        }
    }
    if (!anyRead)
        return {};
    const float norm = std::max(*std::max_element(peaks.begin(), peaks.end()), 0.0001f);
    QList<float> samples;
    samples.reserve(count);
    // The power draws quiet windows taller than their linear share.
    for (float peak : peaks)
        samples.append(std::pow(peak / norm, 0.6f));
    return samples;
}

std::optional<float> MeetingPlayer::measurePeak(const QString &path)
{
    auto decoder = AudioDecoder::open(path);
    if (!decoder)
        return std::nullopt;
    return measurePeak(*decoder);
}

std::optional<float> MeetingPlayer::measurePeak(AudioDecoder &decoder, const Superseded &superseded)
{
    const AudioFileInfo &info = decoder.info();
    const auto headFrames = std::min<int64_t>(info.frameCount, int64_t(info.sampleRate * kPeakHeadSeconds));
    const DecodedAudio head = decoder.readFrames(0, headFrames, superseded);
    if (!head.ok())
        return std::nullopt;
    float peak = largestMagnitude(head.samples);
    if (info.frameCount > headFrames) {
        for (int i = 0; i < kPeakWindows && !isSuperseded(superseded); ++i)
            peak = std::max(peak, windowPeak(decoder, i, kPeakWindows, superseded).value_or(0.0f));
    }
    return peak;
}
