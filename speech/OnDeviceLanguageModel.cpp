/*
 * Gives the application one llama.cpp model and judges from the disk whether it can be used. The
 * model gets readiness as a callback.
 */
#include "speech/OnDeviceLanguageModel.h"

#include <QFileInfo>

#include "platform/LlamaLanguageModel.h"
#include "speech/DownloadMarker.h"
#include "speech/EngineThreads.h"
#include "speech/ModelLocations.h"

namespace OnDeviceLanguageModel {

std::shared_ptr<LanguageModel> shared()
{
    // Built once even when several threads ask first; path and thread count are fixed at that
    // moment.
    static const std::shared_ptr<LanguageModel> model = std::make_shared<LlamaLanguageModel>(LlamaLanguageModel::Options{
        .modelPath = ModelLocations::languageModelPath(),
        .threads = engineThreadCount(),
        .readiness = &readiness,
    });
    return model;
}

LanguageModelAvailability::Status readiness()
{
    using Status = LanguageModelAvailability::Status;
    if (ModelLocations::isModelPresent(DownloadableModel::languageModel))
        return Status::available;
    const QString path = ModelLocations::languageModelPath();
    // The completeness test has failed by now, so even a file at the final path counts as not
    // ready.
    if (QFileInfo::exists(DownloadMarker::partialPath(path)) || QFileInfo::exists(path))
        return Status::modelNotReady;
    return Status::notEnabled;
}

} // namespace OnDeviceLanguageModel
