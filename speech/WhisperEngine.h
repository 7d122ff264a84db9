#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "speech/EngineReply.h"
#include "speech/EngineThreads.h"
#include "speech/TranscriptionError.h"

// The Whisper engine as the transcription service sees it. The real one is
// WhisperCppEngine; tests drive the service with scripted engines.

// Decoding options the service passes with every file. Values are fixed by the
// service; the adapter maps each onto the engine's nearest setting.
struct WhisperDecodingOptions {
    bool translate = false;
    std::optional<QString> language;      // none: the adapter's default (English)
    bool detectLanguage = false;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;               // tokens per window
    int topK = 5;
    bool usePrefillPrompt = true;
    bool skipSpecialTokens = true;
    bool withoutTimestamps = false;       // segment timestamps on
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    double windowClipTime = 1.0;
    bool suppressBlank = false;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    bool chunkByVoiceActivity = true;
    bool verbose = false;

    bool operator==(const WhisperDecodingOptions &) const = default;
};

struct WhisperEngineSegment {
    float start = 0; // seconds from the start of the file
    float end = 0;
    QString text;    // may hold special tokens such as <|en|>
};

struct WhisperEngineResult {
    QList<WhisperEngineSegment> segments;
};

class WhisperPipeline {
public:
    virtual ~WhisperPipeline() = default;
    virtual EngineReply<QList<WhisperEngineResult>> transcribe(const QString &audioPath,
                                                                const WhisperDecodingOptions &options,
                                                                const CancelCheck &cancelled) = 0;
    // Audio already in memory: 16 kHz mono samples, times from their start.
    virtual EngineReply<QList<WhisperEngineResult>> transcribeSamples(const std::vector<float> &samples,
                                                                       const WhisperDecodingOptions &options,
                                                                       const CancelCheck &cancelled);
    // A second decoder over the same loaded weights with a decoding state of
    // its own, its runs taking the threads of `work`: it decodes while this
    // one does. Null when the engine decodes one thing at a time; callers
    // then share this pipeline.
    virtual std::shared_ptr<WhisperPipeline> newDecoder(EngineWork /*work*/) { return nullptr; }
    // Makes the decoding state now, which the first decode otherwise does
    // (live speech must not wait for it); the reason when it cannot.
    virtual std::optional<QString> prepareDecoding() { return std::nullopt; }
};

class WhisperEngine {
public:
    virtual ~WhisperEngine() = default;
    // Loads the model variant; a missing or damaged model file is a failure.
    virtual EngineReply<std::shared_ptr<WhisperPipeline>> createPipeline(const QString &modelName,
                                                                          const CancelCheck &cancelled) = 0;
};
