#pragma once

#include <QString>

// Where one step of a meeting's processing stands, as the strip shows it.
enum class PipelineStepState { waiting, active, done, skipped };

// One chip of the processing strip: transcription, speakers or notes.
struct PipelineStep {
    QString id;          // "transcribe", "speakers", "notes"
    QString label;       // shown when the step is not running
    QString activeLabel; // shown while it runs
    PipelineStepState state = PipelineStepState::waiting;

    QString text() const { return state == PipelineStepState::active ? activeLabel : label; }
    bool operator==(const PipelineStep &) const = default;
};
