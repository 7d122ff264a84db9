#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "speech/EngineReply.h"
#include "speech/TranscriptionError.h"

class BatchTranscriptionService;

// What the live transcript asks of a speech engine: the words of one stretch
// of 16 kHz mono speech. Called on the live transcriber's worker thread only.
class LiveRecognizer {
public:
    virtual ~LiveRecognizer() = default;
    // Loads what decoding needs; the user-facing reason when it cannot.
    virtual std::optional<QString> prepare(const CancelCheck &cancelled) = 0;
    virtual EngineReply<QString> recognize(const std::vector<float> &samples, const CancelCheck &cancelled) = 0;
    // The live transcript that called `prepare` was stopped, or ended
    // (called once for each call of `prepare`): the engine may give its
    // threads back to batch work. A stopped transcript may still decode what
    // it was handed before the stop, on its small share, after this.
    virtual void release() {}

    // The batch engine (Parakeet or Whisper) decoding each utterance as a
    // whole; shares that service's loaded model.
    static std::shared_ptr<LiveRecognizer> fromBatchService(std::shared_ptr<BatchTranscriptionService> service);
};
