#pragma once

#include <QString>

#include <optional>

#include "model/Meeting.h"

// What the notes pane shows above the editor for a meeting, worked out from
// the meeting and whether it is being recorded.
struct NotesPaneStatus {
    bool systemAudioBanner = false;
    bool deviceChangeBanner = false;
    // Why part of the transcript is missing: the note a finished
    // transcription keeps when it left a track out.
    std::optional<QString> leftOutTrack;
    std::optional<QString> cloudProviderName;
    bool insightsBanner = false;
    bool emptyHint = false;
    bool autoSavedRow = false;
    bool pipelineStrip = false;

    static NotesPaneStatus of(const Meeting &meeting, bool isLiveMeeting, bool hasSystemAudioError);

    // Processing still runs, or has yet to start.
    static bool showsPipelineStrip(const Meeting &meeting);
    // Notes generation failed or was skipped and said why.
    static bool showsInsightsBanner(const Meeting &meeting);
    static bool showsEmptyHint(const Meeting &meeting, bool isLiveMeeting);
    // "OpenAI" or "Anthropic" for notes written by a cloud engine.
    static std::optional<QString> cloudProviderNameOf(const Meeting &meeting);

    bool operator==(const NotesPaneStatus &) const = default;
};
