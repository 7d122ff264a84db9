#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "speech/EngineReply.h"
#include "speech/EngineThreads.h"
#include "speech/TranscriptionError.h"

// The Parakeet engine as the transcription service sees it. The real one is
// ParakeetSherpaEngine; tests drive the service with scripted engines.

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
    // Files are decoded one after another in this recogniser's decoder state.
    virtual EngineReply<ParakeetResult> transcribe(const QString &audioPath, const CancelCheck &cancelled) = 0;
    // Audio already in memory: 16 kHz mono samples, times from their start.
    virtual EngineReply<ParakeetResult> transcribeSamples(const std::vector<float> &samples,
                                                          const CancelCheck &cancelled);
    // A second recogniser over the same loaded weights with a decoder state
    // of its own, its runs made for `work` (their threads or the length of
    // the pieces they encode): it decodes while this one does. Null when the
    // engine decodes one thing at a time; callers then share this recogniser.
    virtual std::shared_ptr<ParakeetRecognizer> newDecoder(EngineWork /*work*/) { return nullptr; }
    // Gets live decoding ready: makes the decoder state now, which the first
    // decode otherwise does (live speech must not wait for it), and gives back
    // what longer decodes kept where the engine can; the reason when it cannot.
    virtual std::optional<QString> prepareDecoding() { return std::nullopt; }
    // Live decoding got ready with prepareDecoding has ended (its recording
    // stopped): batch runs may take every core again.
    virtual void endDecoding() {}
};

class ParakeetEngine {
public:
    virtual ~ParakeetEngine() = default;
    // Finds the version-3 model, loads it and initialises a recogniser.
    virtual EngineReply<std::shared_ptr<ParakeetRecognizer>> loadRecognizer(const CancelCheck &cancelled) = 0;
};
