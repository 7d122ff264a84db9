// The time from a stopped recording to its saved notes, on the real engines
// with the end-to-end test's tiny models (whisper.cpp random weights, tiny
// speaker models) and a notes server on 127.0.0.1 that answers at once, and
// each step's share of it. With tiny models the engines' own compute is
// small: what shows is the pipeline's cost around them (model loads, audio
// decoding, file writes, thread hops). Full-size engine speed is in
// bench_transcription.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>

#include "support/PipelineRig.h"

namespace {

void BM_StopToSavedNotes(benchmark::State &state)
{
    PipelineRig rig;
    if (const QString why = rig.prepareModels(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const Meeting meeting = rig.recordedMeeting();
    rig.open({meeting});
    // The first run loads the models; it is not measured.
    if (!rig.processAndWait(meeting.id)) {
        state.SkipWithError("the first run did not finish");
        return;
    }

    double transcription = 0, diarization = 0, names = 0, insights = 0, total = 0;
    for (auto _ : state) {
        if (!rig.processAndWait(meeting.id)) {
            state.SkipWithError("a run did not finish");
            return;
        }
        const PipelineRig::StepTimes &t = rig.times();
        transcription += double(t.transcribed);
        diarization += double(t.diarized - t.transcribed);
        names += double(t.named - t.diarized);
        insights += double(t.saved - t.named);
        total += double(t.saved);
    }
    const std::optional<Meeting> done = rig.state().meeting(meeting.id);
    if (!done || done->insightsStatus != InsightsStatus::done) {
        state.SkipWithError("the notes were not saved");
        return;
    }
    const double runs = double(state.iterations());
    state.counters["stop_to_notes_ms"] = total / runs;
    state.counters["transcription_%"] = 100.0 * transcription / total;
    state.counters["diarization_%"] = 100.0 * diarization / total;
    state.counters["speaker_names_%"] = 100.0 * names / total;
    state.counters["insights_%"] = 100.0 * insights / total;
    std::printf("stop to saved notes: %.1f ms  (transcription %.0f%%, diarization and attribution %.0f%%, "
                "speaker names %.0f%%, insights and notes %.0f%%)\n",
                total / runs, 100.0 * transcription / total, 100.0 * diarization / total, 100.0 * names / total,
                100.0 * insights / total);
}

} // namespace

BENCHMARK(BM_StopToSavedNotes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BREVICANTO_TEST_DATA"))
        qputenv("BREVICANTO_TEST_DATA", BREVICANTO_BENCH_TEST_DATA);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
