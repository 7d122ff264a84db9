#include "speech/LiveUtteranceTranscriber.h"

#include <algorithm>

#include "platform/SherpaVoiceActivityDetector.h"

LiveUtteranceTranscriber::LiveUtteranceTranscriber(std::unique_ptr<SherpaVoiceActivityDetector> vad,
                                                   std::shared_ptr<LiveRecognizer> recognizer, Emit emit, Fail fail,
                                                   Settings settings)
    : m_vad(std::move(vad))
    , m_recognizer(std::move(recognizer))
    , m_emit(std::move(emit))
    , m_fail(std::move(fail))
    , m_settings(settings)
{
}

LiveUtteranceTranscriber::LiveUtteranceTranscriber(std::unique_ptr<SherpaVoiceActivityDetector> vad,
                                                   std::shared_ptr<LiveRecognizer> recognizer, Emit emit, Fail fail)
    : LiveUtteranceTranscriber(std::move(vad), std::move(recognizer), std::move(emit), std::move(fail), Settings{})
{
}

LiveUtteranceTranscriber::~LiveUtteranceTranscriber() = default;

void LiveUtteranceTranscriber::feed(const float *samples, size_t count, const CancelCheck &cancelled)
{
    if (m_failed) {
        m_position += int64_t(count);
        return;
    }
    // Window by window, so an utterance's start is known to the window.
    const size_t window = size_t(std::max(1, m_vad->settings().windowSize));
    for (size_t at = 0; at < count; at += window) {
        const size_t n = std::min(window, count - at);
        m_recent.insert(m_recent.end(), samples + at, samples + at + n);
        m_vad->acceptWaveform(samples + at, int(n));
        m_position += int64_t(n);
        afterWindow(cancelled);
    }
    const auto interval = int64_t(m_settings.provisionalInterval * m_settings.sampleRate);
    if (m_open && m_position - m_lastDecodeAt >= interval) {
        m_lastDecodeAt = m_position;
        decode(m_openStart, recent(m_openStart, m_position), false, cancelled);
    }
    forgetBefore(m_open ? m_openStart : m_position - m_vad->speechStartLead() - int64_t(window));
}

void LiveUtteranceTranscriber::afterWindow(const CancelCheck &cancelled)
{
    takeFinishedSegments(cancelled);
    const bool speaking = m_vad->isSpeechDetected();
    if (speaking && !m_open) {
        m_open = true;
        m_openStart = std::max({m_position - m_vad->speechStartLead(), m_cutAt, m_recentStart});
        m_lastDecodeAt = m_openStart;
    } else if (!speaking) {
        m_open = false;
    }
    const auto maxLength = int64_t(m_settings.maxUtteranceSeconds * m_settings.sampleRate);
    if (m_open && m_position - m_openStart >= maxLength) {
        // Too long to wait for a pause: what was heard so far becomes final,
        // and the utterance goes on from here.
        const int64_t start = m_openStart;
        m_cutAt = m_openStart = m_lastDecodeAt = m_position;
        decode(start, recent(start, m_position), true, cancelled);
    }
}

void LiveUtteranceTranscriber::takeFinishedSegments(const CancelCheck &cancelled)
{
    const int64_t window = std::max(1, m_vad->settings().windowSize);
    while (auto segment = m_vad->takeSegment()) {
        const bool wasOpen = std::exchange(m_open, false);
        const int64_t start = m_vadOrigin + segment->start;
        const int64_t end = start + int64_t(segment->samples.size());
        // The detector dates the utterance's start a few milliseconds before
        // where its provisional decodes began, within the lead of silence
        // both keep: the final decode starts there too, so the engine finds
        // the audio it decoded already, cut at the same places.
        const bool provisional = wasOpen && m_openStart > start && m_openStart - start <= 2 * window;
        const int64_t from = std::clamp(std::max(m_cutAt, provisional ? m_openStart : start), start, end);
        // A remainder after a cut at the maximum length shorter than a tenth
        // of a second holds no words and was never shown.
        if (from > start && end - from < m_settings.sampleRate / 10)
            continue;
        segment->samples.erase(segment->samples.begin(), segment->samples.begin() + (from - start));
        decode(from, std::move(segment->samples), true, cancelled);
    }
}

void LiveUtteranceTranscriber::skip(int64_t count, const CancelCheck &cancelled)
{
    if (count <= 0)
        return;
    if (!m_failed) {
        // The utterance cannot go on across the gap: what was heard of it is final.
        takeFinishedSegments(cancelled);
        if (m_open)
            decode(m_openStart, recent(m_openStart, m_position), true, cancelled);
    }
    m_vad->reset();
    m_open = false;
    m_position += count;
    m_vadOrigin = m_cutAt = m_position;
    m_recent.clear();
    m_recentStart = m_position;
}

void LiveUtteranceTranscriber::finish(const CancelCheck &cancelled)
{
    if (m_failed)
        return;
    m_vad->flush();
    takeFinishedSegments(cancelled);
    m_open = false;
}

void LiveUtteranceTranscriber::decode(int64_t start, std::vector<float> samples, bool isFinal,
                                      const CancelCheck &cancelled)
{
    if (m_failed || samples.empty() || (cancelled && cancelled()))
        return;
    const int64_t end = start + int64_t(samples.size());
    EngineReply<QString> reply = m_recognizer->recognize(samples, cancelled);
    if (cancelled && cancelled())
        return;
    if (!reply.ok()) {
        m_failed = true;
        if (m_fail)
            m_fail(reply.failure);
        return;
    }
    const double rate = m_settings.sampleRate;
    m_emit(LiveSegment::make(double(start) / rate, double(end) / rate, *reply.value, isFinal));
}

std::vector<float> LiveUtteranceTranscriber::recent(int64_t from, int64_t to) const
{
    from = std::max(from, m_recentStart);
    to = std::min(to, m_recentStart + int64_t(m_recent.size()));
    if (to <= from)
        return {};
    return std::vector<float>(m_recent.begin() + (from - m_recentStart), m_recent.begin() + (to - m_recentStart));
}

void LiveUtteranceTranscriber::forgetBefore(int64_t position)
{
    const int64_t drop = std::clamp<int64_t>(position - m_recentStart, 0, int64_t(m_recent.size()));
    m_recent.erase(m_recent.begin(), m_recent.begin() + drop);
    m_recentStart += drop;
}
