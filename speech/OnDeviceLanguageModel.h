#pragma once

#include <memory>

#include "platform/LanguageModel.h"

// The application's on-device language model: the downloaded instruct model
// on llama.cpp. The on-device notes engine is built on it:
//     AppleFoundationProvider(OnDeviceLanguageModel::shared())
namespace OnDeviceLanguageModel {

// One instance for the whole application, created on first use; the model
// file is loaded on its first request and stays loaded.
std::shared_ptr<LanguageModel> shared();

// From the disk: available once the download is complete, modelNotReady
// while a download is under way (or was cut off), notEnabled before anyone
// asked for it.
LanguageModelAvailability::Status readiness();

} // namespace OnDeviceLanguageModel
