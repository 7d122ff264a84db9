#pragma once

#include <QString>

#include "speech/DownloadableModel.h"

// What a download row says about a model: the fixed texts of its row in
// speech/DownloadableModel (not measured), and its progress.
namespace ModelDownloadTexts {

QString title(DownloadableModel model);
QString kind(DownloadableModel model);
QString size(DownloadableModel model);
// The kind, " · ", the size.
QString subtitle(DownloadableModel model);
// "Preparing..." at 0 or less, else the whole percent, truncated: "45%".
QString progressText(double progress);

inline const QString kRedownloadTip =
    QStringLiteral("Re-download this model \u2014 fixes a corrupt or incomplete download.");

} // namespace ModelDownloadTexts
