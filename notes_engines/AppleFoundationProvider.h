#pragma once

#include <QStringList>

#include <memory>

#include "notes_engines/ChunkExtraction.h"
#include "notes_engines/GeneratedInsights.h"
#include "notes_engines/GeneratedSpeakerMapping.h"
#include "notes_engines/GuidedGeneration.h"
#include "notes_engines/InsightProvider.h"
#include "platform/LanguageModel.h"

// The notes engine on the on-device language model. Nothing leaves the
// computer. Each model request fills in one of the engine's records through
// constrained generation. A short transcript is summarised in one request;
// a longer one is cut into chunks that are extracted one by one and then
// combined (synthesis, with consolidation and a deterministic fallback).
// Speaker names are asked for per chunk; the first name for a label wins.
//
// The operations run on the engine's own worker thread, one model request
// after another; cancelling the future stops the request under way.
class AppleFoundationProvider : public InsightProvider {
public:
    static constexpr int kMaximumTranscriptLength = 80000;
    static constexpr int kCharactersPerMinute = 600;
    static constexpr int kSinglePassLength = 3500;
    static constexpr int kSinglePassResponseTokens = 1500;
    static constexpr int kSpeakerNameResponseTokens = 300;

    // The engine on the given model (the application's shared on-device
    // model, or a stand-in in tests).
    explicit AppleFoundationProvider(std::shared_ptr<LanguageModel> model);

    QFuture<InsightResult<MeetingInsights>> extract(const QString &transcript,
                                                    const std::optional<QString> &userNotes) const override;
    QFuture<InsightResult<SpeakerNameMap>> resolveSpeakerNames(const QString &transcript,
                                                               const QStringList &invitees) const override;

    // The synchronous work behind the two operations, on the caller's thread.
    static InsightResult<MeetingInsights> extractNow(GuidedGeneration &generation, const QString &transcript,
                                                     const std::optional<QString> &userNotes);
    // Empty when the model is unavailable or a single request fails; fails
    // only when cancelled.
    static Expected<SpeakerNameMap, GenerationError> resolveSpeakerNamesNow(GuidedGeneration &generation,
                                                                           const QString &transcript,
                                                                           const QStringList &invitees);

    static Expected<MeetingInsights, GenerationError> extractSinglePass(GuidedGeneration &generation,
                                                                        const QString &transcript,
                                                                        const std::optional<QString> &userNotes);
    static Expected<MeetingInsights, GenerationError> extractMapReduce(GuidedGeneration &generation,
                                                                       const QString &transcript,
                                                                       const std::optional<QString> &userNotes);
    static Expected<SpeakerNameMap, GenerationError> resolveSpeakerNamesInChunk(GuidedGeneration &generation,
                                                                               const QString &text,
                                                                               const QStringList &invitees);

    // Whole lines joined by line feeds, each chunk under kSinglePassLength
    // characters (a single longer line stays whole); the chunks joined by
    // line feeds give back the text.
    static QStringList chunkTranscript(const QString &text);

    // A field-by-field copy; discussion topics and next steps always present.
    static MeetingInsights makeMeetingInsights(const GeneratedInsights &generated);

    // The message of an unavailable model, by reason.
    static QString unavailableMessage(LanguageModelAvailability availability);
    static QString tooLongMessage(qsizetype length);

private:
    std::shared_ptr<LanguageModel> m_model;
};
