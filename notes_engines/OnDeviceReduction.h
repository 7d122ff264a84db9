#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "model/MeetingInsights.h"
#include "notes_engines/ChunkExtraction.h"
#include "notes_engines/GuidedGeneration.h"
#include "notes_engines/ReplyRoom.h"

// The reduce step of the on-device engine: synthesis; after a context
// overflow, one pass of pairwise consolidation and one more synthesis; and
// notes built without the model whenever synthesis fails in a way the step
// absorbs. Cancellation is never absorbed: it always reaches the caller.
namespace OnDeviceReduction {

inline constexpr int kConsolidationResponseTokens = ReplyRoom{}.consolidationTokens;

const QString &consolidationInstructions();

Expected<MeetingInsights, GenerationError> synthesizeOrFallback(GuidedGeneration &generation,
                                                                const QList<ChunkExtraction> &extractions,
                                                                const std::optional<QString> &userNotes,
                                                                const ReplyRoom &room = {});

// Merges neighbours pairwise; a pair that cannot be merged stays as two.
// Fails only when the operation is cancelled.
Expected<QList<ChunkExtraction>, GenerationError> consolidatePairs(GuidedGeneration &generation,
                                                                   const QList<ChunkExtraction> &extractions,
                                                                   int replyTokens = kConsolidationResponseTokens);

// The notes made from the extractions alone: summaries joined, points grouped
// by type, action items as next steps, the user's notes first.
MeetingInsights buildFallbackInsights(const QList<ChunkExtraction> &extractions,
                                      const std::optional<QString> &userNotes);

} // namespace OnDeviceReduction
