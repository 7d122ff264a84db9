#pragma once

#include <QHash>
#include <QUuid>

#include <array>

// The steps of a meeting's processing run, in their order.
enum class PipelineStage { transcription, diarization, speakerNames, insights };

// One run of the pipeline for one meeting. `skipNotes` runs stop before
// insight generation.
struct PipelineRun {
    QUuid meetingId;
    quint64 generation = 0;
    bool skipNotes = false;
};

// Which run owns each step of each meeting, so that two runs for one meeting
// never overwrite each other: the run that entered a step last owns it, and
// the results of an older run at that step are dropped (that run ends
// there). A run that cuts off an older run waiting at a step takes over the
// older run's request for notes, so a rerun never loses the notes a first
// run was still going to make. GUI thread only.
class PipelineRuns
{
public:
    PipelineRun begin(const QUuid &meetingId, bool skipNotes);

    // The run takes over the step; called when the step starts.
    void enter(PipelineRun &run, PipelineStage stage);
    // Whether no newer run has entered the step since this run did.
    bool owns(const PipelineRun &run, PipelineStage stage) const;
    // The run's result for the step has arrived (or the step ended at once).
    void leave(const PipelineRun &run, PipelineStage stage);
    // Whether a step of the meeting waits for its result.
    bool busy(const QUuid &meetingId) const;

private:
    struct Claim {
        quint64 generation = 0;
        bool wantsNotes = false;
        bool outstanding = false;
    };
    using Claims = std::array<Claim, 4>;

    quint64 m_lastGeneration = 0;
    QHash<QUuid, Claims> m_claims;
};
