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
};
