// The meeting player's render path on generated two-track meetings: decoding
// both files, gains, mixing, time-stretching with the pitch kept and limiting,
// as fast as it goes. Reports the share of one core that playing in real time
// costs (CPU seconds per second of listening). The goal for 1.5x is under 2 %.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <thread>
#include <vector>

#include "bench/BenchClock.h"
#include "detail/PlaybackEngine.h"
#include "detail/PlaybackMix.h"
#include "support/TestAudioFiles.h"

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;


// A tone that swells three times a second over a little noise: speech-like
// enough that the time-stretcher has real work to do.
std::vector<float> speechLike(int channels, double frequency)
{
    const size_t frames = size_t(kSeconds * kRate);
    std::vector<float> out(frames * size_t(channels));
    uint32_t noise = 7;
    for (size_t f = 0; f < frames; ++f) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(f) / kRate;
        const float v = float(0.3 * std::sin(2 * std::numbers::pi * frequency * t) * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t)))
            + 0.02f * (float(int32_t(noise)) / 2147483648.0f);
        for (int c = 0; c < channels; ++c)
            out[f * size_t(channels) + size_t(c)] = v;
    }
    return out;
}

// The microphone (mono) and system-audio (stereo) files of one meeting.
struct Meeting {
    QTemporaryDir dir;
    QString mic;
    QString system;

    explicit Meeting(bool aac)
    {
        const QString micWav = QDir(dir.path()).filePath(QStringLiteral("mic.wav"));
        const QString systemWav = QDir(dir.path()).filePath(QStringLiteral("system.wav"));
        TestAudioFiles::writeWav(micWav, speechLike(1, 180), kRate, 1);
        TestAudioFiles::writeWav(systemWav, speechLike(2, 260), kRate, 2);
        mic = micWav;
        system = systemWav;
        if (aac) {
            mic = QDir(dir.path()).filePath(QStringLiteral("mic.m4a"));
            system = QDir(dir.path()).filePath(QStringLiteral("system.m4a"));
            TestAudioFiles::runFfmpeg({QStringLiteral("-i"), micWav, QStringLiteral("-c:a"), QStringLiteral("aac"), mic});
            TestAudioFiles::runFfmpeg({QStringLiteral("-i"), systemWav, QStringLiteral("-c:a"), QStringLiteral("aac"), system});
        }
    }
};

void renderMeeting(benchmark::State &state, bool aac)
{
    const double rate = double(state.range(0)) / 100.0;
    Meeting meeting(aac);
    auto mix = PlaybackMix::open({{meeting.mic, 4.0f}, {meeting.system, 1.0f}});
    if (!mix) {
        state.SkipWithError("cannot open the generated meeting");
        return;
    }
    std::vector<float> block(1024 * PlaybackMix::kChannels);
    double cpu = 0;
    double listened = 0;
    for (auto _ : state) {
        mix->start(0, rate);
        const double before = threadCpuSeconds();
        int64_t frames = 0;
        for (int got = mix->render(block.data(), 1024); got > 0; got = mix->render(block.data(), 1024))
            frames += got;
        cpu += threadCpuSeconds() - before;
        listened += double(frames) / kRate;
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["core_percent"] = 100.0 * cpu / listened;
    state.counters["x_realtime"] = listened / cpu;
}

// Inputs as WAV: reading them costs next to nothing, so this is the
// mixing, time-stretching and limiting alone.
void BM_MixAndStretch(benchmark::State &state) { renderMeeting(state, false); }
// The meeting as recorded (AAC): decoding both files included.
void BM_DecodeMixAndStretch(benchmark::State &state) { renderMeeting(state, true); }

enum class Press { asThePageOpens, firstPlay, laterPlay };

// From Play to the meeting's first sample written to the sound server (run
// it on a PulseAudio server: scripts/with-test-services). The engine is made
// as the page opens; the first Play comes half a second later, as a person
// reading the page presses it, a later Play after a pause. Pressed as the
// page opens, Play also waits for what the page prepares.
void BM_PlayToFirstSample(benchmark::State &state)
{
    using namespace std::chrono;
    const auto press = Press(state.range(0));
    Meeting meeting(true);
    for (auto _ : state) {
        auto mix = PlaybackMix::open({{meeting.mic, 4.0f}, {meeting.system, 1.0f}});
        if (!mix) {
            state.SkipWithError("cannot open the generated meeting");
            return;
        }
        PlaybackEngine engine(std::move(mix));
        const auto playAndWait = [&engine](double from) {
            const auto pressed = steady_clock::now();
            engine.start(from, 1.0);
            while (!engine.status().writing && engine.status().error.isEmpty())
                std::this_thread::sleep_for(200us);
            return duration<double>(steady_clock::now() - pressed).count();
        };
        if (press != Press::asThePageOpens)
            std::this_thread::sleep_for(500ms);
        if (press == Press::laterPlay) {
            playAndWait(0);
            std::this_thread::sleep_for(300ms);
            engine.pause();
            std::this_thread::sleep_for(300ms);
        }
        const double seconds = playAndWait(press == Press::laterPlay ? 10.0 : 0.0);
        if (!engine.status().error.isEmpty()) {
            state.SkipWithError(qPrintable(engine.status().error));
            return;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(BM_PlayToFirstSample)
    ->ArgName("press")->Arg(int(Press::asThePageOpens))->Arg(int(Press::firstPlay))->Arg(int(Press::laterPlay))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MixAndStretch)->ArgName("rate_pct")->Arg(150)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeMixAndStretch)->ArgName("rate_pct")->Arg(150)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
