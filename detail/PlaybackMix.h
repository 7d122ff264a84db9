#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "detail/PeakLimiter.h"

class AudioDecoder;
namespace soundtouch {
class SoundTouch;
}

// A meeting's recordings as one stereo stream: every file decoded in turn from
// the same moment, each raised by its own gain and added, time-stretched with
// the pitch kept when the rate is not 1, and limited so the sum never clips.
// All files start at time zero; the longest one sets the length.
//
// Not thread-safe: one thread renders (the player's render thread, a benchmark).
class PlaybackMix {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    struct Input {
        QString path;
        float gain = 1.0f;
    };

    // Opens every file; null with `error` set when one cannot be read.
    static std::unique_ptr<PlaybackMix> open(const std::vector<Input> &inputs, QString *error = nullptr);
    ~PlaybackMix();
    PlaybackMix(const PlaybackMix &) = delete;
    PlaybackMix &operator=(const PlaybackMix &) = delete;

    // Length of the longest file, in frames at kSampleRate.
    int64_t lengthFrames() const { return m_length; }

    // Plays from media frame `frame` (clamped to the length) at `rate`
    // (media seconds per second, 0.25 to 4).
    void start(int64_t frame, double rate);
    // Up to `frames` output frames, interleaved; fewer only at the end.
    int render(float *out, int frames);
    // Media frame at which the next output frame stands.
    double position() const;
    double rate() const { return m_rate; }
    bool atEnd() const { return m_produced >= m_budget; }
    // The last read failure of a file (that file then falls silent).
    QString lastError() const { return m_error; }

private:
    struct Track;
    PlaybackMix();
    // Mixes up to `frames` media frames from the current read position.
    int mixMedia(float *out, int frames);

    std::vector<std::unique_ptr<Track>> m_tracks;
    std::unique_ptr<soundtouch::SoundTouch> m_stretch;
    PeakLimiter m_limiter{kSampleRate};
    int64_t m_length = 0;
    int64_t m_startFrame = 0;
    int64_t m_mediaRead = 0;  // next media frame to decode
    int64_t m_produced = 0;   // output frames since start()
    int64_t m_budget = 0;     // output frames from start() to the end
    double m_rate = 1.0;
    bool m_stretchFlushed = false;
    std::vector<float> m_chunk;
    QString m_error;
};
