#pragma once

#include <memory>

#include "model/LLMProvider.h"
#include "notes_engines/InsightProvider.h"
#include "notes_engines/InsightProviderError.h"
#include "platform/Expected.h"

class AppSettings;

// A notes engine together with the choice it was built for, so that a run
// records the engine it really used.
struct BuiltInsightProvider {
    std::shared_ptr<const InsightProvider> engine;
    LLMProvider provider = LLMProvider::appleFoundation;
};

using InsightProviderBuild = Expected<BuiltInsightProvider, InsightProviderError>;

// Builds the notes engine chosen in the settings, anew on every call. A
// chosen cloud engine needs its key, then its model; Ollama needs its model.
// Empty settings count as missing. GUI thread (it reads the settings).
InsightProviderBuild makeInsightProvider(const AppSettings &settings);
