#include "speech/DownloadableModel.h"

namespace DownloadableModels {

QString displayName(DownloadableModel model)
{
    switch (model) {
    case DownloadableModel::whisper:
        return QStringLiteral("Whisper Large V3 Turbo");
    case DownloadableModel::parakeet:
        return QStringLiteral("Parakeet V3 (TDT 0.6B)");
    case DownloadableModel::diarization:
        return QStringLiteral("Speaker identification (pyannote v4)");
    case DownloadableModel::languageModel:
        return QStringLiteral("On-device notes model (Phi-3.5 mini)");
    }
    return {};
}

QString identifier(DownloadableModel model)
{
    switch (model) {
    case DownloadableModel::whisper:
        return QStringLiteral("whisper");
    case DownloadableModel::parakeet:
        return QStringLiteral("parakeet");
    case DownloadableModel::diarization:
        return QStringLiteral("diarization");
    case DownloadableModel::languageModel:
        return QStringLiteral("languageModel");
    }
    return {};
}

} // namespace DownloadableModels
