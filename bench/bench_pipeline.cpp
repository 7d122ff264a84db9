// The time from a stopped recording to its saved notes, on the real engines
// with the end-to-end test's tiny models (whisper.cpp random weights, tiny
// speaker models) and a notes server on 127.0.0.1 that answers at once, and
// each step's share of it. With tiny models the engines' own compute is
// small: what shows is the pipeline's cost around them (model loads, audio
// decoding, file writes, thread hops). Full-size engine speed is in
// bench_transcription.
//
// Then the same for a one-hour meeting on full-size models, stage by stage
// (BM_HourStopToNotesByStage); BREVICANTO_BENCH_MEETING_MINUTES shortens it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>

#include "BenchHourMeeting.h"
#include "BenchModels.h"
#include "BenchNotes.h"
#include "BenchSpeakerIdentification.h"
#include "speech/EngineThreads.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/ParakeetTranscriptionService.h"
#include "support/LlamaTestModels.h"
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

BENCHMARK(BM_StopToSavedNotes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Stop to notes of a one-hour two-track meeting with turns (each track voiced
// about half the time), stage by stage on full-size random-weight models:
// Parakeet (ONNX, int8) on both tracks, speaker identification (segmentation
// and embedding models at their published sizes) on the system track and the
// transcript, then the on-device model's speaker names and notes
// (BenchNotes.h). The notes read an hour of real-looking dialogue: the random
// Parakeet writes one word over and over. Every stage prints as it ends.
void BM_HourStopToNotesByStage(benchmark::State &state)
{
    const double minutes = BenchNotes::meetingMinutes();
    QString why;
    const std::optional<HourMeeting> meeting = hourMeetingWithTurns(&why, minutes * 60.0);
    const QString parakeet = meeting ? fullSizeParakeetOnnxModel(QStringLiteral("int8"), &why) : QString();
    SpeakerIdentificationRig speakers;
    const QString notesModel = !parakeet.isEmpty() && speakers.prepare(&why)
        ? fullSizeNotesModel(LlamaTestModels::vocabularyPath(), &why)
        : QString();
    if (notesModel.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    ParakeetTranscriptionService transcription(std::make_shared<ParakeetSherpaEngine>(parakeet));
    if (auto error = transcription.loadModelNow()) {
        state.SkipWithError(qPrintable(error->errorDescription()));
        return;
    }
    const QString transcript = BenchNotes::meetingTranscript(minutes);
    const int threads = engineThreadCount();
    std::printf("stop to notes of a %.0f-minute two-track meeting, %d threads, stage by stage:\n", minutes, threads);
    std::fflush(stdout);
    for (auto _ : state) {
        TranscriptionOutcome outcome;
        const StepCost transcribed =
            timedStep([&] { outcome = transcription.transcribeMeetingNow(meeting->mic, meeting->system); });
        if (!outcome.ok()) {
            state.SkipWithError(qPrintable(outcome.error->errorDescription()));
            return;
        }
        std::printf("  transcription: %.1f s wall, %.1f s CPU\n", transcribed.wallSeconds, transcribed.cpuSeconds);
        std::fflush(stdout);
        const SpeakerIdentificationRig::Run identified = speakers.run(*meeting, outcome.segments);
        if (!identified.error.isEmpty()) {
            state.SkipWithError(qPrintable(identified.error));
            return;
        }
        const double identifiedWall = identified.diarize.wallSeconds + identified.attribute.wallSeconds;
        const double identifiedCpu = identified.diarize.cpuSeconds + identified.attribute.cpuSeconds;
        std::printf("  speaker identification: %.1f s wall, %.1f s CPU\n", identifiedWall, identifiedCpu);
        std::fflush(stdout);
        auto model = std::make_shared<BenchNotes::CappedReplyModel>(
            LlamaLanguageModel::Options{.modelPath = notesModel, .threads = threads, .minimumMemoryBytes = 0});
        const BenchNotes::NotesStage notes = BenchNotes::runOnDeviceNotes(model, transcript);
        if (!notes.error.isEmpty()) {
            state.SkipWithError(qPrintable(notes.error));
            return;
        }
        const double total = transcribed.wallSeconds + identifiedWall + notes.namesSeconds + notes.notesSeconds;
        std::printf("stop to notes: %.1f s (%.1f min) wall, %.1f s CPU\n"
                    "  transcription            %7.1f s  %3.0f%%\n"
                    "  speaker identification   %7.1f s  %3.0f%%\n"
                    "  speaker names            %7.1f s  %3.0f%%\n"
                    "  notes                    %7.1f s  %3.0f%%\n",
                    total, total / 60.0, transcribed.cpuSeconds + identifiedCpu + notes.cpuSeconds,
                    transcribed.wallSeconds, 100.0 * transcribed.wallSeconds / total, identifiedWall,
                    100.0 * identifiedWall / total, notes.namesSeconds, 100.0 * notes.namesSeconds / total,
                    notes.notesSeconds, 100.0 * notes.notesSeconds / total);
        state.counters["stop_to_notes_s"] = total;
        state.counters["transcription_s"] = transcribed.wallSeconds;
        state.counters["speaker_identification_s"] = identifiedWall;
        state.counters["speaker_names_s"] = notes.namesSeconds;
        state.counters["notes_s"] = notes.notesSeconds;
    }
}
BENCHMARK(BM_HourStopToNotesByStage)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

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
