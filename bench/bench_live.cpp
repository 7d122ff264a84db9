// What listening costs during a recording, apart from decoding: the capture
// hand-offs, the mix bus (two sources resampled to 16 kHz mono and mixed on
// its clock) and the Silero voice-activity detector, on one minute of speech
// per run: two espeak-ng voices made at build time taking turns, one per
// source, with pauses the detector cuts at. Reports the CPU share of one core per second of
// audio (the aim is under 1 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <sys/resource.h>

#include "audio/AudioMixBus.h"
#include "audio/CaptureHandoff.h"
#include "bench/BenchSpeech.h"
#include "platform/SherpaVoiceActivityDetector.h"

namespace {

constexpr double kSeconds = 60.0;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A conversation for the benchmark's minute at 48 kHz: the microphone's voice,
// a second of quiet, the system's voice (stereo), a second of quiet, again and
// again. Empty tracks when a clip cannot be read.
struct Conversation {
    std::vector<float> mic, system;
};

Conversation conversation()
{
    SpeechTurns turns = speechTurns(48000, kSeconds, 1.0);
    Conversation out{std::move(turns.first), std::vector<float>(turns.second.size() * 2)};
    for (size_t f = 0; f < turns.second.size(); ++f)
        out.system[2 * f] = out.system[2 * f + 1] = turns.second[f];
    return out;
}

void run(benchmark::State &state, bool withVad)
{
    // Microphone: 48 kHz mono in 1024-frame blocks; system audio: 48 kHz stereo in 512-frame blocks.
    const Conversation talk = conversation();
    const std::vector<float> &mic = talk.mic;
    const std::vector<float> &system = talk.system;
    if (mic.empty() || system.empty()) {
        state.SkipWithError("the speech clips made at build time cannot be read");
        return;
    }
    std::unique_ptr<SherpaVoiceActivityDetector> vad;
    if (withVad) {
        auto created = SherpaVoiceActivityDetector::create({});
        if (!created.ok()) {
            state.SkipWithError(qPrintable(created.error()));
            return;
        }
        vad = std::move(created).value();
    }
    double cpu = 0.0;
    int64_t segments = 0;
    for (auto _ : state) {
        CaptureHandoff micHandoff, systemHandoff;
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        AudioMixBus bus({16000, 1}, [&](std::vector<float> &&frames) {
            if (vad) {
                for (size_t at = 0; at < frames.size(); at += 512)
                    vad->acceptWaveform(frames.data() + at, int(std::min<size_t>(512, frames.size() - at)));
                while (vad->takeSegment())
                    ++segments;
            }
        }, [&] { return now; });
        const double start = cpuSeconds();
        size_t micAt = 0, systemAt = 0;
        // One 100 ms tick at a time: the capture blocks of that tick, then the mixer's work.
        for (int tick = 0; tick < int(kSeconds * 10); ++tick) {
            const size_t micEnd = size_t(tick + 1) * 4800;
            for (; micAt + 1024 <= micEnd; micAt += 1024)
                micHandoff.push({mic.data() + micAt, 1024, 1, 48000});
            for (; systemAt + 512 <= micEnd; systemAt += 512)
                systemHandoff.push({system.data() + systemAt * 2, 512, 2, 48000});
            micHandoff.drain([&](const PcmBuffer &b) { bus.appendBuffer(b.samples, b.frames, {b.sampleRate, b.channels}, false); });
            systemHandoff.drain([&](const PcmBuffer &b) { bus.appendBuffer(b.samples, b.frames, {b.sampleRate, b.channels}, true); });
            bus.tick();
            now += AudioMixBus::kTickInterval;
        }
        cpu += cpuSeconds() - start;
        if (vad)
            vad->reset();
    }
    const double audioSeconds = kSeconds * double(state.iterations());
    state.counters["core_percent"] = 100.0 * cpu / audioSeconds;
    state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / audioSeconds;
    if (withVad)
        state.counters["utterances_per_min"] = double(segments) / double(state.iterations());
}

void BM_MixBus(benchmark::State &state)
{
    run(state, false);
}

void BM_MixBusAndVoiceActivity(benchmark::State &state)
{
    run(state, true);
}

} // namespace

BENCHMARK(BM_MixBus)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MixBusAndVoiceActivity)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
