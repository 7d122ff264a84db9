#pragma once

#include <QMetaType>
#include <QString>

#include <array>

// The on-device models the program can fetch, in the order in which they are
// created, checked and listed.
enum class DownloadableModel { whisper, parakeet, diarization, languageModel };

namespace DownloadableModels {

inline constexpr std::array<DownloadableModel, 4> all = {DownloadableModel::whisper, DownloadableModel::parakeet,
                                                          DownloadableModel::diarization,
                                                          DownloadableModel::languageModel};

// Name used in log lines and on screen.
QString displayName(DownloadableModel model);
// Stable identifier for lists and settings ("whisper", "parakeet", "diarization", "languageModel").
QString identifier(DownloadableModel model);

} // namespace DownloadableModels

Q_DECLARE_METATYPE(DownloadableModel)
