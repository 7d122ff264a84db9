#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Expected.h"
#include "platform/SherpaOnnxApi.h"

// sherpa-onnx's voice-activity detector running the Silero model: mono audio
// goes in, stretches of speech come out once the silence after them is long
// enough. Not thread-safe: one thread feeds and reads it.
class SherpaVoiceActivityDetector
{
public:
    struct Settings
    {
        QString model = defaultModelPath();
        int sampleRate = 16000;
        float threshold = 0.5f;
        float minSilenceSeconds = 0.5f; // a pause this long ends a stretch of speech
        float minSpeechSeconds = 0.25f; // shorter bursts are not speech
        // Past this the detector ends the stretch at the next dip in speech.
        float maxSpeechSeconds = 15.0f;
        int windowSize = 512;
        int numThreads = 1;
        bool debug = false;          // the library prints its settings to stderr
        float bufferSeconds = 60.0f; // audio it keeps for a stretch still open
    };

    struct Segment
    {
        int64_t start = 0; // in samples since the first sample given (or since the last reset)
        std::vector<float> samples;
    };

    // $BREVICANTO_VAD_MODEL, else the Silero model installed with the engines.
    static QString defaultModelPath();

    static Expected<std::unique_ptr<SherpaVoiceActivityDetector>, QString> create(const Settings &settings);
    ~SherpaVoiceActivityDetector();
    SherpaVoiceActivityDetector(const SherpaVoiceActivityDetector &) = delete;
    SherpaVoiceActivityDetector &operator=(const SherpaVoiceActivityDetector &) = delete;

    void acceptWaveform(const float *samples, int count);
    // True while a stretch of speech is open (it began and has not ended yet).
    bool isSpeechDetected() const;
    // The oldest finished stretch of speech, taken out of the detector.
    std::optional<Segment> takeSegment();
    // Where it lies (its start and length in samples), taken out the same
    // way, without a copy of its samples, for callers that only need that.
    struct Extent
    {
        int64_t start = 0;
        size_t count = 0;
    };
    std::optional<Extent> takeSegmentExtent();
    // Ends an open stretch as if silence followed (at the end of the input).
    void flush();
    // Forgets all audio and state; sample counting starts again from 0.
    void reset();

    const Settings &settings() const { return m_settings; }
    // How far before the moment speech is reported the detector puts its start.
    int speechStartLead() const;

private:
    // Hands the oldest finished stretch to `read` and drops it; false when there is none.
    template <typename Read>
    bool popSegment(const Read &read);

    SherpaVoiceActivityDetector(const sherpa::Api *api, const sherpa::VoiceActivityDetector *handle, Settings settings);

    const sherpa::Api *m_api;
    const sherpa::VoiceActivityDetector *m_handle;
    Settings m_settings;
};
