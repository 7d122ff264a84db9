// Batch transcription: the service's own work around the engines (decoding and
// resampling, sentence segmentation, post-processing of 1 to 8 hour meetings),
// and each engine's wall time per second of audio, through the service and on
// its own in the same run, on 60 s of audio with full-size random-weight
// models of the published architectures (engine speed does not depend on the
// weights' values). Generated files are kept between runs in the benchmarks'
// own cache (bench-home/.cache/brevicanto-bench in the build folder).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include <stdlib.h>

#include "bench/BenchClock.h"
#include "bench/BenchHourMeeting.h"
#include "bench/BenchModels.h"
#include "bench/BenchSpeech.h"
#include "platform/AudioDecoder.h"
#include "platform/SherpaOnnxLibrary.h"
#include "speech/EngineThreads.h"
#include "speech/ParakeetSherpaEngine.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/SpeechChunks.h"
#include "speech/TranscriptionPostProcessor.h"
#include "speech/TranscriptionService.h"
#include "speech/VoicedSpans.h"
#include "speech/WhisperCppEngine.h"
#include "support/GgmlTestModels.h"
#include "support/TestAudioFiles.h"

namespace {

constexpr double kMeetingSeconds = 2 * 3600;

// A two-hour AAC microphone recording like the recorder's (48 kHz mono), made once.
QString twoHourRecording()
{
    const QString path = benchCacheFile(QStringLiteral("two-hours-48k.m4a"));
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "generating %s (about a minute)...\n", qPrintable(path));
        QString why;
        if (!TestAudioFiles::runFfmpeg({"-f", "lavfi", "-i",
                                        "sine=frequency=220:sample_rate=48000:duration=7200,volume=0.3",
                                        "-c:a", "aac", "-b:a", "64k", path + ".part.m4a"},
                                       &why, 30 * 60 * 1000)
            || !QFile::rename(path + ".part.m4a", path))
            std::fprintf(stderr, "%s\n", qPrintable(why));
    }
    return path;
}

// Four two-hour recordings end to end (copied, not encoded again).
QString eightHourRecording()
{
    const QString path = benchCacheFile(QStringLiteral("eight-hours-48k.m4a"));
    if (!QFileInfo::exists(path)) {
        const QString two = twoHourRecording();
        QString why;
        if (!TestAudioFiles::runFfmpeg({"-stream_loop", "3", "-i", two, "-c", "copy", path + ".part.m4a"}, &why,
                                       10 * 60 * 1000)
            || !QFile::rename(path + ".part.m4a", path))
            std::fprintf(stderr, "%s\n", qPrintable(why));
    }
    return path;
}

// Speech-like test audio for the engines: noise bursts and tones, 16 kHz.
QString sixtySeconds()
{
    const QString path = benchCacheFile(QStringLiteral("sixty-seconds-16k.wav"));
    if (!QFileInfo::exists(path)) {
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        std::vector<float> samples(60 * 16000);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / 16000;
            const bool voiced = std::fmod(t, 3.0) < 2.2;
            samples[i] = voiced ? float(0.2 * std::sin(2 * M_PI * (150 + 50 * std::sin(t)) * t)) + noise(rng) : 0.01f * noise(rng);
        }
        TestAudioFiles::writeWav(path, samples, 16000);
    }
    return path;
}

const QStringList &vocabulary()
{
    static const QStringList words = [] {
        QStringList out;
        const char *stems[] = {"budget", "roadmap", "customer", "release", "design", "review", "pricing", "launch",
                               "team",   "quarter", "feature",  "metric",  "hiring", "report", "deadline", "plan"};
        for (const char *stem : stems)
            for (int i = 0; i < 20; ++i)
                out << QString::fromLatin1(stem) + QString::number(i);
        return out;
    }();
    return words;
}

QString sentence(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> length(6, 16), pick(0, int(vocabulary().size()) - 1);
    QStringList words;
    for (int i = length(rng); i > 0; --i)
        words << vocabulary()[pick(rng)];
    return words.join(QLatin1Char(' ')) + QLatin1Char('.');
}

struct Meeting {
    QList<TranscriptSegment> microphone, system;
};

// A meeting of the given length, a system segment every 4 s and a microphone
// segment every 5 s; every tenth microphone segment repeats the system audio
// (speaker bleed). Longer meetings extend shorter ones.
Meeting meetingOfHours(int hours)
{
    Meeting m;
    std::mt19937 rng(1);
    const double seconds = hours * 3600.0;
    for (double t = 0; t < seconds; t += 4.0) {
        TranscriptSegment s;
        s.startTime = t;
        s.endTime = t + 3.5;
        s.speaker = QStringLiteral("Others");
        s.text = sentence(rng);
        m.system.append(s);
    }
    int n = 0;
    for (double t = 1.0; t < seconds; t += 5.0, ++n) {
        TranscriptSegment s;
        s.startTime = t;
        s.endTime = t + 4.0;
        s.speaker = QStringLiteral("You");
        s.text = n % 10 == 0 ? m.system[qsizetype(t / 4.0)].text : sentence(rng);
        m.microphone.append(s);
    }
    return m;
}

// The text filters alone (hallucinations, speaker bleed, merge) over 1, 2, 4
// and 8 hours: their cost should grow with the meeting's length, not its square.
void BM_PostProcessMeeting(benchmark::State &state)
{
    const Meeting m = meetingOfHours(int(state.range(0)));
    size_t kept = 0;
    for (auto _ : state) {
        auto merged = TranscriptionPostProcessor::mergeSegments(m.microphone, m.system, std::nullopt);
        kept = size_t(merged.size());
        benchmark::DoNotOptimize(merged);
    }
    state.counters["hours"] = double(state.range(0));
    state.counters["mic"] = double(m.microphone.size());
    state.counters["system"] = double(m.system.size());
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_PostProcessMeeting)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// The same with the microphone recording read as the pipeline does: the
// low-energy filter samples the first second of every microphone segment.
void BM_PostProcessMeetingWithRecording(benchmark::State &state)
{
    const QString file = eightHourRecording();
    const Meeting m = meetingOfHours(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptionPostProcessor::mergeSegments(m.microphone, m.system, file));
    state.counters["hours"] = double(state.range(0));
    state.counters["mic"] = double(m.microphone.size());
}
BENCHMARK(BM_PostProcessMeetingWithRecording)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1);

void BM_DecodeAndResampleTwoHourTrack(benchmark::State &state)
{
    const QString file = twoHourRecording();
    for (auto _ : state) {
        const DecodedAudio audio = AudioDecoder::decodeMono(file, 16000);
        if (!audio.ok())
            state.SkipWithError(qPrintable(audio.error));
        benchmark::DoNotOptimize(audio.samples.data());
    }
    state.counters["audio_s"] = kMeetingSeconds;
}
BENCHMARK(BM_DecodeAndResampleTwoHourTrack)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SentenceSegmentationTwoHours(benchmark::State &state)
{
    // About 160 words a minute, a token per word and a sentence mark every 12 words.
    std::mt19937 rng(2);
    QList<ParakeetTokenTiming> tokens;
    QString text;
    const int count = int(kMeetingSeconds / 60 * 160);
    for (int i = 0; i < count; ++i) {
        const double start = i * 60.0 / 160;
        QString word = QLatin1Char(' ') + vocabulary()[i % vocabulary().size()] + (i % 12 == 11 ? "." : "");
        tokens.append({word, start, start + 0.3});
        text += word;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParakeetTranscriptionService::segmentsFromTokenTimings(tokens, QStringLiteral("You")));
        benchmark::DoNotOptimize(ParakeetTranscriptionService::segmentsFromText(text, kMeetingSeconds, std::nullopt));
    }
    state.counters["tokens"] = double(tokens.size());
}
BENCHMARK(BM_SentenceSegmentationTwoHours)->Unit(benchmark::kMillisecond);

constexpr double kSampleSeconds = 60.0;

// The engines call their cancel check during a run: it must be callable.
const CancelCheck kNeverCancelled = [] { return false; };

// The service's wall time for the 60 s file (decoding, resampling, the
// engine, segmentation) and, in the same run, the engine's own wall time on
// the same audio already decoded to 16 kHz samples. Reported per second of
// audio, with the real-time factor (audio seconds per wall second) of each.
struct EngineTimes {
    double service = 0, engine = 0; // wall seconds
};

void report(benchmark::State &state, const EngineTimes &t, size_t segments)
{
    state.counters["threads"] = engineThreadCount();
    state.counters["segments"] = double(segments);
    state.counters["service_s_per_audio_s"] = t.service / kSampleSeconds;
    state.counters["engine_s_per_audio_s"] = t.engine / kSampleSeconds;
    state.counters["service_x_realtime"] = kSampleSeconds / t.service;
    state.counters["engine_x_realtime"] = kSampleSeconds / t.engine;
    state.counters["overhead_%"] = 100.0 * (t.service - t.engine) / t.engine;
}

double secondsOf(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e9; }

// Runs the service once, then (its model released) the engine alone.
template <typename Service, typename EngineRun>
void runEngine(benchmark::State &state, std::unique_ptr<Service> service, QFuture<std::optional<TranscriptionError>> load,
               EngineRun engineRun)
{
    const QString audio = sixtySeconds();
    // Loading the model is not part of the measurement.
    load.waitForFinished();
    if (load.result()) {
        state.SkipWithError(qPrintable(load.result()->errorDescription()));
        return;
    }
    const DecodedAudio samples = AudioDecoder::decodeMono(audio, 16000);
    if (!samples.ok()) {
        state.SkipWithError(qPrintable(samples.error));
        return;
    }
    EngineTimes times;
    size_t segments = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto future = service->transcribeFile(audio);
        future.waitForFinished();
        times.service += secondsOf(clock);
        segments = size_t(future.result().segments.size());
    }
    service.reset();
    for (qint64 i = 0; i < state.iterations(); ++i) {
        const std::optional<double> seconds = engineRun(samples.samples);
        if (!seconds) {
            state.SkipWithError("the engine alone failed");
            return;
        }
        times.engine += *seconds;
    }
    times.service /= double(state.iterations());
    times.engine /= double(state.iterations());
    report(state, times, segments);
}

void BM_WhisperLargeV3TurboRealTimeFactor(benchmark::State &state)
{
    const QString model = benchCacheFile(QStringLiteral("random-large-v3-turbo-q5_0.bin"));
    if (!QFileInfo::exists(model)) {
        std::fprintf(stderr, "generating %s...\n", qPrintable(model));
        auto dims = GgmlTestModels::WhisperDims::largeV3Turbo();
        // About 100 words per 28-s window, as in speech.
        dims.scriptedWords = 100;
        dims.scriptedSegmentEnd = 28.0;
        QString why;
        if (!GgmlTestModels::writeWhisperModel(model + ".part", dims, &why) || !QFile::rename(model + ".part", model)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
    }
    auto service = std::make_unique<TranscriptionService>(std::make_shared<WhisperCppEngine>(model));
    auto load = service->loadPipeline();
    const QString modelName = service->modelName();
    runEngine(state, std::move(service), load, [&](const std::vector<float> &samples) -> std::optional<double> {
        auto pipeline = WhisperCppEngine(model).createPipeline(modelName, {});
        if (!pipeline.ok())
            return std::nullopt;
        QElapsedTimer clock;
        clock.start();
        if (!(*pipeline.value)->transcribeSamples(samples, TranscriptionService::decodingOptions(), kNeverCancelled).ok())
            return std::nullopt;
        return secondsOf(clock);
    });
}
BENCHMARK(BM_WhisperLargeV3TurboRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(1);

// The full-size random-weight Parakeet on the shipped engine (sherpa-onnx's
// transducer, int8). Null, and `why`, when the model cannot be written.
std::shared_ptr<ParakeetEngine> parakeetEngine(QString *why)
{
    const QString folder = fullSizeParakeetOnnxModel(QStringLiteral("int8"), why);
    return folder.isEmpty() ? nullptr : std::make_shared<ParakeetSherpaEngine>(folder);
}

void BM_ParakeetTdt06bV3RealTimeFactor(benchmark::State &state)
{
    QString why;
    const std::shared_ptr<ParakeetEngine> engine = parakeetEngine(&why);
    if (!engine) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    auto service = std::make_unique<ParakeetTranscriptionService>(engine);
    auto load = service->loadManager();
    runEngine(state, std::move(service), load, [&](const std::vector<float> &samples) -> std::optional<double> {
        auto recognizer = engine->loadRecognizer({});
        if (!recognizer.ok())
            return std::nullopt;
        QElapsedTimer clock;
        clock.start();
        if (!(*recognizer.value)->transcribeSamples(samples, kNeverCancelled).ok())
            return std::nullopt;
        return secondsOf(clock);
    });
    // The service decodes a file's voiced pieces this many at a time, one
    // thread each; the engine alone decodes the samples one piece at a time
    // on one thread, so its figure is one thread's, not the service's. The
    // two do different work (voiced pieces in parallel against the whole file
    // on one thread), so their difference is no overhead and is not printed.
    state.counters["threads"] = sharedEngineThreadCount();
    state.counters.erase("overhead_%");
}
BENCHMARK(BM_ParakeetTdt06bV3RealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(1);


// Live decoding while a batch run goes on, over the same loaded weights: the
// batch decodes the first 20 s of the audio once while live decodes 3 s
// utterances one after another. Reports the live latency (mean and worst, and per
// second of audio: under 1 keeps up) and the batch's real-time factor beside
// live decoding and, in the same run, alone.
void BM_ParakeetLiveDuringBatch(benchmark::State &state)
{
    QString why;
    const std::shared_ptr<ParakeetEngine> engine = parakeetEngine(&why);
    if (!engine) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    auto loaded = engine->loadRecognizer({});
    const DecodedAudio audio = AudioDecoder::decodeMono(sixtySeconds(), 16000);
    if (!loaded.ok() || !audio.ok()) {
        state.SkipWithError("the model or the audio did not load");
        return;
    }
    const std::shared_ptr<ParakeetRecognizer> batch = *loaded.value;
    const std::shared_ptr<ParakeetRecognizer> live = batch->newDecoder(EngineWork::live);
    constexpr double kUtteranceSeconds = 3.0;
    constexpr double kBatchSeconds = 20.0;
    const std::vector<float> utterance(audio.samples.begin(), audio.samples.begin() + int(kUtteranceSeconds * 16000));
    const std::vector<float> file(audio.samples.begin(), audio.samples.begin() + int(kBatchSeconds * 16000));
    // Both decoders set up, and one decode each, before the clock starts.
    batch->transcribeSamples(utterance, kNeverCancelled);
    live->transcribeSamples(utterance, kNeverCancelled);

    std::vector<double> latencies;
    double batchWithLive = 0;
    for (auto _ : state) {
        std::atomic_bool batchDone{false};
        std::thread worker([&] {
            QElapsedTimer clock;
            clock.start();
            batch->transcribeSamples(file, kNeverCancelled);
            batchWithLive += secondsOf(clock);
            batchDone = true;
        });
        while (!batchDone) {
            QElapsedTimer clock;
            clock.start();
            live->transcribeSamples(utterance, kNeverCancelled);
            latencies.push_back(secondsOf(clock));
        }
        worker.join();
    }
    QElapsedTimer clock;
    clock.start();
    batch->transcribeSamples(file, kNeverCancelled);
    const double batchAlone = secondsOf(clock);

    // The engine's one recogniser of one thread serves both: each decode
    // runs on the thread that asks for it.
    state.counters["live_threads"] = 1;
    state.counters["batch_threads"] = 1;
    double sum = 0, worst = 0;
    for (double l : latencies) {
        sum += l;
        worst = std::max(worst, l);
    }
    const double mean = latencies.empty() ? 0.0 : sum / double(latencies.size());
    state.counters["live_decodes"] = double(latencies.size());
    state.counters["live_latency_ms_mean"] = 1000.0 * mean;
    state.counters["live_latency_ms_max"] = 1000.0 * worst;
    state.counters["live_s_per_audio_s"] = mean / kUtteranceSeconds;
    state.counters["batch_x_realtime_beside_live"] = kBatchSeconds * double(state.iterations()) / batchWithLive;
    state.counters["batch_x_realtime_alone"] = kBatchSeconds / batchAlone;
}
BENCHMARK(BM_ParakeetLiveDuringBatch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Times each iteration of `run` (false stops, its error set): the wall and
// process CPU seconds of one, and the 1-minute load average when the first
// began (wall time on a busy machine says little alone).
struct IterationTimes {
    double seconds = 0, cpu = 0, load = 0;
};

template <typename Run>
IterationTimes timeIterations(benchmark::State &state, const Run &run)
{
    IterationTimes times;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    times.load = load[0];
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = processCpuSeconds();
        const bool ok = run();
        times.seconds += secondsOf(clock);
        times.cpu += processCpuSeconds() - cpuBefore;
        if (!ok)
            break;
    }
    times.seconds /= double(std::max<int64_t>(1, state.iterations()));
    times.cpu /= double(std::max<int64_t>(1, state.iterations()));
    return times;
}

// A one-hour meeting of two tracks through the service on the shipped engine
// (the full-size random-weight model, int8), as Stop hands it over: the two
// espeak-ng voices take turns, one on each track, each silent while the other
// speaks (about half the time per track), written once as 16 kHz WAV files.
// Reports the wall time from the files to the merged transcript and its
// real-time factor, the process's CPU seconds meanwhile and the 1-minute load
// average when it started (wall time on a busy machine says little alone),
// the threads of the batch runs and the share of each track its voice's turns
// take (the non-zero samples, voiced_share_per_track, leave out the pauses
// between words). BM_SherpaOnnxHourMeetingVoicedStretches, below, is the
// library alone on the same files: Stop to transcript should stay within 1.3
// times its decode_s.
void BM_ParakeetOnnxHourMeeting(benchmark::State &state)
{
    constexpr double kHour = 3600.0;
    QString why;
    const QString model = fullSizeParakeetOnnxModel(QStringLiteral("int8"), &why);
    if (model.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const std::optional<HourMeeting> meeting = hourMeetingWithTurns(&why);
    if (!meeting) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    ParakeetTranscriptionService service(std::make_shared<ParakeetSherpaEngine>(model));
    if (auto error = service.loadModelNow()) {
        state.SkipWithError(qPrintable(error->errorDescription()));
        return;
    }
    size_t segments = 0;
    const IterationTimes times = timeIterations(state, [&] {
        const TranscriptionOutcome outcome = service.transcribeMeetingNow(meeting->mic, meeting->system);
        if (!outcome.ok())
            state.SkipWithError(qPrintable(outcome.error->errorDescription()));
        segments = size_t(outcome.segments.size());
        return outcome.ok();
    });
    const auto share = [](const QList<HourMeeting::Turn> &turns) {
        double sum = 0;
        for (const HourMeeting::Turn &turn : turns)
            sum += turn.end - turn.start;
        return sum / HourMeeting::kSeconds;
    };
    state.counters["threads"] = sharedEngineThreadCount();
    state.counters["voiced_share_per_track"] = meeting->voicedShare;
    state.counters["mic_turns_share"] = share(meeting->micTurns);
    state.counters["system_turns_share"] = share(meeting->systemTurns);
    state.counters["stop_to_transcript_s"] = times.seconds;
    state.counters["cpu_s"] = times.cpu;
    state.counters["load_1min"] = times.load;
    state.counters["x_realtime"] = kHour / times.seconds;
    state.counters["segments"] = double(segments);
}
BENCHMARK(BM_ParakeetOnnxHourMeeting)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The reference for BM_ParakeetOnnxHourMeeting: sherpa-onnx's own C API
// decoding the voiced stretches of the same two files (the turns of their
// voices, cut into pieces no longer than the service's), with the model the
// service loads and the recogniser made as it makes it (one thread), as many
// pieces at once as the service's batch runs have threads, the microphone's
// before the system audio's. Neither the files' reading nor finding the
// stretches is timed: this is the library's own decoding of what is spoken,
// which the service's Stop to transcript should stay close to.
void BM_SherpaOnnxHourMeetingVoicedStretches(benchmark::State &state)
{
    QString why;
    const QString model = fullSizeParakeetOnnxModel(QStringLiteral("int8"), &why);
    const std::optional<HourMeeting> meeting = model.isEmpty() ? std::nullopt : hourMeetingWithTurns(&why);
    const sherpa::Api *api = SherpaOnnxLibrary::api();
    if (!meeting || !api) {
        state.SkipWithError(qPrintable(api ? why : SherpaOnnxLibrary::unavailableReason()));
        return;
    }
    const QDir folder(model);
    const QByteArray encoder = QFile::encodeName(folder.filePath(QStringLiteral("encoder.int8.onnx")));
    const QByteArray decoder = QFile::encodeName(folder.filePath(QStringLiteral("decoder.int8.onnx")));
    const QByteArray joiner = QFile::encodeName(folder.filePath(QStringLiteral("joiner.int8.onnx")));
    const QByteArray tokens = QFile::encodeName(folder.filePath(QStringLiteral("tokens.txt")));
    sherpa::PaddedOfflineRecognizerConfig padded = SherpaOnnxLibrary::parakeetConfig(
        encoder.constData(), decoder.constData(), joiner.constData(), tokens.constData(), 1);
    const sherpa::OfflineRecognizer *recognizer = api->createOfflineRecognizer(&padded.config);
    if (!recognizer) {
        state.SkipWithError("sherpa-onnx did not accept the model");
        return;
    }
    struct Track {
        std::vector<float> samples;
        std::vector<VoicedSpans::Span> pieces;
    };
    std::vector<Track> tracks;
    double voiced = 0;
    for (const auto &[path, turns] : {std::pair{meeting->mic, &meeting->micTurns}, std::pair{meeting->system, &meeting->systemTurns}}) {
        Track track{AudioDecoder::decodeMono(path, HourMeeting::kRate).samples, {}};
        for (const HourMeeting::Turn &turn : *turns) {
            const auto begin = size_t(turn.start * HourMeeting::kRate), end = std::min(track.samples.size(), size_t(turn.end * HourMeeting::kRate));
            const size_t count = (end - begin + SpeechChunks::kBatchChunkSamples - 1) / SpeechChunks::kBatchChunkSamples;
            for (size_t i = 0; i < count; ++i)
                track.pieces.push_back({begin + (end - begin) * i / count, begin + (end - begin) * (i + 1) / count});
            voiced += double(end - begin) / HourMeeting::kRate;
        }
        tracks.push_back(std::move(track));
    }
    const int threads = sharedEngineThreadCount();
    const IterationTimes times = timeIterations(state, [&] {
        for (const Track &track : tracks) {
            std::atomic_size_t next{0};
            const auto decodePieces = [&] {
                for (size_t i = next++; i < track.pieces.size(); i = next++) {
                    const VoicedSpans::Span piece = track.pieces[i];
                    const sherpa::OfflineStream *stream = api->createOfflineStream(recognizer);
                    api->offlineAcceptWaveform(stream, HourMeeting::kRate, track.samples.data() + piece.begin,
                                               int32_t(piece.end - piece.begin));
                    api->decodeOfflineStream(recognizer, stream);
                    api->destroyOfflineResultJson(api->offlineResultJson(stream));
                    api->destroyOfflineStream(stream);
                }
            };
            std::vector<std::thread> workers;
            for (int t = 1; t < threads; ++t)
                workers.emplace_back(decodePieces);
            decodePieces();
            for (std::thread &worker : workers)
                worker.join();
        }
        return true;
    });
    api->destroyOfflineRecognizer(recognizer);
    state.counters["threads"] = threads;
    state.counters["voiced_s"] = voiced;
    state.counters["decode_s"] = times.seconds;
    state.counters["cpu_s"] = times.cpu;
    state.counters["load_1min"] = times.load;
}
BENCHMARK(BM_SherpaOnnxHourMeetingVoicedStretches)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Where batch transcription decodes the hour meeting's two tracks: the share
// of each that lies in a voiced span (each track speaks about half the time
// and is digital silence while the other does), and how long finding the
// spans takes, a thread per core judging the stretches between silences,
// and how soon the first span is handed on (decoding starts there).
void BM_VoicedSpansHourMeeting(benchmark::State &state)
{
    QString why;
    const std::optional<HourMeeting> meeting = hourMeetingWithTurns(&why);
    if (!meeting) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    double shares[2] = {0, 0}, seconds = 0, firstSpan = 0;
    for (auto _ : state) {
        for (int track = 0; track < 2; ++track) {
            const DecodedAudio audio = AudioDecoder::decodeMono(track == 0 ? meeting->mic : meeting->system, 16000);
            QElapsedTimer clock;
            clock.start();
            std::vector<VoicedSpans::Span> spans;
            const bool found = VoicedSpans::find(audio.samples, {}, [&](VoicedSpans::Span span) {
                if (spans.empty())
                    firstSpan = std::max(firstSpan, secondsOf(clock));
                spans.push_back(span);
            });
            seconds += secondsOf(clock);
            if (!audio.ok() || !found) {
                state.SkipWithError("the voice detector could not run");
                return;
            }
            size_t decoded = 0;
            for (const VoicedSpans::Span &span : spans)
                decoded += span.end - span.begin;
            shares[track] = double(decoded) / double(audio.samples.size());
        }
    }
    state.counters["voiced_share_per_track"] = meeting->voicedShare;
    state.counters["mic_decoded_share"] = shares[0];
    state.counters["system_decoded_share"] = shares[1];
    state.counters["find_s"] = seconds / double(state.iterations());
    state.counters["first_span_s"] = firstSpan; // the later of the two tracks
    state.counters["threads"] = double(std::max(1u, std::thread::hardware_concurrency()));
}
BENCHMARK(BM_VoicedSpansHourMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace


BENCHMARK_MAIN();
