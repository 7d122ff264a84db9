#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <array>

// The on-device models the program can fetch, in the order in which they are
// created, checked and listed.
enum class DownloadableModel { whisper, parakeet, diarization, languageModel };

// Everything fixed that is said about a model, from one table.
struct DownloadableModelFacts {
    QStringView identifier;
    QStringView displayName;
    // What a download row shows: its title, and the kind and size under it.
    QStringView title;
    QStringView kind;
    QStringView size;
};

namespace DownloadableModels {

inline constexpr std::array<DownloadableModel, 4> all = {DownloadableModel::whisper, DownloadableModel::parakeet,
                                                          DownloadableModel::diarization,
                                                          DownloadableModel::languageModel};

const DownloadableModelFacts &facts(DownloadableModel model);
// Name used in log lines and on screen.
QString displayName(DownloadableModel model);
// Stable identifier for lists and settings ("whisper", "parakeet", "diarization", "languageModel").
QString identifier(DownloadableModel model);

} // namespace DownloadableModels

Q_DECLARE_METATYPE(DownloadableModel)
