/*
 * Builds commands that forward to the shared pipeline; the lookup sits inside the lambdas, so
 * building the set does not touch the pipeline.
 */
#include "detail/MeetingCommands.h"

MeetingCommands MeetingCommands::pipeline()
{
    return {
        .generateNotes = [](const QUuid &id) { MeetingPipeline::shared().generateNotes(id); },
        .retryTranscription = [](const QUuid &id) { MeetingPipeline::shared().retryTranscription(id); },
        .adjustSpeakerCount = [](const QUuid &id, SpeakerCountAdjustment adjustment) {
            MeetingPipeline::shared().adjustSpeakerCount(id, adjustment);
        },
    };
}
