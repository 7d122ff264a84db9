#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "speech/EngineReply.h"
#include "speech/TranscriptionError.h"

// The Parakeet engine as the transcription service sees it. The real one is
// ParakeetCppEngine; tests drive the service with scripted engines.

struct ParakeetTokenTiming {
    QString token;      // carries its own leading space
    double startTime = 0; // seconds from the start of the file
    double endTime = 0;
};

struct ParakeetResult {
    QString text;
    double duration = 0; // seconds of audio
    std::optional<QList<ParakeetTokenTiming>> tokenTimings;
};

class ParakeetRecognizer {
public:
    virtual ~ParakeetRecognizer() = default;
    // Each file is decoded with a fresh decoder state.
    virtual EngineReply<ParakeetResult> transcribe(const QString &audioPath, const CancelCheck &cancelled) = 0;
    // Audio already in memory: 16 kHz mono samples, times from their start.
    virtual EngineReply<ParakeetResult> transcribeSamples(const std::vector<float> &samples,
                                                          const CancelCheck &cancelled);
};

class ParakeetEngine {
public:
    virtual ~ParakeetEngine() = default;
    // Finds the version-3 model, loads it and initialises a recogniser.
    virtual EngineReply<std::shared_ptr<ParakeetRecognizer>> loadRecognizer(const CancelCheck &cancelled) = 0;
};
