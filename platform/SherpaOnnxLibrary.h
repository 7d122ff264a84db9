#pragma once

#include <QString>

#include "platform/SherpaOnnxApi.h"

// Loads sherpa-onnx's C library (and its ONNX Runtime) on first use. The
// application runs without it: speaker identification and the ONNX Parakeet
// engine are then unavailable and `unavailableReason` says why.
class SherpaOnnxLibrary
{
public:
    // The loaded library, or null; thread-safe, loads once per process.
    static const sherpa::Api *api();
    static QString unavailableReason();
    // Folder searched first: $BREVICANTO_SHERPA_DIR, else the one set up at build time.
    static QString searchFolder();
    // The offline recogniser's settings for a Parakeet TDT transducer (NeMo's
    // layout, 128 mel bands at 16 kHz, greedy search) on `threads` threads.
    // The paths are borrowed: they must outlive the making of the recogniser.
    static sherpa::PaddedOfflineRecognizerConfig parakeetConfig(const char *encoder, const char *decoder,
                                                                const char *joiner, const char *tokens, int threads);
};
