// The whole capture path of a meeting's two tracks on a spoken conversation, as
// fast as it goes: the capture side (IO path, level meters, ring) on this
// thread, resampling, AAC encoding and fragmented-MP4 writing on the two
// writer threads, and the mix bus that feeds live transcription (both sources
// converted to 16 kHz mono and mixed, its consumer ticked here every 100 ms
// of audio on a clock that follows the audio). Reports the speed as a
// multiple of real time and the CPU share of one core that recording in real
// time costs.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "audio/AudioLevelMeter.h"
#include "audio/AudioMixBus.h"
#include "audio/SystemAudioRecorder.h"
#include "bench/BenchSpeech.h"
#include "platform/AacFileWriter.h"

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_CaptureTwoTracks(benchmark::State &state)
{
    const double seconds = 60.0;
    // A conversation: one voice on the microphone, 48 kHz mono in 1024-frame
    // blocks; the other on the system audio, a 44.1 kHz output's monitor,
    // stereo in 512-frame blocks, resampled to 48 kHz. The microphone file is
    // written at the bit rate of the argument (0: the writer's own quality).
    const std::vector<float> mic = speechTurns(48000, seconds, 1.0).first;
    const std::vector<float> other = speechTurns(44100, seconds, 1.0).second;
    std::vector<float> system(other.size() * 2);
    for (size_t f = 0; f < other.size(); ++f)
        system[2 * f] = system[2 * f + 1] = other[f];
    if (mic.empty() || system.empty()) {
        state.SkipWithError("the speech clips made at build time cannot be read");
        return;
    }
    const int micBitRate = int(state.range(0));
    QTemporaryDir dir;
    double wall = 0.0;
    double cpu = 0.0;
    double micBytes = 0.0;
    double systemBytes = 0.0;
    int run = 0;
    for (auto _ : state) {
        const QString micPath = QDir(dir.path()).filePath(QStringLiteral("mic%1.m4a").arg(run));
        const QString systemPath = QDir(dir.path()).filePath(QStringLiteral("sys%1.system.m4a").arg(run));
        ++run;
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();

        auto micWriter = AacFileWriter::create(micPath, {48000, 1, 48000, micBitRate}, nullptr);
        auto systemWriter = AacFileWriter::create(systemPath, {44100, 2, 48000, 128000}, nullptr);
        micWriter->startWriting();
        const auto busStart = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point busNow = busStart;
        size_t mixed = 0;
        AudioMixBus bus({16000.0, 1}, [&](std::vector<float> &&frames) { mixed += frames.size(); },
                        [&] { return busNow; });
        AudioLevelMeter micMeter(24);
        AudioLevelMeter systemMeter(24);
        SystemAudioRecorder recorder;
        recorder.onAudioLevels.set([&](const float *s, int frames, int channels) { systemMeter.process(s, frames, channels); });
        recorder.beginForTesting(systemWriter.get(), {44100.0, 2, false},
                                 SystemAudioRecorder::Clock::now() + std::chrono::hours(1));

        const int micFrames = int(mic.size());
        const int systemFrames = int(system.size() / 2);
        int micDone = 0;
        int systemDone = 0;
        while (micDone < micFrames || systemDone < systemFrames) {
            // Two system blocks (2 x 512 at 44.1 kHz) per microphone block (1024 at 48 kHz), roughly.
            for (int i = 0; i < 2 && systemDone < systemFrames; ++i) {
                const int n = std::min(512, systemFrames - systemDone);
                if (systemWriter->status() == SampleWriter::Status::Writing && !systemWriter->isReadyForMoreMediaData(n)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    break;
                }
                const SystemAudioRecorder::IOBuffer buffer{2, uint32_t(n) * 8u, system.data() + size_t(systemDone) * 2};
                recorder.handleIOCycle(&buffer, 1, false);
                bus.appendBuffer(system.data() + size_t(systemDone) * 2, n, {44100.0, 2}, true);
                systemDone += n;
            }
            if (micDone < micFrames) {
                const int n = std::min(1024, micFrames - micDone);
                if (micWriter->append(mic.data() + micDone, n, micDone)) {
                    micMeter.process(mic.data() + micDone, n, 1);
                    bus.appendBuffer(mic.data() + micDone, n, {48000.0, 1}, false);
                    // The bus's consumer every 100 ms of microphone audio.
                    if ((micDone + n) / 4800 != micDone / 4800) {
                        busNow = busStart + std::chrono::microseconds(int64_t(micDone + n) * 1000 / 48);
                        bus.tick();
                    }
                    micDone += n;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        }
        recorder.endForTesting();
        const bool completed = micWriter->finish() == AacFileWriter::FinishResult::Completed
            && systemWriter->finish() == AacFileWriter::FinishResult::Completed;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpuSeconds() - cpuBefore;
        micBytes += double(QFileInfo(micPath).size());
        systemBytes += double(QFileInfo(systemPath).size());
        if (!completed)
            state.SkipWithError("a writer did not complete");
        if (mixed < size_t(seconds * 16000 * 0.9))
            state.SkipWithError("the mix bus did not emit the meeting's audio");
    }
    const double audio = seconds * double(state.iterations());
    state.counters["mic_kbit_per_s"] = micBitRate / 1000.0;
    // What the files hold, container included.
    state.counters["mic_file_kbit_per_s"] = micBytes * 8.0 / 1000.0 / audio;
    state.counters["system_file_kbit_per_s"] = systemBytes * 8.0 / 1000.0 / audio;
    state.counters["x_realtime"] = audio / wall;
    state.counters["cpu_pct_of_core_at_realtime"] = 100.0 * cpu / audio;
}

} // namespace

// The writer's own quality for the microphone, and 96 kbit/s as before, in turns.
BENCHMARK(BM_CaptureTwoTracks)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(96000)->Arg(0)->Arg(96000)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
