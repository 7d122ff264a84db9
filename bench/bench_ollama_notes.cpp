// The notes of a long meeting on an Ollama server: how many requests they
// take and how long, against a loopback server that answers as Ollama does
// (tests/support/OllamaLikeServer.h), counting tokens as Llama 3's tokenizer
// (tokenizer 0) or Phi-3's (1) does, of a meeting in English (language 0)
// or Korean (1), with a fixed wait per token: 0.25 ms
// per prompt token read anew (4,000 a second) and 25 ms per reply token
// written (40 a second, a 7-8B model on a mid-range graphics card), replies
// counted at the lengths a model writes them (speaker names 60 tokens, a
// part's extraction 500, the synthesis and whole-meeting notes 1,500, a
// merge 700). As the pipeline does: the speaker names, then the notes.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QJsonDocument>

#include "BenchCoreMain.h"
#include "notes_engines/OllamaProvider.h"
#include "support/LongMeetingTranscript.h"
#include "support/OllamaLikeServer.h"

namespace {

void BM_OllamaMeetingNotes(benchmark::State &state)
{
    const int minutes = int(state.range(0));
    const auto tokenizer = state.range(1) == 1 ? OllamaLikeServer::Tokenizer::Phi3 : OllamaLikeServer::Tokenizer::Llama3;
    const auto language = state.range(2) == 1 ? LongMeetingTranscript::Language::Korean : LongMeetingTranscript::Language::English;
    const QString transcript = LongMeetingTranscript::make(minutes, 2, 7, language);
    double requests = 0, seconds = 0, promptTokens = 0, covered = 0, named = 0;
    for (auto _ : state) {
        OllamaLikeServer server({.tokenizer = tokenizer,
                                 .millisecondsPerPromptToken = 0.25,
                                 .millisecondsPerReplyToken = 25,
                                 .replyTokens = {{QStringLiteral("names"), 60},
                                                 {QStringLiteral("extraction"), 500},
                                                 {QStringLiteral("merge"), 700},
                                                 {QStringLiteral("synthesis"), 1500},
                                                 {QStringLiteral("notes"), 1500}}});
        OllamaProvider provider(server.baseAddress(), QStringLiteral("llama3.1:8b"), OllamaProvider::makeClient());
        QElapsedTimer clock;
        clock.start();
        auto names = provider.resolveSpeakerNames(transcript, {});
        names.waitForFinished();
        auto notes = provider.extract(transcript, std::nullopt);
        notes.waitForFinished();
        seconds += clock.elapsed() / 1000.0;
        const QList<OllamaLikeServer::Exchange> exchanges = server.exchanges();
        requests += exchanges.size();
        for (const OllamaLikeServer::Exchange &exchange : exchanges)
            promptTokens += exchange.promptTokens;
        if (names.resultCount() > 0 && names.result().ok())
            named += names.result().value().value(LongMeetingTranscript::kIntroducedLabel) == LongMeetingTranscript::kIntroducedName;
        if (notes.resultCount() > 0 && notes.result().ok()) {
            const QString text = QString::fromUtf8(QJsonDocument(notes.result().value().toJson()).toJson());
            covered += OllamaLikeServer::markersIn(text).size();
        }
    }
    const double runs = double(state.iterations());
    state.counters["requests"] = requests / runs;
    state.counters["seconds"] = seconds / runs;
    state.counters["prompt_tokens"] = promptTokens / runs;
    state.counters["markers_of_8"] = covered / runs;
    state.counters["named"] = named / runs;
}

} // namespace

BENCHMARK(BM_OllamaMeetingNotes)
    ->ArgNames({"minutes", "tokenizer", "language"})
    ->ArgsProduct({{24, 60, 180}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
