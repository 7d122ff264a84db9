/*
 * Numbers each run from one counter and keeps, per meeting, a claim for every stage that names the
 * run which entered it last; a run owns a stage only while its number still matches.
 */
#include "state/PipelineRuns.h"

#include <algorithm>

PipelineRun PipelineRuns::begin(const QUuid &meetingId, bool skipNotes)
{
    // Numbers start at 1, so the generation 0 of a claim that was never entered matches no run
    // begun here.
    return PipelineRun{meetingId, ++m_lastGeneration, skipNotes};
}

void PipelineRuns::enter(PipelineRun &run, PipelineStage stage)
{
    Claim &claim = m_claims[run.meetingId][size_t(stage)];
    // Must be read before the claim is replaced below: if run 1 wants notes and still waits here,
    // run 2 begun with skipNotes gets it set to false, and its own claim then asks for notes.
    if (claim.outstanding && claim.generation != run.generation && claim.wantsNotes)
        run.skipNotes = false;
    claim = Claim{run.generation, !run.skipNotes, true};
}

bool PipelineRuns::owns(const PipelineRun &run, PipelineStage stage) const
{
    const auto it = m_claims.constFind(run.meetingId);
    return it != m_claims.cend() && (*it)[size_t(stage)].generation == run.generation;
}

void PipelineRuns::leave(const PipelineRun &run, PipelineStage stage)
{
    auto it = m_claims.find(run.meetingId);
    // An older run leaving late must not clear the newer run's mark, or busy() would report the
    // meeting idle too early.
    if (it != m_claims.end() && (*it)[size_t(stage)].generation == run.generation)
        (*it)[size_t(stage)].outstanding = false;
}

bool PipelineRuns::busy(const QUuid &meetingId) const
{
    const auto it = m_claims.constFind(meetingId);
    return it != m_claims.cend() && std::any_of(it->cbegin(), it->cend(), [](const Claim &c) { return c.outstanding; });
}
