#include "design/ModelDownloadTexts.h"

#include <cmath>

namespace ModelDownloadTexts {

QString title(DownloadableModel model)
{
    switch (model) {
    case DownloadableModel::whisper:
        return QStringLiteral("Whisper Large V3 Turbo");
    case DownloadableModel::parakeet:
        return QStringLiteral("Parakeet V3 (TDT 0.6B)");
    case DownloadableModel::diarization:
        return QStringLiteral("Speaker identification (pyannote)");
    case DownloadableModel::languageModel:
        return QStringLiteral("Phi-3.5 Mini Instruct");
    }
    return {};
}

QString kind(DownloadableModel model)
{
    switch (model) {
    case DownloadableModel::whisper:
        return QStringLiteral("Batch transcription \u00b7 CPU");
    case DownloadableModel::parakeet:
        return QStringLiteral("Batch transcription \u00b7 CPU");
    case DownloadableModel::diarization:
        return QStringLiteral("Speaker identification");
    case DownloadableModel::languageModel:
        return QStringLiteral("Meeting notes \u00b7 llama.cpp on the CPU");
    }
    return {};
}

QString size(DownloadableModel model)
{
    switch (model) {
    case DownloadableModel::whisper:
        return QStringLiteral("~547 MB");
    case DownloadableModel::parakeet:
        return QStringLiteral("~600 MB");
    case DownloadableModel::diarization:
        return QStringLiteral("~100 MB");
    case DownloadableModel::languageModel:
        return QStringLiteral("~2.4 GB");
    }
    return {};
}

QString subtitle(DownloadableModel model)
{
    return kind(model) + QStringLiteral(" \u00b7 ") + size(model);
}

QString progressText(double progress)
{
    if (!(progress > 0))
        return QStringLiteral("Preparing...");
    return QString::number(qint64(std::trunc(progress * 100))) + QLatin1Char('%');
}

} // namespace ModelDownloadTexts
