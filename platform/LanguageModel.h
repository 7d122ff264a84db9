#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

#include "platform/Expected.h"
#include "platform/GenerationError.h"
#include "platform/GenerationSchema.h"

// Whether the on-device language model can answer now, and if not, why.
struct LanguageModelAvailability {
    enum class Status {
        available,
        // The computer cannot run it: no AVX2, or less than 8 GiB of memory.
        deviceNotEligible,
        // The user has not set the model up (never asked for its download).
        notEnabled,
        // Its download is under way or was cut off.
        modelNotReady,
        // Anything else (for example a model file that cannot be read).
        unavailable,
    };

    Status status = Status::unavailable;
    bool isAvailable() const { return status == Status::available; }
    bool operator==(const LanguageModelAvailability &) const = default;
};

// One stateless request: a fresh session with these instructions and no
// tools, answering `prompt` by filling in a record of `schema`. The schema
// constrains the output and is never added to the prompt text.
struct LanguageModelRequest {
    QString instructions;
    QString prompt;
    GenerationSchema schema;
    int maximumResponseTokens = 0;
};

using LanguageModelReply = Expected<QJsonObject, GenerationError>;

// The on-device language model. Decoding is greedy. respond() blocks and
// must never run on the GUI thread; `isCancelled` is polled while it works,
// and a cancelled request ends with GenerationError::cancelled().
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    virtual LanguageModelAvailability availability() const = 0;
    virtual LanguageModelReply respond(const LanguageModelRequest &request, const std::function<bool()> &isCancelled) = 0;
    // The operation that sent the last requests is over: memory kept to
    // speed up requests that share their start may be freed.
    virtual void releaseSharedPrefix() {}
};
