/*
 * Mixes several decoded files into one stereo stream that can be played at another speed. start()
 * seeks every decoder to one media frame and works out how many output frames remain. render()
 * then draws on mixMedia(), directly at rate 1 and through the time-stretcher otherwise, and
 * limits the result. Two clocks run side by side: m_mediaRead counts decoded media frames,
 * m_produced counts output frames.
 */
#include "detail/PlaybackMix.h"

#include "platform/AudioDecoder.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace {
// Media frames fed to the time-stretcher at a time.
constexpr int kStretchChunk = 1024;
} // namespace

struct PlaybackMix::Track {
    // Once `ended` is set the track adds nothing more, until start() seeks it again.
    std::unique_ptr<AudioDecoder> decoder;
    float gain = 1.0f;
    int channels = 1;
    bool ended = false;
};

PlaybackMix::PlaybackMix() = default;
PlaybackMix::~PlaybackMix() = default;

std::unique_ptr<PlaybackMix> PlaybackMix::open(const std::vector<Input> &inputs, QString *error)
{
    // Held here until complete, so a file that fails to open also releases the ones opened before
    // it.
    std::unique_ptr<PlaybackMix> mix(new PlaybackMix);
    for (const Input &input : inputs) {
        auto track = std::make_unique<Track>();
        track->decoder = AudioDecoder::open(input.path, error);
        if (!track->decoder)
            return nullptr;
        const AudioFileInfo &info = track->decoder->info();
        track->gain = input.gain;
        track->channels = info.channels;
        mix->m_length = std::max(mix->m_length, int64_t(std::llround(info.durationSeconds * kSampleRate)));
        mix->m_tracks.push_back(std::move(track));
    }
    mix->m_stretch = std::make_unique<soundtouch::SoundTouch>();
    mix->m_stretch->setSampleRate(kSampleRate);
    mix->m_stretch->setChannels(kChannels);
    // Speech needs no exhaustive search for the best overlap.
    mix->m_stretch->setSetting(SETTING_USE_QUICKSEEK, 1);
    mix->start(0, 1.0);
    return mix;
}

void PlaybackMix::start(int64_t frame, double rate)
{
    m_startFrame = std::clamp<int64_t>(frame, 0, m_length);
    m_mediaRead = m_startFrame;
    m_rate = std::clamp(rate, 0.25, 4.0);
    m_produced = 0;
    // Ten seconds at rate 1.5 are 480000 / 1.5 = 320000 output frames. Rounding up keeps a last
    // partial frame.
    m_budget = int64_t(std::ceil(double(m_length - m_startFrame) / m_rate));
    for (auto &track : m_tracks) {
        QString why;
        // A track that cannot seek is left silent while the others play on.
        track->ended = !track->decoder->seekStream(kSampleRate, m_startFrame, &why);
        if (track->ended)
            m_error = why;
    }
    // Samples still inside belong to the earlier position and would be heard after the seek.
    m_stretch->clear();
    m_stretch->setTempo(m_rate);
    m_stretchFlushed = false;
    m_limiter.reset();
}

double PlaybackMix::position() const
{
    // The rounded-up budget can overshoot: 100 media frames at rate 3 give 34 output frames, and
    // 34 * 3 = 102 is held at 100.
    return std::min(double(m_length), double(m_startFrame) + double(m_produced) * m_rate);
}

int PlaybackMix::mixMedia(float *out, int frames)
{
    frames = int(std::clamp<int64_t>(m_length - m_mediaRead, 0, frames));
    // The tracks add onto this buffer, and where all have ended it stays silent.
    std::fill(out, out + ptrdiff_t(frames) * kChannels, 0.0f);
    for (auto &track : m_tracks) {
        if (track->ended)
            continue;
        const DecodedAudio audio = track->decoder->readStream(frames);
        if (!audio.ok()) {
            m_error = audio.error;
            track->ended = true;
            continue;
        }
        const int64_t got = audio.frameCount();
        track->ended = got < frames;
        const float gain = track->gain;
        const int channels = track->channels;
        const float *in = audio.samples.data();
        for (int64_t f = 0; f < got; ++f) {
            // A mono file sounds on both sides; of more channels the first two are kept.
            const float left = in[f * channels];
            const float right = channels > 1 ? in[f * channels + 1] : left;
            out[f * kChannels] += gain * left;
            out[f * kChannels + 1] += gain * right;
        }
    }
    // Advances by the frames asked for, not those decoded, so a shorter file does not hold back
    // the longest one.
    m_mediaRead += frames;
    return frames;
}

int PlaybackMix::render(float *out, int frames)
{
    frames = int(std::clamp<int64_t>(m_budget - m_produced, 0, frames));
    int produced = 0;
    if (m_rate == 1.0) {
        produced = mixMedia(out, frames);
    } else {
        m_chunk.resize(size_t(kStretchChunk) * kChannels);
        // The stretcher may need several chunks before it has enough output. A short chunk means
        // the media is used up, so it is flushed once and the loop stops.
        while (int(m_stretch->numSamples()) < frames && !m_stretchFlushed) {
            const int got = mixMedia(m_chunk.data(), kStretchChunk);
            if (got > 0)
                m_stretch->putSamples(m_chunk.data(), uint(got));
            if (got < kStretchChunk) {
                m_stretch->flush(); // the end: let the last samples through
                m_stretchFlushed = true;
            }
        }
        produced = int(m_stretch->receiveSamples(out, uint(frames)));
    }
    m_limiter.process(out, produced, kChannels);
    m_produced += produced;
    // Lowering the budget to what really came makes atEnd() true.
    if (produced < frames)
        m_budget = m_produced; // nothing more will come
    return produced;
}
