// What the live transcript costs while recording, decoding included: a minute
// of conversation (two espeak-ng voices taking turns, one on the microphone
// and one on the system audio, a second of quiet after each turn) fed in real
// time to the live transcription over the full-size random-weight
// parakeet-tdt-0.6b-v3 on the shipped engine (sherpa-onnx, int8). Reports the
// process's CPU time per second of audio as a share of one core (the aim:
// under 100 % on 8 cores, under 60 % on 2) and the physical cores it ran on.
// Without BREVICANTO_BENCH_CORES the benchmark runs itself twice,
// pinned to the first 8 and to the first 2 of the CPUs it may use.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <unistd.h>
#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchModels.h"
#include "bench/BenchSpeech.h"
#include "speech/EngineThreads.h"
#include "speech/LiveRecognizer.h"
#include "speech/LiveTranscriptionService.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/ParakeetTranscriptionService.h"

namespace {

constexpr int kRate = 48000;
constexpr int kTick = kRate / 10; // 100 ms
constexpr double kSeconds = 60.0;

// Delivers the service's events while waiting, without spinning: the
// benchmark's own thread must not add to the CPU time it measures.
void idleFor(int ms)
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <typename T>
void waitFor(const QFuture<T> &future)
{
    while (!future.isFinished())
        idleFor(5);
}

void BM_LiveTranscriptionCpu(benchmark::State &state)
{
    QString why;
    const QString model = fullSizeParakeetOnnxModel(QStringLiteral("int8"), &why);
    if (model.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const SpeechTurns turns = speechTurns(kRate, kSeconds, 1.0);
    if (turns.first.empty()) {
        state.SkipWithError("the speech clips made at build time cannot be read");
        return;
    }
    std::vector<float> system(turns.second.size() * 2);
    for (size_t f = 0; f < turns.second.size(); ++f)
        system[2 * f] = system[2 * f + 1] = turns.second[f];
    const std::vector<float> &mic = turns.first;

    auto service = std::make_shared<ParakeetTranscriptionService>(std::make_shared<ParakeetSherpaEngine>(model));
    double cpu = 0, lagSeconds = 0;
    int segments = 0;
    for (auto _ : state) {
        LiveTranscriptionService live(LiveRecognizer::fromBatchService(service));
        live.onSegment = [&](const LiveTranscriptionService::LiveSegment &) { ++segments; };
        const QFuture<std::optional<QString>> started = live.start();
        waitFor(started);
        if (started.result()) {
            state.SkipWithError(qPrintable(*started.result()));
            return;
        }
        // Real time: each 100 ms of both tracks when it is due.
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const int ticks = int(mic.size() / kTick);
        for (int tick = 0; tick < ticks; ++tick) {
            while (clock.elapsed() < qint64(tick) * 100)
                idleFor(int(std::min<qint64>(5, qint64(tick) * 100 - clock.elapsed())));
            const size_t at = size_t(tick) * kTick;
            live.appendBuffer({mic.data() + at, kTick, 1, double(kRate)}, false);
            live.appendBuffer({system.data() + 2 * at, kTick, 2, double(kRate)}, true);
        }
        const qint64 fed = clock.elapsed();
        waitFor(live.stop());
        lagSeconds += double(clock.elapsed() - fed) / 1000.0;
        cpu += processCpuSeconds() - cpuBefore;
    }
    const double audio = kSeconds * double(state.iterations());
    state.counters["cores"] = physicalCoreCount();
    state.counters["core_percent"] = 100.0 * cpu / audio;
    state.counters["stop_wait_s"] = lagSeconds / double(state.iterations());
    state.counters["segments"] = double(segments) / double(state.iterations());
}
BENCHMARK(BM_LiveTranscriptionCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Runs this benchmark again in a child pinned to the first `cores` CPUs it may use.
int runPinned(int argc, char **argv, int cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    if (CPU_COUNT(&allowed) < cores)
        return 0;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &pinned);
            ++taken;
        }
    }
    const pid_t child = fork();
    if (child == 0) {
        sched_setaffinity(0, sizeof pinned, &pinned);
        setenv("BREVICANTO_BENCH_CORES", std::to_string(cores).c_str(), 1);
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    (void)argc;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("BREVICANTO_BENCH_CORES"))
        return runPinned(argc, argv, 8) | runPinned(argc, argv, 2);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
