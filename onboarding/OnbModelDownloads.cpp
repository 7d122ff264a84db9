/*
 * Starts or restarts a model download and turns a progress fraction into a percent text.
 */
#include "onboarding/OnbModelDownloads.h"

#include <cmath>

#include "speech/ModelDownloadManager.h"

namespace OnbModelDownloads {

void startOrRetry(ModelDownloadManager &downloads, DownloadableModel model)
{
    if (downloads.status(model).kind() == ModelDownloadStatus::Kind::error) {
        downloads.cancel(model);
        downloads.deleteModel(model);
        downloads.setStatus(model, ModelDownloadStatus::notDownloaded());
    }
    downloads.download(model);
}

QString percent(double progress)
{
    // NaN and infinity become 0, because converting them to qint64 would be undefined.
    const double whole = std::isfinite(progress) ? std::trunc(progress * 100) : 0;
    return QStringLiteral("%1%").arg(qint64(whole));
}

} // namespace OnbModelDownloads
