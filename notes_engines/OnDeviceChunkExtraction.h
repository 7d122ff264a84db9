#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "notes_engines/ChunkExtraction.h"
#include "notes_engines/GuidedGeneration.h"
#include "notes_engines/ReplyRoom.h"

// The map step of the on-device engine: one extraction per transcript chunk.
// A decoding failure is retried once, then the piece is split in halves down
// to quarters; a piece that still fails, or that the model refuses, becomes a
// placeholder. Every other failure (cancellation included) is passed on.
namespace OnDeviceChunkExtraction {

inline constexpr int kMaximumResponseTokens = ReplyRoom{}.extractionTokens;
// A piece is split only with at least this many characters and 2 lines.
inline constexpr int kSplitMinimumLength = 600;
// Pieces deeper than this (quarters) are not split again.
inline constexpr int kDeepestSplitDepth = 1;

// The instructions asking for at most `mostKeyPoints` key points.
QString instructions(int mostKeyPoints = ReplyRoom{}.mostKeyPoints);
QString prompt(const QString &piece);

// The records of a piece at `depth` (0 for a transcript chunk), in text order.
Expected<QList<ChunkExtraction>, GenerationError> extractChunk(GuidedGeneration &generation, const QString &piece,
                                                               int depth, const ReplyRoom &room = {});
Expected<ChunkExtraction, GenerationError> extractChunkWithRetry(GuidedGeneration &generation, const QString &piece,
                                                                 const ReplyRoom &room = {});
Expected<ChunkExtraction, GenerationError> requestChunkExtraction(GuidedGeneration &generation, const QString &piece);

// The piece itself, or its two halves along line breaks.
QStringList splitChunkInHalf(const QString &piece);

} // namespace OnDeviceChunkExtraction
