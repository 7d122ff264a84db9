// Memory while recording with live transcription on Parakeet: the two track
// writers and the live transcript over the full-size random-weight
// parakeet-tdt-0.6b-v3 (memory does not depend on the weights' values), on
// the shipped engine (argument 0: sherpa-onnx, int8), and on the same engine
// after it transcribed a minute-long recording (1), each run in a process of its own
// (--benchmark_filter=.../0), fed in real time: a minute of conversation (two espeak-ng voices
// taking turns, one on the microphone and one on the system audio), then one
// 10 s utterance on the microphone and two seconds of quiet. Reports the
// resident memory besides the weights (resident minus the model files' size
// and the benchmark's own audio buffers): once listening,
// the most seen in the first minute and after the utterance's final decode
// (the aim is under 150 MB), with the process's resident memory before the
// model loaded and the part of it that is mapped library code, and what the
// process itself allocated besides the weights after the utterance.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/BenchModels.h"
#include "bench/BenchSpeech.h"
#include "platform/AacFileWriter.h"
#include "speech/LiveRecognizer.h"
#include "speech/LiveTranscriptionService.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/ParakeetTranscriptionService.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRate = 48000;
constexpr int kTick = kRate / 10; // 100 ms

// Resident memory in MiB from /proc/self/status: "VmRSS" (all of it),
// "RssAnon" (what the process allocated) or "RssFile" (mapped files: code of
// the libraries, shared with other processes).
double residentMiB(const char *field = "VmRSS")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

template <typename T>
bool waitFor(const QFuture<T> &future, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished() && clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return future.isFinished();
}

void BM_RecordingWithLiveTranscription(benchmark::State &state)
{
    // 0: the shipped engine, sherpa-onnx's transducer on the int8 model;
    // 1: the same after it transcribed a minute-long recording: the model
    // stays loaded between meetings, with what its batch run kept.
    const bool afterBatch = state.range(0) == 1;
    QString why;
    const QString model = fullSizeParakeetOnnxModel(QStringLiteral("int8"), &why);
    if (model.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    // The microphone: one voice with pauses, then a 10 s utterance (both
    // voices back to back) and 2 s of quiet. The system audio: the other voice.
    std::vector<float> mic, system;
    {
        const SpeechTurns minute = speechTurns(kRate, 60.0, 1.0);
        const SpeechTurns talk = speechTurns(kRate, 10.0, 0.0);
        if (minute.first.empty() || talk.first.empty()) {
            state.SkipWithError("the speech clips made at build time cannot be read");
            return;
        }
        mic = minute.first;
        for (size_t i = 0; i < talk.first.size(); ++i)
            mic.push_back(talk.first[i] + talk.second[i]);
        mic.resize(mic.size() + 2 * kRate, 0.0f);
        system.assign(mic.size() * 2, 0.0f);
        for (size_t f = 0; f < minute.second.size(); ++f)
            system[2 * f] = system[2 * f + 1] = minute.second[f];
    }
    // What is not the program's: the weights, and the benchmark's own audio.
    const double weights = modelSizeMiB(model);
    const double benchAudio = double((mic.capacity() + system.capacity()) * sizeof(float)) / kMiB;
    const double beforeLoad = residentMiB();
    const double filesBeforeLoad = residentMiB("RssFile");
    double allocatedAfterUtterance = 0, afterStart = 0, afterBatchRun = 0;
    double firstMinute = 0, afterUtterance = 0, most = 0;
    int segments = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto micWriter = AacFileWriter::create(QDir(dir.path()).filePath(QStringLiteral("m.m4a")), {kRate, 1, kRate, 0}, nullptr);
        auto systemWriter = AacFileWriter::create(QDir(dir.path()).filePath(QStringLiteral("m.system.m4a")),
                                                  {kRate, 2, kRate, 128000}, nullptr);
        std::shared_ptr<ParakeetEngine> engine = std::make_shared<ParakeetSherpaEngine>(model);
        std::shared_ptr<ParakeetRecognizer> batch; // held as the service holds its own
        if (afterBatch) {
            auto loaded = engine->loadRecognizer({});
            if (!loaded.ok()) {
                state.SkipWithError(qPrintable(loaded.failure));
                return;
            }
            batch = *loaded.value;
            std::vector<float> minute(60 * 16000);
            for (size_t i = 0; i < minute.size(); ++i)
                minute[i] = mic[(i * 3) % mic.size()]; // 48 kHz taken as 16 kHz: only the length matters here
            batch->transcribeSamples(minute, [] { return false; });
            afterBatchRun = residentMiB();
        }
        auto service = std::make_shared<ParakeetTranscriptionService>(engine);
        LiveTranscriptionService live(LiveRecognizer::fromBatchService(service));
        live.onSegment = [&](const LiveTranscriptionService::LiveSegment &) { ++segments; };
        const QFuture<std::optional<QString>> started = live.start();
        if (!waitFor(started, 600) || started.result()) {
            state.SkipWithError(started.isFinished() && started.result() ? qPrintable(*started.result())
                                                                          : "live transcription did not start");
            return;
        }
        afterStart = residentMiB();
        micWriter->startWriting();
        systemWriter->startWriting();

        // Real time: each 100 ms of both tracks when it is due.
        QElapsedTimer clock;
        clock.start();
        const int ticks = int(mic.size() / kTick);
        for (int tick = 0; tick < ticks; ++tick) {
            while (clock.elapsed() < qint64(tick) * 100)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const size_t at = size_t(tick) * kTick;
            micWriter->append(mic.data() + at, kTick, int64_t(at));
            systemWriter->append(system.data() + 2 * at, kTick, int64_t(at));
            live.appendBuffer({mic.data() + at, kTick, 1, double(kRate)}, false);
            live.appendBuffer({system.data() + 2 * at, kTick, 2, double(kRate)}, true);
            const double resident = residentMiB();
            most = std::max(most, resident);
            if (tick < 600)
                firstMinute = std::max(firstMinute, resident);
        }
        // What was handed in is decoded before the stop finishes.
        waitFor(live.stop(), 600);
        afterUtterance = residentMiB();
        allocatedAfterUtterance = residentMiB("RssAnon");
        most = std::max(most, afterUtterance);
        micWriter->finish();
        systemWriter->finish();
    }
    const double notOurs = weights + benchAudio;
    state.counters["weights_mib"] = weights;
    state.counters["bench_audio_mib"] = benchAudio;
    state.counters["before_load_mib"] = beforeLoad - benchAudio;
    state.counters["before_load_files_mib"] = filesBeforeLoad;
    if (afterBatch)
        state.counters["after_batch_run_mib_besides_weights"] = afterBatchRun - notOurs;
    state.counters["started_mib_besides_weights"] = afterStart - notOurs;
    state.counters["first_minute_mib_besides_weights"] = firstMinute - notOurs;
    state.counters["after_10s_utterance_mib_besides_weights"] = afterUtterance - notOurs;
    state.counters["most_mib_besides_weights"] = most - notOurs;
    state.counters["allocated_after_utterance_mib_besides_weights"] = allocatedAfterUtterance - notOurs;
    state.counters["segments"] = segments;
}
BENCHMARK(BM_RecordingWithLiveTranscription)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
