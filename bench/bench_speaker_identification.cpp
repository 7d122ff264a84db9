// Speaker identification of a 1-hour two-track meeting with turns (speech
// about half the time on each track), as the pipeline runs it after
// transcription, on full-size random-weight models of the published
// architectures (pyannote segmentation 3.0 and CAM++; the speed does not
// depend on the weights' values): loading the models, diarizing the
// system-audio track and attributing the transcript's segments to stored
// voices, each step's wall and CPU time (all threads).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchCoreMain.h"
#include "bench/BenchSpeakerIdentification.h"

namespace {

void report(const char *step, const StepCost &cost)
{
    std::printf("  %-34s %8.1f s wall %8.1f s CPU\n", step, cost.wallSeconds, cost.cpuSeconds);
}

void BM_SpeakerIdentificationHourMeeting(benchmark::State &state)
{
    QString why;
    const std::optional<HourMeeting> meeting = hourMeetingWithTurns(&why);
    if (!meeting) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    SpeakerIdentificationRig rig;
    if (!rig.prepare(&why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const QList<TranscriptSegment> transcript = turnTranscript(*meeting);
    SpeakerIdentificationRig::Run run;
    for (auto _ : state) {
        run = rig.run(*meeting, transcript);
        if (!run.error.isEmpty()) {
            state.SkipWithError(qPrintable(run.error));
            return;
        }
    }
    const double total = run.diarize.wallSeconds + run.attribute.wallSeconds;
    std::printf("speaker identification of a 1-hour two-track meeting (%.0f%% voiced per track, %d engine threads, "
                "models %.1f MiB):\n",
                100.0 * meeting->voicedShare, DiarizationService::kEngineThreads, rig.modelsMiB());
    report("loading the models (once)", rig.loading);
    report("diarizing the system track", run.diarize);
    report("  of which reading the audio", run.readAudio);
    report("attributing the transcript", run.attribute);
    std::printf("  %lld transcript segments, %lld diarized segments, %lld voices, %lld speakers; "
                "total %.1f s (%.1fx real time)\n",
                qlonglong(transcript.size()), qlonglong(run.diarizedSegments), qlonglong(run.voices),
                qlonglong(run.speakers), total, HourMeeting::kSeconds / total);
    state.counters["load_s"] = rig.loading.wallSeconds;
    state.counters["diarize_s"] = run.diarize.wallSeconds;
    state.counters["diarize_cpu_s"] = run.diarize.cpuSeconds;
    state.counters["attribute_s"] = run.attribute.wallSeconds;
    state.counters["stage_s"] = total;
    state.counters["voices"] = double(run.voices);
}

} // namespace

BENCHMARK(BM_SpeakerIdentificationHourMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv) { return runCoreBenchmarks(argc, argv); }
