#pragma once

#include <QUuid>

#include <functional>

#include "state/MeetingPipeline.h"

// What the detail screen's menus, banners and transcript pane start in the
// processing pipeline for a meeting. The application's commands go to the
// shared pipeline; tests hand in their own.
struct MeetingCommands {
    using Command = std::function<void(const QUuid &meetingId)>;

    // Names generic speakers, then writes the notes.
    Command generateNotes;
    // Transcribes and identifies speakers again; the notes stay.
    Command retryTranscription;
    // Identifies speakers again, asking for more or fewer of them.
    std::function<void(const QUuid &meetingId, SpeakerCountAdjustment adjustment)> adjustSpeakerCount;

    // All on MeetingPipeline::shared(), looked up when first used.
    static MeetingCommands pipeline();
};
