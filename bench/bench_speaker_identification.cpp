// Speaker identification of a 1-hour two-track meeting with turns (speech
// about half the time on each track), as the pipeline runs it after
// transcription, on full-size random-weight models of the published
// architectures (pyannote segmentation 3.0 and CAM++; the speed does not
// depend on the weights' values): loading the models, diarizing the
// system-audio track and attributing the transcript's segments to stored
// voices, each step's wall and CPU time (all threads). Then the engine pass
// alone on five minutes of the same track at 1 to 8 engine threads: ONNX
// Runtime's pool spin-waits between operators, so more threads cost CPU
// that a loaded machine takes out of the wall time.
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
    std::printf("speaker identification of a 1-hour two-track meeting (%.0f%% voiced per track, %d engine thread(s), "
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

void BM_DiarizationThreads(benchmark::State &state)
{
    constexpr double kSeconds = 300.0;
    const int threads = int(state.range(0));
    const QString track = benchCacheFile(QStringLiteral("five-minute-turns-system-16k.wav"));
    if (!QFileInfo::exists(track)) {
        const SpeechTurns turns = speechTurns(HourMeeting::kRate, kSeconds, 1.0);
        if (turns.second.empty() || !TestAudioFiles::writeWav(track, turns.second, HourMeeting::kRate)) {
            state.SkipWithError("could not write the five-minute track");
            return;
        }
    }
    QString why;
    SpeakerIdentificationRig rig;
    if (!rig.prepare(&why, threads)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    StepCost cost;
    for (auto _ : state) {
        if (const DiarizationService::Outcome outcome = rig.diarize(track, &cost); !outcome) {
            state.SkipWithError(qPrintable(outcome.error()));
            return;
        }
    }
    std::printf("diarizing 5 minutes of the system track on %d engine thread(s): %.1f s wall, %.1f s CPU "
                "(%.0f%% of one core)\n",
                threads, cost.wallSeconds, cost.cpuSeconds, 100.0 * cost.cpuSeconds / cost.wallSeconds);
    state.counters["wall_s"] = cost.wallSeconds;
    state.counters["cpu_s"] = cost.cpuSeconds;
}

} // namespace

BENCHMARK(BM_SpeakerIdentificationHourMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DiarizationThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv) { return runCoreBenchmarks(argc, argv); }
