// The on-device language model's real path (llama.cpp, grammar-constrained
// greedy decoding) on a tiny random-weight model with a real 32k-token
// vocabulary: tokens per second, and how the time splits between llama.cpp
// (decoding, grammar, context set-up, chat template and tokenizer) and our layer around it (chat
// template, tokenizing, greedy choice, reply assembly). The goal for our
// layer is under 5% of the request.
//
// Then the on-device notes of a one-hour meeting on a full-size random-weight
// model of the downloaded one (Phi-3.5 mini, Q4_K_M): speaker names and
// notes, each reply stopped at a realistic length (BenchNotes.h), with the
// prompt tokens the requests hold and those they evaluate.
// BREVICANTO_BENCH_MEETING_MINUTES sets a shorter meeting for a quick look;
// BREVICANTO_BENCH_NO_PREFIX_REUSE=1 evaluates every prompt whole;
// BREVICANTO_BENCH_NOTES_MODEL runs another GGUF model (the token counts of
// any model with the phi-3 tokenizer are the same).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

#include "BenchModels.h"
#include "BenchNotes.h"
#include "notes_engines/ChunkExtraction.h"
#include "notes_engines/OnDeviceChunkExtraction.h"
#include "platform/LlamaLanguageModel.h"
#include "speech/EngineThreads.h"
#include "support/LlamaTestModels.h"

namespace {

QString tinyModel()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/brevicanto-bench");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/tiny-llama.gguf");
    if (!QFileInfo::exists(path)) {
        const QString error = LlamaTestModels::writeTinyModel(path);
        if (!error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(error));
    }
    return path;
}

// A transcript chunk like the engine sends: about 3,500 characters of dialogue.
QString meetingSegment()
{
    QStringList lines;
    for (int i = 0; lines.join(u'\n').size() < 3400; ++i)
        lines.append(QStringLiteral("[00:%1] Speaker %2: We agreed to move the launch to week %3 and Ana owns the budget review.")
                         .arg(i, 2, 10, QLatin1Char('0'))
                         .arg(i % 3 + 1)
                         .arg(i + 10));
    return lines.join(u'\n');
}

// One chunk extraction request, cut at `tokens` reply tokens.
void BM_ChunkExtractionRequest(benchmark::State &state)
{
    const int tokens = int(state.range(0));
    LlamaLanguageModel model({.modelPath = tinyModel(), .contextSize = 4096, .threads = 4, .minimumMemoryBytes = 0});
    const LanguageModelRequest request{OnDeviceChunkExtraction::instructions(),
                                       OnDeviceChunkExtraction::prompt(meetingSegment()), ChunkExtraction::schema(),
                                       tokens};
    (void)model.respond(request, {}); // loads the model
    double total = 0, decode = 0, grammar = 0, context = 0, promptTime = 0, own = 0, generated = 0, prompt = 0;
    for (auto _ : state) {
        const LanguageModelReply reply = model.respond(request, {});
        benchmark::DoNotOptimize(reply.ok());
        const LlamaLanguageModel::RequestTimings t = model.lastTimings();
        total += double(t.totalNanoseconds);
        decode += double(t.decodeNanoseconds);
        grammar += double(t.grammarNanoseconds);
        context += double(t.contextNanoseconds);
        promptTime += double(t.promptNanoseconds);
        own += double(t.ownNanoseconds());
        generated += t.generatedTokens;
        prompt += t.promptTokens;
    }
    const double runs = double(state.iterations());
    state.counters["prompt_tokens"] = prompt / runs;
    state.counters["reply_tokens"] = generated / runs;
    state.counters["reply_tokens_per_s"] = benchmark::Counter(generated, benchmark::Counter::kIsRate);
    state.counters["llama_decode_pct"] = 100.0 * decode / total;
    state.counters["llama_grammar_pct"] = 100.0 * grammar / total;
    state.counters["llama_context_pct"] = 100.0 * context / total;
    state.counters["llama_tokenize_pct"] = 100.0 * promptTime / total;
    state.counters["our_layer_pct"] = 100.0 * own / total;
}
BENCHMARK(BM_ChunkExtractionRequest)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnDeviceNotesHourMeeting(benchmark::State &state)
{
    const double minutes = BenchNotes::meetingMinutes();
    const bool reuse = !qEnvironmentVariableIsSet("BREVICANTO_BENCH_NO_PREFIX_REUSE");
    QString why;
    const QString path = qEnvironmentVariableIsSet("BREVICANTO_BENCH_NOTES_MODEL")
        ? qEnvironmentVariable("BREVICANTO_BENCH_NOTES_MODEL")
        : fullSizeNotesModel(LlamaTestModels::vocabularyPath(), &why);
    if (path.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const QString transcript = BenchNotes::meetingTranscript(minutes);
    const int threads = engineThreadCount();
    std::printf("on-device notes of a %.0f-minute meeting (%lld characters, %lld chunks), %.0f MiB model, %d threads, "
                "shared prefix %s:\n",
                minutes, qlonglong(transcript.size()), qlonglong(AppleFoundationProvider::chunkTranscript(transcript).size()),
                modelSizeMiB(path), threads, reuse ? "kept" : "evaluated every time");
    for (auto _ : state) {
        auto model = std::make_shared<BenchNotes::CappedReplyModel>(LlamaLanguageModel::Options{
            .modelPath = path, .threads = threads, .minimumMemoryBytes = 0, .reuseSharedPrefix = reuse});
        const BenchNotes::NotesStage stage = BenchNotes::runOnDeviceNotes(model, transcript);
        if (!stage.error.isEmpty()) {
            state.SkipWithError(qPrintable(stage.error));
            return;
        }
        const BenchNotes::Totals &t = stage.totals;
        const double perHour = 60.0 / minutes;
        std::printf("speaker names %.1f s, notes %.1f s, together %.1f s wall, %.1f s CPU; %d requests, reply tokens %lld\n"
                    "prompt tokens evaluated per hour of meeting: %.0f with every prompt whole, %.0f now\n",
                    stage.namesSeconds, stage.notesSeconds, stage.namesSeconds + stage.notesSeconds, stage.cpuSeconds,
                    t.requests, qlonglong(t.replyTokens), double(t.promptTokens) * perHour,
                    double(t.evaluatedPromptTokens) * perHour);
        state.counters["names_s"] = stage.namesSeconds;
        state.counters["notes_s"] = stage.notesSeconds;
        state.counters["cpu_s"] = stage.cpuSeconds;
        state.counters["requests"] = t.requests;
        state.counters["whole_prompt_tokens_per_hour"] = double(t.promptTokens) * perHour;
        state.counters["evaluated_tokens_per_hour"] = double(t.evaluatedPromptTokens) * perHour;
        state.counters["reply_tokens"] = double(t.replyTokens);
    }
}
BENCHMARK(BM_OnDeviceNotesHourMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
