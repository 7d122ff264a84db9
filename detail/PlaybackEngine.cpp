#include "detail/PlaybackEngine.h"

#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

BREVICANTO_LOG_CATEGORY(lcPlaybackEngine, "PlaybackEngine")

namespace {

using namespace std::chrono_literals;

// Decoded ahead of what the server holds: enough to ride out a slow read.
constexpr size_t kRingBlocks = 32;
constexpr size_t kAheadBlocks = 8;
// What the server holds: short, so a pause, seek or rate change is heard soon.
constexpr int kServerBufferFrames = 4096;

// The heard position travels as one word: the generation in the top bits, the
// media frame below, so a reader never pairs a position with the wrong start.
constexpr int kFrameBits = 40;
constexpr uint64_t kFrameMask = (uint64_t(1) << kFrameBits) - 1;
constexpr uint32_t kGenerationMask = (uint32_t(1) << (64 - kFrameBits)) - 1;

uint64_t pack(uint32_t generation, double frame)
{
    const auto whole = uint64_t(std::clamp(frame, 0.0, double(kFrameMask)));
    return (uint64_t(generation & kGenerationMask) << kFrameBits) | whole;
}

} // namespace

PlaybackEngine::PlaybackEngine(std::unique_ptr<PlaybackMix> mix)
    : m_length(mix->lengthFrames())
    , m_mix(std::move(mix))
    , m_ring(kRingBlocks)
{
    m_thread = std::thread([this] { run(); });
}

PlaybackEngine::~PlaybackEngine()
{
    {
        std::lock_guard lock(m_mutex);
        m_command.quit = true;
        ++m_command.serial;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PlaybackEngine::start(double seconds, double rate)
{
    const uint32_t generation = ++m_generation;
    // From here on the PulseAudio thread drops whatever older blocks it finds.
    m_wanted.store(generation);
    {
        std::lock_guard lock(m_mutex);
        m_command.generation = generation;
        m_command.startFrame = std::max(0.0, seconds) * PlaybackMix::kSampleRate;
        m_command.rate = rate;
        m_command.playing = true;
        m_error.clear();
        ++m_command.serial;
    }
    m_failed = false;
    m_wake.notify_all();
}

void PlaybackEngine::pause()
{
    {
        std::lock_guard lock(m_mutex);
        m_command.playing = false;
        ++m_command.serial;
    }
    m_wake.notify_all();
}

PlaybackEngine::Status PlaybackEngine::status() const
{
    Status status;
    const uint32_t wanted = m_wanted.load();
    const uint64_t heard = m_heard.load();
    if ((heard >> kFrameBits) == (wanted & kGenerationMask) && wanted != 0)
        status.position = double(heard & kFrameMask) / PlaybackMix::kSampleRate;
    status.writing = wanted != 0 && m_writing.load() == wanted;
    status.ended = wanted != 0 && m_ended.load() == wanted;
    if (m_failed) {
        std::lock_guard lock(m_mutex);
        status.error = m_error;
    }
    return status;
}

void PlaybackEngine::reportError(const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
    }
    m_failed = true;
}

void PlaybackEngine::run()
{
    // The server connection and the stream (corked) are made as the page
    // opens, and the files' first blocks decoded once: done at the first
    // Play, they held its sound back by most of a second.
    QString error;
    if (openOutput(&error) != 0)
        qCInfo(lcPlaybackEngine) << "The playback stream is not open yet:" << error;
    m_mix->start(0, 1.0);
    m_mix->render(m_rendered.samples, kBlockFrames);

    uint64_t seen = 0;
    uint32_t generation = 0;
    bool playing = false;
    bool rendering = false; // the current generation still has audio to decode
    for (;;) {
        Command command;
        {
            std::unique_lock lock(m_mutex);
            const auto changed = [&] { return m_command.serial != seen; };
            if (playing)
                m_wake.wait_for(lock, rendering ? 5ms : 50ms, changed);
            else
                m_wake.wait(lock, changed);
            command = m_command;
        }
        if (command.quit)
            break;
        if (command.serial != seen) {
            seen = command.serial;
            if (command.playing && command.generation != generation) {
                generation = command.generation;
                rendering = startGeneration(command);
                playing = rendering || !m_failed;
                continue;
            }
            if (!command.playing && playing)
                m_output.setPaused(true);
            playing = command.playing;
        }
        if (playing && m_output.hasFailed()) {
            qCWarning(lcPlaybackEngine) << "The playback stream broke";
            reportError(QStringLiteral("The audio output stopped"));
            m_output.close();
            playing = false;
            continue;
        }
        if (playing && rendering)
            rendering = topUp(generation, kAheadBlocks);
    }
    m_output.close();
}

int PlaybackEngine::openOutput(QString *error)
{
    if (m_output.isOpen() && !m_output.hasFailed())
        return 0;
    m_output.close();
    return m_output.open(PlaybackMix::kSampleRate, PlaybackMix::kChannels, kServerBufferFrames,
                         [this](float *out, int frames, int64_t queued) { return fill(out, frames, queued); }, error);
}

bool PlaybackEngine::startGeneration(const Command &command)
{
    QString error;
    if (openOutput(&error) != 0) {
        qCWarning(lcPlaybackEngine) << "Cannot open the playback stream:" << error;
        reportError(error);
        return false;
    }
    m_mix->start(std::llround(command.startFrame), command.rate);
    // Decode a little before anything can sound (the ring may still hold
    // blocks of the previous start, which are dropped unheard), then drop what
    // the server still holds of it, and only then let the new blocks play.
    const bool more = topUp(command.generation, m_ring.readable() + kAheadBlocks);
    m_output.flush();
    m_armed.store(command.generation);
    m_output.setPaused(false);
    // The server's request after the flush came before the blocks were armed
    // and got nothing; it is answered now instead of at its next request.
    m_output.writeNow();
    return more;
}

bool PlaybackEngine::topUp(uint32_t generation, size_t ahead)
{
    while (m_ring.readable() < ahead && m_ring.writable() > 0) {
        m_rendered.generation = generation;
        m_rendered.mediaStart = m_mix->position();
        m_rendered.rate = m_mix->rate();
        m_rendered.frames = m_mix->render(m_rendered.samples, kBlockFrames);
        m_rendered.last = m_mix->atEnd();
        m_ring.push(m_rendered);
        if (m_rendered.last) {
            if (!m_mix->lastError().isEmpty())
                qCWarning(lcPlaybackEngine) << "Playback ended early:" << m_mix->lastError();
            return false;
        }
    }
    return true;
}

int PlaybackEngine::fill(float *out, int frames, int64_t queuedFrames)
{
    const uint32_t wanted = m_wanted.load();
    // A start being made ready: nothing is written, neither its blocks
    // (the flush still to come would drop them) nor silence, which the server
    // would play before them. startGeneration writes once they are armed.
    if (wanted != 0 && m_armed.load() != wanted)
        return 0;
    if (wanted != m_fillGeneration) {
        // A new start: nothing of the old one goes on.
        m_fillGeneration = wanted;
        m_current.frames = 0;
        m_current.last = false;
        m_offset = 0;
        m_wroteAudio = false;
        m_endWritten = false;
        m_silenceAfterEnd = 0;
    }
    if (m_wroteAudio) {
        // Heard now: the write position less what the server still holds
        // (of which the silence after the end is no part).
        const int64_t unheardAudio = std::max<int64_t>(0, queuedFrames - m_silenceAfterEnd);
        const double heard = std::max(m_genStart, m_writeMedia - double(unheardAudio) * m_writeRate);
        m_heard.store(pack(wanted, heard));
        if (m_endWritten && unheardAudio == 0)
            m_ended.store(wanted);
    }

    const bool armed = m_armed.load() == wanted;
    int done = 0;
    while (done < frames && !m_endWritten) {
        if (m_offset >= m_current.frames) {
            bool dropped = false;
            while (m_ring.readable() > 0 && m_ring.front().generation != wanted) {
                m_ring.pop(&m_current, 1);
                dropped = true;
            }
            if (dropped) {
                m_current.frames = 0;
                m_current.last = false;
                m_offset = 0;
            }
            if (!armed || m_ring.readable() == 0)
                break; // nothing to play yet: silence
            m_ring.pop(&m_current, 1);
            m_offset = 0;
            if (!m_wroteAudio) {
                m_genStart = m_current.mediaStart;
                m_wroteAudio = true;
                m_writing.store(wanted);
            }
        }
        const int n = std::min(frames - done, m_current.frames - m_offset);
        std::copy_n(m_current.samples + ptrdiff_t(m_offset) * PlaybackMix::kChannels, ptrdiff_t(n) * PlaybackMix::kChannels,
                    out + ptrdiff_t(done) * PlaybackMix::kChannels);
        m_offset += n;
        done += n;
        m_writeMedia = m_current.mediaStart + double(m_offset) * m_current.rate;
        m_writeRate = m_current.rate;
        if (m_offset >= m_current.frames && m_current.last)
            m_endWritten = true;
    }
    std::fill(out + ptrdiff_t(done) * PlaybackMix::kChannels, out + ptrdiff_t(frames) * PlaybackMix::kChannels, 0.0f);
    if (m_endWritten)
        m_silenceAfterEnd += frames - done;
    return frames;
}
