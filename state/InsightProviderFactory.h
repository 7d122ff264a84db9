#pragma once

#include <QFuture>

#include <functional>
#include <memory>
#include <optional>

#include "model/LLMProvider.h"
#include "notes_engines/InsightProvider.h"
#include "notes_engines/InsightProvider.h"
#include "notes_engines/InsightProviderError.h"
#include "notes_engines/LLMModelInfo.h"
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

using ModelListResult = InsightResult<QList<LLMModelInfo>>;
// A cloud engine's list of models, asked for with `apiKey`.
using ModelListFetch = std::function<QFuture<ModelListResult>(LLMProvider provider, const QString &apiKey)>;

// The list a chosen cloud engine would pick its model from, when the build
// failed because no model is chosen though a key is there: only a list that
// answered leaves "pick one" the thing to do. Nothing for any other failure.
std::optional<QFuture<ModelListResult>> modelListBehind(const InsightProviderError &failure, const AppSettings &settings,
                                                        const ModelListFetch &fetch);
// The real list, from the service's public address.
QFuture<ModelListResult> fetchCloudModelList(LLMProvider provider, const QString &apiKey);
// What the meeting says of `missingModel` once its list was asked for: that
// the list could not be fetched and why, or (the list came) the missing model.
QString missingModelText(const InsightProviderError &missingModel, const std::optional<ModelListResult> &list);
