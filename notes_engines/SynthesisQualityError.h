#pragma once

#include <QString>

#include <variant>

#include "platform/GenerationError.h"

// A synthesized text that is too long or echoes the prompt's markup. It
// never reaches the user: the reason goes only to log lines.
struct SynthesisQualityError {
    QString reason;
    bool operator==(const SynthesisQualityError &) const = default;
};

// Why a synthesis attempt gave no notes.
using SynthesisFailure = std::variant<GenerationError, SynthesisQualityError>;
