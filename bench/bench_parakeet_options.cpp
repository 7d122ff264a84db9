// Parakeet TDT 0.6B on sherpa-onnx's offline NeMo transducer (ONNX Runtime):
// which weight format transcribes fastest. Every option decodes the same
// minute of speech (espeak-ng, made at build time) with a full-size
// random-weight model of the same architecture (speed does not depend on the
// weights' values):
//   onnx-int8  an int8 encoder and joiner (the layout of sherpa's int8
//              release, the shipped format);
//   onnx-fp32  the same in float.
// Runs at 2, 4 and 8 threads; an n-thread run is pinned to the first n cores
// the process may use (run it as `taskset -c 2-7 ...`: 2 threads on 2-3).
// Options take turns within each round, so the machine's load falls on all of
// them alike; after loading, each engine decodes 10 s unmeasured to make its
// buffers. Each row gives
// times real time (audio seconds per wall second), the process's CPU seconds
// and the 1-minute load average when the run started.
//
// Own flags (before the benchmark library's): --rounds=N (default 2),
// --threads=2,4,8, --options=onnx-int8,onnx-fp32, --prepare (only make the
// missing models, then stop).
// Models are written on first use into the benchmarks' cache by
// scripts/make-parakeet-onnx-model (0.7 and 2.5 GB).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sched.h>
#include <time.h>

#include "platform/AudioDecoder.h"
#include "platform/SherpaOnnxLibrary.h"
#include "bench/BenchModels.h"

namespace {

constexpr double kSeconds = 60.0;
constexpr int kRate = 16000;

// One minute of speech at 16 kHz: the build's espeak-ng clip and a second of
// quiet, again and again.
const std::vector<float> &speechMinute()
{
    static const std::vector<float> minute = [] {
        const DecodedAudio clip = AudioDecoder::decodeMono(QString::fromUtf8(BREVICANTO_BENCH_SPEECH_MIC), kRate);
        std::vector<float> out;
        if (!clip.ok() || clip.samples.empty())
            return out;
        const size_t period = clip.samples.size() + kRate;
        out.resize(size_t(kSeconds * kRate));
        for (size_t i = 0; i < out.size(); ++i) {
            const size_t at = i % period;
            out[i] = at < clip.samples.size() ? clip.samples[at] : 0.0f;
        }
        return out;
    }();
    return minute;
}

// --- pinning, CPU time and load -------------------------------------------------

std::vector<int> allowedCores()
{
    static const std::vector<int> cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        std::vector<int> out;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set))
                    out.push_back(c);
        return out;
    }();
    return cores;
}

// Pins every thread of the process (engine pools included; threads made later
// inherit it) to the first `count` allowed cores. Returns how many it used.
int pinProcess(int count)
{
    const std::vector<int> &cores = allowedCores();
    const int used = std::min<int>(count, int(cores.size()));
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < used; ++i)
        CPU_SET(cores[size_t(i)], &set);
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks)
        sched_setaffinity(pid_t(task.toInt()), sizeof set, &set);
    return used;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double loadAverage()
{
    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// --- the options ---------------------------------------------------------------------

struct Decoded {
    bool ok = false;
    QString why;
    int tokens = 0;
};

class Option {
public:
    virtual ~Option() = default;
    // Loads (making the model first if needed) for this thread count; the reason when it cannot.
    virtual std::optional<QString> prepare(int threads) = 0;
    virtual Decoded decode(const std::vector<float> &samples, int threads) = 0;
};

class OnnxOption : public Option {
public:
    explicit OnnxOption(QString precision) : m_precision(std::move(precision)) {}
    ~OnnxOption() override { release(); }

    std::optional<QString> prepare(int threads) override
    {
        if (m_recognizer && m_threads == threads)
            return std::nullopt;
        release(); // its thread count is fixed when it is made
        const sherpa::Api *api = SherpaOnnxLibrary::api();
        if (!api)
            return QStringLiteral("sherpa-onnx's offline recogniser is not available: %1").arg(SherpaOnnxLibrary::unavailableReason());
        QString why;
        const QString dir = fullSizeParakeetOnnxModel(m_precision, &why);
        if (dir.isEmpty())
            return why;
        m_encoder = QFile::encodeName(dir + QStringLiteral("/encoder") + suffix());
        m_decoder = QFile::encodeName(dir + QStringLiteral("/decoder") + suffix());
        m_joiner = QFile::encodeName(dir + QStringLiteral("/joiner") + suffix());
        m_tokens = QFile::encodeName(dir + QStringLiteral("/tokens.txt"));
        sherpa::PaddedOfflineRecognizerConfig padded = SherpaOnnxLibrary::parakeetConfig(
            m_encoder.constData(), m_decoder.constData(), m_joiner.constData(), m_tokens.constData(), threads);
        padded.config.model.debug = qEnvironmentVariableIsSet("BREVICANTO_BENCH_SHERPA_DEBUG") ? 1 : 0;
        m_recognizer = api->createOfflineRecognizer(&padded.config);
        if (!m_recognizer)
            return QStringLiteral("sherpa-onnx did not accept the model in %1").arg(dir);
        m_threads = threads;
        return std::nullopt;
    }

    Decoded decode(const std::vector<float> &samples, int) override
    {
        const sherpa::Api *api = SherpaOnnxLibrary::api();
        const sherpa::OfflineStream *stream = api->createOfflineStream(m_recognizer);
        api->offlineAcceptWaveform(stream, kRate, samples.data(), int32_t(samples.size()));
        api->decodeOfflineStream(m_recognizer, stream);
        const char *json = api->offlineResultJson(stream);
        const QJsonObject result = QJsonDocument::fromJson(QByteArray(json ? json : "")).object();
        api->destroyOfflineResultJson(json);
        api->destroyOfflineStream(stream);
        return {true, {}, int(result.value(QStringLiteral("tokens")).toArray().size())};
    }

private:
    QString suffix() const { return m_precision == QStringLiteral("int8") ? QStringLiteral(".int8.onnx") : QStringLiteral(".onnx"); }

    void release()
    {
        if (m_recognizer)
            SherpaOnnxLibrary::api()->destroyOfflineRecognizer(m_recognizer);
        m_recognizer = nullptr;
    }

    QString m_precision;
    QByteArray m_encoder, m_decoder, m_joiner, m_tokens;
    const sherpa::OfflineRecognizer *m_recognizer = nullptr;
    int m_threads = 0;
};

struct OptionEntry {
    const char *name;
    std::unique_ptr<Option> option;
    int warmedUpAt = 0; // thread count of the last warm-up decode
};

std::vector<OptionEntry> &options()
{
    static std::vector<OptionEntry> all = [] {
        std::vector<OptionEntry> out;
        out.push_back({"onnx-int8", std::make_unique<OnnxOption>("int8")});
        out.push_back({"onnx-fp32", std::make_unique<OnnxOption>("fp32")});
        return out;
    }();
    return all;
}

// --- measuring ---------------------------------------------------------------------------

struct Row {
    QString option;
    int threads = 0;
    int cores = 0;
    double wall = 0, cpu = 0, load = 0;
    int tokens = 0;
};

std::vector<Row> &rows()
{
    static std::vector<Row> all;
    return all;
}

void measure(benchmark::State &state, OptionEntry *entry, int threads)
{
    const std::vector<float> &audio = speechMinute();
    if (audio.empty()) {
        state.SkipWithError("the speech clip made at build time cannot be read");
        return;
    }
    const int cores = pinProcess(threads);
    if (const std::optional<QString> problem = entry->option->prepare(threads)) {
        state.SkipWithError(qPrintable(*problem));
        return;
    }
    pinProcess(threads); // the engine's new threads too
    if (entry->warmedUpAt != threads) {
        // A first decode after loading makes the engine's buffers; not measured.
        const std::vector<float> start(audio.begin(), audio.begin() + 10 * kRate);
        if (const Decoded warm = entry->option->decode(start, threads); !warm.ok) {
            state.SkipWithError(qPrintable(warm.why));
            return;
        }
        entry->warmedUpAt = threads;
    }
    Row row{QString::fromLatin1(entry->name), threads, cores, 0, 0, loadAverage(), 0};
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const Decoded decoded = entry->option->decode(audio, threads);
        row.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        row.cpu = processCpuSeconds() - cpu;
        if (!decoded.ok) {
            state.SkipWithError(qPrintable(decoded.why));
            return;
        }
        row.tokens = decoded.tokens;
    }
    state.counters["x_realtime"] = kSeconds / row.wall;
    state.counters["rtf"] = row.wall / kSeconds;
    state.counters["cpu_s"] = row.cpu;
    state.counters["threads"] = threads;
    state.counters["cores"] = cores;
    state.counters["load1"] = row.load;
    state.counters["tokens"] = row.tokens;
    rows().push_back(row);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void printSummary()
{
    if (rows().empty())
        return;
    std::printf("\nMedians over the measured rounds (%.0f s of audio; x = audio seconds per wall second)\n", kSeconds);
    std::printf("%-10s %7s %5s %10s %8s %8s %9s %7s %13s\n", "option", "threads", "cores", "x realtime", "wall s",
                "cpu s", "cpu/wall", "tokens", "load1 min-max");
    std::vector<std::pair<int, QString>> keys;
    for (const Row &r : rows())
        if (std::find(keys.begin(), keys.end(), std::make_pair(r.threads, r.option)) == keys.end())
            keys.emplace_back(r.threads, r.option);
    for (const auto &[threads, option] : keys) {
        std::vector<double> wall, cpu, load;
        int tokens = 0, cores = 0;
        for (const Row &r : rows())
            if (r.threads == threads && r.option == option) {
                wall.push_back(r.wall);
                cpu.push_back(r.cpu);
                load.push_back(r.load);
                tokens = r.tokens;
                cores = r.cores;
            }
        const double w = median(wall), c = median(cpu);
        std::printf("%-10s %7d %5d %10.2f %8.2f %8.2f %9.2f %7d %6.1f-%-6.1f\n", qPrintable(option), threads, cores,
                    kSeconds / w, w, c, c / w, tokens, *std::min_element(load.begin(), load.end()),
                    *std::max_element(load.begin(), load.end()));
    }
}

std::vector<int> intList(const QString &text)
{
    std::vector<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(part.toInt());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 2;
    std::vector<int> threadCounts{2, 4, 8};
    QStringList wanted;
    bool prepareOnly = false;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QStringLiteral("--rounds=")))
            rounds = std::max(1, arg.mid(9).toInt());
        else if (arg.startsWith(QStringLiteral("--threads=")))
            threadCounts = intList(arg.mid(10));
        else if (arg == QStringLiteral("--prepare"))
            prepareOnly = true;
        else if (arg.startsWith(QStringLiteral("--options=")))
            wanted = arg.mid(10).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            rest.push_back(argv[i]);
    }
    if (prepareOnly) {
        int failures = 0;
        for (OptionEntry &entry : options()) {
            if (!wanted.isEmpty() && !wanted.contains(QString::fromLatin1(entry.name)))
                continue;
            if (const std::optional<QString> problem = entry.option->prepare(threadCounts.front())) {
                std::fprintf(stderr, "%s: %s\n", entry.name, qPrintable(*problem));
                ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    for (int threads : threadCounts)
        for (int round = 1; round <= rounds; ++round)
            for (OptionEntry &entry : options()) {
                if (!wanted.isEmpty() && !wanted.contains(QString::fromLatin1(entry.name)))
                    continue;
                const std::string name = std::string("Parakeet/") + entry.name + "/threads:" + std::to_string(threads)
                    + "/round:" + std::to_string(round);
                benchmark::RegisterBenchmark(name.c_str(), measure, &entry, threads)
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kSecond);
            }
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}
