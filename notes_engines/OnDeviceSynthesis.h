#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "model/MeetingInsights.h"
#include "notes_engines/ChunkExtraction.h"
#include "notes_engines/GeneratedInsights.h"
#include "notes_engines/GuidedGeneration.h"
#include "notes_engines/ReplyRoom.h"
#include "notes_engines/SynthesisQualityError.h"

// The synthesis of the on-device engine's reduce step: the extractions of
// all chunks (and the user's notes) become the meeting's notes in one
// request, whose texts are checked for length and leaked markup; a decoding
// or quality failure gets one more attempt.
namespace OnDeviceSynthesis {

inline constexpr int kMaximumResponseTokens = ReplyRoom{}.synthesisTokens;
inline constexpr int kSummaryLimit = 1200;
inline constexpr int kPointLimit = 600;
inline constexpr int kSubPointLimit = 350;

const QString &instructions();
// The compact text of the extractions; placeholders are left out and counted in a closing note.
QString renderExtractions(const QList<ChunkExtraction> &extractions);
QString prompt(const QList<ChunkExtraction> &extractions, const std::optional<QString> &userNotes);

std::optional<SynthesisQualityError> checkTextField(const QString &text, int limit, const QString &label);
std::optional<SynthesisQualityError> checkSynthesisQuality(const QString &summary,
                                                           const QList<GeneratedTopic> &discussionTopics);

Expected<MeetingInsights, SynthesisFailure> synthesizeOnce(GuidedGeneration &generation,
                                                           const QList<ChunkExtraction> &extractions,
                                                           const std::optional<QString> &userNotes,
                                                           int replyTokens = kMaximumResponseTokens);
Expected<MeetingInsights, SynthesisFailure> synthesizeWithRetry(GuidedGeneration &generation,
                                                                const QList<ChunkExtraction> &extractions,
                                                                const std::optional<QString> &userNotes,
                                                                int replyTokens = kMaximumResponseTokens);

} // namespace OnDeviceSynthesis
