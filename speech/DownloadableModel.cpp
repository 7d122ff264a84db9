#include "speech/DownloadableModel.h"

#include <algorithm>
#include <iterator>

namespace {

struct Row {
    DownloadableModel model;
    DownloadableModelFacts facts;
};

// The sizes are the files each model fetches, in decimal megabytes (the
// README states the same; a test holds the two together).
constexpr Row kRows[] = {
    {DownloadableModel::whisper,
     {u"whisper", u"Whisper Large V3 Turbo", u"Whisper Large V3 Turbo",
      u"Batch transcription \u00b7 CPU", u"~574 MB"}},
    {DownloadableModel::parakeet,
     {u"parakeet", u"Parakeet V3 (TDT 0.6B)", u"Parakeet V3 (TDT 0.6B)",
      u"Batch transcription \u00b7 CPU", u"~670 MB"}},
    {DownloadableModel::diarization,
     {u"diarization", u"Speaker identification (pyannote v4)", u"Speaker identification (pyannote)",
      u"Speaker identification", u"~35 MB"}},
    {DownloadableModel::languageModel,
     {u"languageModel", u"On-device notes model (Phi-3.5 mini)", u"Phi-3.5 Mini Instruct",
      u"Meeting notes \u00b7 llama.cpp on the CPU", u"~2.4 GB"}},
};

// A row per model, in the order of the enumeration, so that a model is its row's index.
static_assert(std::size(kRows) == DownloadableModels::all.size());
static_assert(std::ranges::equal(kRows, DownloadableModels::all, {}, &Row::model));

} // namespace

namespace DownloadableModels {

const DownloadableModelFacts &facts(DownloadableModel model)
{
    return kRows[std::size_t(model)].facts;
}

QString displayName(DownloadableModel model)
{
    return facts(model).displayName.toString();
}

QString identifier(DownloadableModel model)
{
    return facts(model).identifier.toString();
}

} // namespace DownloadableModels
