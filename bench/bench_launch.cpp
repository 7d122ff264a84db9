// A launch after a crash left ten meetings unfinished, each with an hour of
// audio on both tracks (about 40 MB a track), none of it in the page cache:
// the time from the application object's creation to the main window's
// first paint, and to the end of the launch repair of those files, which
// reads each of them from end to end on a worker once the window shows.
// The microphone tracks end inside a fragment's trun (FFmpeg refuses them:
// the repair cuts them back), the system tracks inside an mdat (FFmpeg plays
// them: they are left alone). Before each launch the files are put back as
// the crash left them, written to disk and dropped from the page cache
// (posix_fadvise); cold_resident_pct tells how much of them was still
// cached at the launch.
//
// The one-hour tracks are generated once into the benchmarks' cache (under
// a minute); their twenty copies in its library take about 850 MB.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <numbers>

#include "app/BrevicantoApp.h"
#include "bench/BenchWidgets.h"
#include "app/MainWindowScene.h"
#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/KeychainStore.h"
#include "model/MeetingStore.h"
#include "platform/AacFileWriter.h"
#include "platform/DefaultsStore.h"
#include "platform/HttpClient.h"
#include "state/AppState.h"
#include "state/InterruptedTrackRepair.h"
#include "support/Mp4Boxes.h"

namespace {

constexpr int kMeetings = 10;
constexpr double kSeconds = 3600.0;
constexpr int kRate = 48000;

// A tone that swells three times a second over a little noise: it encodes
// at about the rate speech does.
bool writeHour(const QString &path, int channels, double frequency)
{
    auto writer = AacFileWriter::create(path, {kRate, channels, kRate, 0, 4.0}, nullptr);
    if (!writer || !writer->startWriting())
        return false;
    constexpr int kBlock = 4800;
    std::vector<float> block(size_t(kBlock * channels));
    uint32_t noise = 7;
    const int64_t total = int64_t(kSeconds * kRate);
    for (int64_t done = 0; done < total; done += kBlock) {
        for (int f = 0; f < kBlock; ++f) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(done + f) / kRate;
            const float v = float(0.3 * std::sin(2 * std::numbers::pi * frequency * t)
                                  * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t)))
                + 0.02f * (float(int32_t(noise)) / 2147483648.0f);
            for (int c = 0; c < channels; ++c)
                block[size_t(f * channels + c)] = v;
        }
        while (!writer->append(block.data(), kBlock, done))
            QThread::msleep(1);
    }
    return writer->finish(std::chrono::minutes(10)) == AacFileWriter::FinishResult::Completed;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One track as the crash left it: its pristine bytes and where it ends now.
struct Track {
    QString pristine;
    qint64 damagedLength = 0;
};

// The hour-long tracks, generated once: the microphone's (mono) and the
// system audio's (stereo), and where each is cut.
struct Sources {
    Track mic;
    Track system;
};

std::optional<Sources> sources(const QString &cache)
{
    QDir().mkpath(cache);
    Sources s;
    s.mic.pristine = cache + QStringLiteral("/hour-mic.m4a");
    s.system.pristine = cache + QStringLiteral("/hour-system.m4a");
    if (!QFileInfo::exists(s.mic.pristine) && !writeHour(s.mic.pristine, 1, 180))
        return std::nullopt;
    if (!QFileInfo::exists(s.system.pristine) && !writeHour(s.system.pristine, 2, 260))
        return std::nullopt;
    // Mic: inside the trun of the third fragment from the end. System: inside the last mdat.
    const QList<Mp4Boxes::Box> micBoxes = Mp4Boxes::list(bytesOf(s.mic.pristine));
    int moofs = 0;
    for (const Mp4Boxes::Box &box : micBoxes)
        moofs += box.type == "moof";
    const auto moof = Mp4Boxes::nth(micBoxes, "moof", moofs - 3);
    const auto trun = moof ? Mp4Boxes::first(micBoxes, "trun", moof->offset) : std::nullopt;
    if (!trun)
        return std::nullopt;
    s.mic.damagedLength = trun->offset + trun->size / 2;
    std::optional<Mp4Boxes::Box> lastMdat;
    for (const Mp4Boxes::Box &box : Mp4Boxes::list(bytesOf(s.system.pristine)))
        if (box.type == "mdat")
            lastMdat = box;
    if (!lastMdat)
        return std::nullopt;
    s.system.damagedLength = lastMdat->offset + lastMdat->size / 2;
    return s;
}

// Makes `path` the track as the crash left it, on disk and out of the page cache.
bool prepareCold(const QString &path, const Track &track)
{
    QFile file(path);
    if (QFileInfo(path).size() < track.damagedLength) {
        // A new copy, or what a repair cut off put back from the pristine file.
        QFile source(track.pristine);
        if (!source.open(QIODevice::ReadOnly) || !file.open(QIODevice::ReadWrite))
            return false;
        const qint64 from = std::min(file.size(), track.damagedLength);
        if (!source.seek(from) || !file.seek(from))
            return false;
        for (qint64 at = from; at < track.damagedLength;) {
            const QByteArray chunk = source.read(std::min<qint64>(8 << 20, track.damagedLength - at));
            if (chunk.isEmpty() || file.write(chunk) != chunk.size())
                return false;
            at += chunk.size();
        }
        file.close();
    }
    if (!QFile(path).resize(track.damagedLength))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool dropped = ::fsync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// How much of the file is in the page cache (0..1).
double residentShare(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    double share = 0;
    void *map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> pages(size_t((size + page - 1) / page));
        if (::mincore(map, size_t(size), pages.data()) == 0) {
            size_t resident = 0;
            for (unsigned char p : pages)
                resident += p & 1;
            share = double(resident) / double(pages.size());
        }
        ::munmap(map, size_t(size));
    }
    ::close(fd);
    return share;
}

class FirstPaint : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void BM_LaunchAfterACrash(benchmark::State &state)
{
    const std::optional<Sources> hour =
        sources(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/brevicanto-bench"));
    if (!hour) {
        state.SkipWithError("could not write the hour-long tracks");
        return;
    }
    const QString recordings = MeetingStore::recordingsDirectory().value();
    QList<Meeting> library;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < kMeetings; ++i) {
        Meeting m;
        m.title = QStringLiteral("Cut off %1").arg(i + 1);
        m.startedAt = start.addSecs(i * 4000);
        m.micAudioURL = QUrl::fromLocalFile(recordings + QStringLiteral("/launch-%1.m4a").arg(i));
        m.systemAudioURL = QUrl::fromLocalFile(recordings + QStringLiteral("/launch-%1.system.m4a").arg(i));
        library.append(m);
    }

    double windowSeconds = 0, repairSeconds = 0, resident = 0;
    int cut = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const Meeting &m : library) {
            if (!prepareCold(m.micAudioURL->toLocalFile(), hour->mic)
                || !prepareCold(m.systemAudioURL->toLocalFile(), hour->system)) {
                state.SkipWithError("could not prepare the tracks");
                return;
            }
        }
        for (const Meeting &m : library)
            resident += (residentShare(m.micAudioURL->toLocalFile()) + residentShare(m.systemAudioURL->toLocalFile())) / 2;
        if (!DurableJSON::save(library, MeetingStore::filePath(MeetingStore::kMeetingsFileName))) {
            state.SkipWithError("could not write the library");
            return;
        }
        QTemporaryDir home;
        DefaultsStore defaults(home.filePath(QStringLiteral("defaults.json")));
        AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
        settings.setOnboardingCompleted(true);
        UpdateService updates(defaults, QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), QVersionNumber(0, 1, 0));
        updates.setAutomaticallyChecks(false);
        std::unique_ptr<AppState> appState;
        BrevicantoApp::Services services;
        services.settings = &settings;
        services.defaults = &defaults;
        services.updates = &updates;
        services.applicationSupport = MeetingStore::applicationSupportDirectory();
        services.telemetry = TelemetryService(HttpClient::ephemeral({}), QUrl(QStringLiteral("http://127.0.0.1:9")));
        services.appState = [&]() -> AppState & {
            appState = std::make_unique<AppState>(settings, defaults);
            return *appState;
        };
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        double window = 0, repaired = 0;
        {
            BrevicantoApp app(services);
            app.setAudioChooser([](QWidget *) { return std::optional<QUrl>(); });
            app.buildScenes();
            FirstPaint paint;
            app.mainWindow()->installEventFilter(&paint);
            app.start();
            while (!paint.painted)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            window = double(clock.nsecsElapsed()) / 1e9;
            InterruptedTrackRepair &repair = appState->trackRepair();
            if (repair.isRunning()) {
                QEventLoop loop;
                QObject::connect(&repair, &InterruptedTrackRepair::finished, &loop, &QEventLoop::quit);
                loop.exec();
            }
            repaired = double(clock.nsecsElapsed()) / 1e9;
            state.PauseTiming();
        }
        appState.reset();
        windowSeconds += window;
        repairSeconds += repaired;
        for (const Meeting &m : library)
            cut += QFileInfo(m.micAudioURL->toLocalFile()).size() < hour->mic.damagedLength;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["window_s"] = windowSeconds / n;
    state.counters["repair_done_s"] = repairSeconds / n;
    state.counters["cold_resident_pct"] = 100.0 * resident / n / kMeetings;
    state.counters["tracks_cut"] = double(cut) / n;
    state.counters["track_mb"] = double(QFileInfo(hour->mic.pristine).size() + QFileInfo(hour->system.pristine).size()) / 2 / 1e6;
}

BENCHMARK(BM_LaunchAfterACrash)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
