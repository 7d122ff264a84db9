// The system-audio capture against the test sound server while 1, 3 or 8 other
// programs play (paplay tones, on two outputs): the CPU share of one core that
// recording in real time takes (over 10 s, from a second after the start) and
// the resident memory of the process while it records, beside what it held
// before the recorder was made. The players' own work is theirs, not counted
// here. Run it inside the test services (`make bench`); each count of
// streams in a process of its own (--benchmark_filter=BM_CaptureStreams/3)
// gives memory figures that no earlier run's heap colours;
// PULSE_SERVER=$BREVICANTO_PIPEWIRE_SERVER measures it on PipeWire's server.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/SystemAudioRecorder.h"
#include "bench/BenchClock.h"
#include "bench/BenchCoreMain.h"
#include "support/TestAudioFiles.h"

namespace {

// Resident memory now, in MB, from /proc/self/status.
double residentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void BM_CaptureStreams(benchmark::State &state)
{
    const int streams = int(state.range(0));
    const double seconds = 10.0;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> players;
    for (int i = 0; i < streams; ++i) {
        const QString wav = QDir(dir.path()).filePath(QStringLiteral("tone%1.wav").arg(i));
        TestAudioFiles::writeWav(wav, TestAudioFiles::sine(400.0 + 300.0 * i, 60.0, 48000, 0.3f), 48000, 1);
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + (i % 2 ? QStringLiteral("test_out2") : QStringLiteral("test_out")),
                                                 QStringLiteral("--latency-msec=20"), wav});
        if (!player->waitForStarted()) {
            state.SkipWithError("paplay did not start: run inside scripts/with-test-services");
            return;
        }
        players.push_back(std::move(player));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double cpu = 0.0;
    double before = residentMb();
    double peak = before;
    int run = 0;
    for (auto _ : state) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("run%1.system.m4a").arg(run++));
        SystemAudioRecorder recorder;
        if (const auto error = recorder.startCapture(path)) {
            state.SkipWithError(qPrintable(error->errorDescription()));
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpuBefore = processCpuSeconds();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peak = std::max(peak, residentMb());
        }
        cpu += processCpuSeconds() - cpuBefore;
        if (!recorder.stopCapture())
            state.SkipWithError("no file was completed");
    }
    for (auto &player : players) {
        player->kill();
        player->waitForFinished();
    }
    state.counters["streams"] = streams;
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / (seconds * double(state.iterations()));
    state.counters["rss_before_mb"] = before;
    state.counters["rss_recording_mb"] = peak;
}

} // namespace

BENCHMARK(BM_CaptureStreams)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(3)->Arg(8)->Iterations(2)->UseRealTime();

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
