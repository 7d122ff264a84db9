#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "speech/LiveRecognizer.h"
#include "speech/LiveSegment.h"

class SherpaVoiceActivityDetector;

// Turns one stream of 16 kHz mono audio into live segments: the voice-activity
// detector cuts it into utterances; while an utterance grows it is decoded
// again about once a second as a provisional segment, and once it ends (or
// reaches the maximum length) it is decoded a last time as a final one.
// Synchronous and single-threaded: the caller's thread does all decoding.
class LiveUtteranceTranscriber {
public:
    struct Settings {
        int sampleRate = 16000;
        double provisionalInterval = 1.0; // seconds of new speech between provisional decodes
        double maxUtteranceSeconds = 20.0;
    };
    using Emit = std::function<void(const LiveSegment &)>;
    // A failed decode: the engine's reason. No more segments follow it.
    using Fail = std::function<void(const QString &reason)>;

    LiveUtteranceTranscriber(std::unique_ptr<SherpaVoiceActivityDetector> vad, std::shared_ptr<LiveRecognizer> recognizer,
                             Emit emit, Fail fail, Settings settings);
    LiveUtteranceTranscriber(std::unique_ptr<SherpaVoiceActivityDetector> vad, std::shared_ptr<LiveRecognizer> recognizer,
                             Emit emit, Fail fail);
    ~LiveUtteranceTranscriber();

    // The next samples of the stream.
    void feed(const float *samples, size_t count, const CancelCheck &cancelled);
    // `count` samples of the stream were lost: an open utterance ends before
    // the gap, and the stream's clock moves on past it.
    void skip(int64_t count, const CancelCheck &cancelled);
    // End of input: an utterance still open becomes final.
    void finish(const CancelCheck &cancelled);

    // Samples of the stream so far, dropped ones included.
    int64_t position() const { return m_position; }
    bool failed() const { return m_failed; }

private:
    void afterWindow(const CancelCheck &cancelled);
    void takeFinishedSegments(const CancelCheck &cancelled);
    void decode(int64_t start, std::vector<float> samples, bool isFinal, const CancelCheck &cancelled);
    std::vector<float> recent(int64_t from, int64_t to) const;
    void forgetBefore(int64_t position);

    std::unique_ptr<SherpaVoiceActivityDetector> m_vad;
    std::shared_ptr<LiveRecognizer> m_recognizer;
    Emit m_emit;
    Fail m_fail;
    Settings m_settings;

    int64_t m_position = 0;  // stream samples consumed
    int64_t m_vadOrigin = 0; // stream position of the detector's sample 0
    // The stream's latest audio, kept for provisional decodes of the open utterance.
    std::vector<float> m_recent;
    int64_t m_recentStart = 0;
    bool m_open = false;
    int64_t m_openStart = 0;
    int64_t m_lastDecodeAt = 0;
    int64_t m_cutAt = 0; // audio before this was already given as final
    bool m_failed = false;
};
