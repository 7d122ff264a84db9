#pragma once

#include <QString>

#include "speech/DownloadableModel.h"

class ModelDownloadManager;

// What the onboarding's model cards share about a download.
namespace OnbModelDownloads {

// Starts the model's download; after a failure, first clears the failed
// attempt (cancels it, removes its partial files, marks the model as not
// downloaded), so the retry starts from nothing.
void startOrRetry(ModelDownloadManager &downloads, DownloadableModel model);

// The figure beside a progress bar: whole percent, truncated ("42%" for 0.427).
QString percent(double progress);

} // namespace OnbModelDownloads
