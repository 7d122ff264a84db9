// Reading and writing a large meeting library: 1,000 generated meetings with
// 600 transcript segments each. Reports MB/s (bytes_per_second) for the record
// encoding and decoding, for the durable save and load through real files, and
// for simdjson parsing the same bytes as the reference. BM_SaveAgainstRawWrite
// and BM_LoadAgainstSimdjson give the save and the load as ratios to a plain
// write + fsync and to read + simdjson of the same file, in the same run.
// BM_EditStall edits a meeting of that library through the application state
// and reports the GUI thread's longest stall for one edit (the edit itself, a
// second edit while the first one's save still runs, and the longest pause of
// the event loop until the save is written) beside the save's own time. On a
// busy machine much of a pause is the GUI thread waiting for a free core;
// gui_loop_stall_ms_max leaves that wait out (the kernel's run-queue delay
// of the thread) and counts what the thread itself spent or was blocked on;
// control_stall_ms_max is the same for an idle thread beside it, the part
// of a stall that comes from the machine.
//
// BM_DamagedLoad loads libraries whose text is in another encoding (Cyrillic
// words written in cp1251: runs of bad bytes between single characters that
// read) beside a backup that holds the same text intact, as a ratio to the
// load of the intact library: one meeting with a 2,500-line transcript of
// such words, and 1,000 meetings with 5 KB of such notes each; the first
// launch that finds the damage, a launch that finds it again, and a launch
// after the application saved what the first one mended.
//
// BM_KeptSaveAgainstRawWrite and BM_KeptLaunch run the library while its
// meetings.json is of a newer format, kept as it is, with every meeting
// renamed here: the save of those changes beside it as a ratio to a plain
// write + fsync of the main file (and the changes file's size beside the
// library's), and a launch of the application state on them as a ratio to
// read + simdjson of the main file, with the memory the state holds after
// it beside that of a launch on the same library as a plain file.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/BenchCoreMain.h"
#include "bench/BenchStall.h"
#include "tests/support/PrivateAppHome.h"
#include "tests/support/SampleMeetings.h"
#include "model/DurableJSON.h"
#include "model/JsonRecordWriter.h"
#include "model/MeetingStore.h"
#include "platform/FileSync.h"
#include "state/AppState.h"

#include <simdjson.h>

#include <malloc.h>

namespace {

constexpr int kMeetings = 1000;
constexpr int kSegments = 600;

const QList<Meeting> &library()
{
    static const QList<Meeting> meetings = SampleMeetings::library(kMeetings, kSegments);
    return meetings;
}

// The file's text as a save writes it, into memory.
QByteArray encode(const QList<Meeting> &meetings)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    JsonRecordStream::writeArray(meetings, buffer);
    return buffer.data();
}

const QByteArray &encodedLibrary()
{
    static const QByteArray bytes = encode(library());
    return bytes;
}

void BM_WriteMeetings(benchmark::State &state)
{
    const QList<Meeting> &meetings = library();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray out = encode(meetings);
        bytes += out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(bytes);
}

void BM_ReadMeetings(benchmark::State &state)
{
    const QByteArray &bytes = encodedLibrary();
    for (auto _ : state) {
        Result<QList<Meeting>> meetings = sharedISO8601Decoder().decodeArray<Meeting>(bytes);
        if (!meetings.ok() || meetings->size() != kMeetings)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(meetings);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void BM_DurableSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meetings.json"));
    const QList<Meeting> &meetings = library();
    for (auto _ : state) {
        if (!DurableJSON::save(meetings, path))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(qint64(state.iterations()) * QFileInfo(path).size());
}

void BM_DurableLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meetings.json"));
    if (!DurableJSON::save(library(), path))
        state.SkipWithError("save failed");
    for (auto _ : state) {
        std::optional<QList<Meeting>> meetings = DurableJSON::loadFile<Meeting>(path);
        if (!meetings || meetings->size() != kMeetings)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(meetings);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * QFileInfo(path).size());
}

// The goals as ratios measured side by side in one run on the same bytes, so
// that a loaded machine slows both sides alike: each iteration saves the
// library, then writes the file's bytes to a second file and fsyncs it; loads
// the file, then reads it and parses it with simdjson.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool rawWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush()
        && FileSync::syncFile(file.handle());
}

// simdjson's DOM parser over the bytes, walking every meeting's segments.
size_t simdjsonSegments(simdjson::dom::parser &parser, const simdjson::padded_string &bytes)
{
    simdjson::dom::element root;
    if (parser.parse(bytes).get(root))
        return 0;
    size_t segments = 0;
    for (simdjson::dom::element meeting : root.get_array())
        segments += meeting["transcript"]["segments"].get_array().size();
    return segments;
}

// The reference: simdjson's DOM parser on the same bytes, walking every
// meeting's segments so the parse cannot be skipped.
void BM_SimdjsonParse(benchmark::State &state)
{
    const QByteArray &bytes = encodedLibrary();
    const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const size_t segments = simdjsonSegments(parser, padded);
        if (segments != size_t(kMeetings) * kSegments)
            state.SkipWithError("unexpected segment count");
        benchmark::DoNotOptimize(segments);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

// The two sides' times, in full and less the time the thread waited in the
// kernel's run queue for a core: on a loaded machine the second ratio is
// close to what an idle machine gives, where the first depends on how busy
// the machine was during each side.
class Sides
{
public:
    void startFirst() { start(); }
    void endFirst() { end(m_first); }
    void startSecond() { start(); }
    void endSecond() { end(m_second); }

    void report(benchmark::State &state, const std::string &first, const std::string &second) const
    {
        const double runs = double(state.iterations());
        state.counters[first + "_ms"] = m_first.wall / runs / 1e6;
        state.counters[second + "_ms"] = m_second.wall / runs / 1e6;
        state.counters["ratio"] = m_first.wall / m_second.wall;
        state.counters[first + "_unqueued_ms"] = m_first.unqueued / runs / 1e6;
        state.counters[second + "_unqueued_ms"] = m_second.unqueued / runs / 1e6;
        state.counters["ratio_unqueued"] = m_first.unqueued / m_second.unqueued;
    }

private:
    struct Side {
        double wall = 0;
        double unqueued = 0;
    };

    void start()
    {
        m_queuedBefore = threadTimes().waiting;
        m_clock.start();
    }
    void end(Side &side) const
    {
        const double wall = double(m_clock.nsecsElapsed());
        side.wall += wall;
        side.unqueued += wall - double(threadTimes().waiting - m_queuedBefore);
    }

    QElapsedTimer m_clock;
    qint64 m_queuedBefore = 0;
    Side m_first, m_second;
};

void BM_SaveAgainstRawWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meetings.json"));
    const QString raw = dir.filePath(QStringLiteral("raw.json"));
    const QList<Meeting> &meetings = library();
    Sides sides;
    for (auto _ : state) {
        sides.startFirst();
        if (!DurableJSON::save(meetings, path))
            state.SkipWithError("save failed");
        sides.endFirst();
        // The bytes just saved, read outside the measurement.
        const QByteArray bytes = readAll(path);
        sides.startSecond();
        if (!rawWrite(raw, bytes))
            state.SkipWithError("raw write failed");
        sides.endSecond();
    }
    sides.report(state, "save", "write_fsync");
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

void BM_LoadAgainstSimdjson(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meetings.json"));
    if (!DurableJSON::save(library(), path)) {
        state.SkipWithError("save failed");
        return;
    }
    simdjson::dom::parser parser;
    Sides sides;
    for (auto _ : state) {
        sides.startFirst();
        std::optional<QList<Meeting>> meetings = DurableJSON::loadFile<Meeting>(path);
        sides.endFirst();
        if (!meetings || meetings->size() != kMeetings)
            state.SkipWithError("load failed");
        sides.startSecond();
        simdjson::padded_string bytes;
        size_t segments = 0;
        if (!simdjson::padded_string::load(path.toStdString()).get(bytes))
            segments = simdjsonSegments(parser, bytes);
        sides.endSecond();
        if (segments != size_t(kMeetings) * kSegments)
            state.SkipWithError("unexpected segment count");
    }
    sides.report(state, "load", "read_simdjson");
}

// The library as a newer version writes it: an object holding the list.
QByteArray keptLibraryBytes()
{
    return "{\n\"meetings\": " + encodedLibrary() + ",\n\"schemaVersion\": 2\n}\n";
}

// Every meeting renamed.
QList<Meeting> renamedLibrary()
{
    QList<Meeting> meetings = library();
    for (Meeting &m : meetings)
        m.title += QStringLiteral(", renamed");
    return meetings;
}

void BM_KeptSaveAgainstRawWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meetings.json"));
    const QString raw = dir.filePath(QStringLiteral("raw.json"));
    const QByteArray bytes = keptLibraryBytes();
    if (!rawWrite(path, bytes)) {
        state.SkipWithError("write failed");
        return;
    }
    const DurableJSON::LibraryLoad<Meeting> load = DurableJSON::loadLibraryFile<Meeting>(path);
    if (load.report.besideFile.isEmpty() || !load.records || load.records->size() != kMeetings) {
        state.SkipWithError("the file is not kept");
        return;
    }
    const QList<Meeting> renamed = renamedLibrary();
    Sides sides;
    for (auto _ : state) {
        sides.startFirst();
        if (!DurableJSON::save(renamed, path))
            state.SkipWithError("save failed");
        sides.endFirst();
        sides.startSecond();
        if (!rawWrite(raw, bytes))
            state.SkipWithError("raw write failed");
        sides.endSecond();
    }
    sides.report(state, "save", "write_fsync");
    const double changes = double(QFileInfo(DurableJSON::besidePath(path)).size());
    state.counters["library_MB"] = double(bytes.size()) / 1e6;
    state.counters["changes_MB"] = changes / 1e6;
    state.counters["changes_fraction"] = changes / double(bytes.size());
}

// What the heap holds: its arenas' blocks in use and its mapped chunks.
double heapInUseMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

// The application state's launch on the library as a plain file, or kept as
// it is with every meeting renamed beside it; its time, and the memory it
// holds once launched.
struct Launch {
    double ms = 0;
    double heldMB = 0;
};
// What a run that renamed every meeting kept beside the file.
const QByteArray &changesOfARenamingRun()
{
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("meetings.json"));
        if (!rawWrite(path, keptLibraryBytes()))
            return QByteArray();
        DurableJSON::loadLibraryFile<Meeting>(path);
        if (!DurableJSON::save(renamedLibrary(), path))
            return QByteArray();
        return readAll(DurableJSON::besidePath(path));
    }();
    return bytes;
}

// read + simdjson of a file of the newer format, walking every meeting's segments.
double readKeptWithSimdjsonMs(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    simdjson::dom::parser parser;
    simdjson::padded_string bytes;
    size_t segments = 0;
    simdjson::dom::element root;
    if (!simdjson::padded_string::load(path.toStdString()).get(bytes) && !parser.parse(bytes).get(root)) {
        simdjson::dom::array meetings;
        if (!root["meetings"].get_array().get(meetings))
            for (simdjson::dom::element meeting : meetings)
                segments += meeting["transcript"]["segments"].get_array().size();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return segments == size_t(kMeetings) * kSegments ? ms : 0;
}

Launch launchOn(bool kept, double *readSimdjsonMs = nullptr)
{
    PrivateAppHome home;
    const QString path = MeetingStore::filePath(MeetingStore::kMeetingsFileName);
    if (!QDir().mkpath(QFileInfo(path).path()) || !rawWrite(path, kept ? keptLibraryBytes() : encodedLibrary()))
        return {};
    const QByteArray &changes = changesOfARenamingRun();
    if (kept && (changes.isEmpty() || !rawWrite(DurableJSON::besidePath(path), changes)))
        return {};
    malloc_trim(0);
    const double before = heapInUseMB();
    QElapsedTimer clock;
    clock.start();
    Launch launch;
    {
        AppState app(home.settings, home.defaults);
        launch.ms = double(clock.nsecsElapsed()) / 1e6;
        if (app.meetings().size() != kMeetings
            || app.meetings().first().title.endsWith(QStringLiteral(", renamed")) != kept)
            return {};
        malloc_trim(0);
        launch.heldMB = heapInUseMB() - before;
    }
    if (readSimdjsonMs)
        *readSimdjsonMs = readKeptWithSimdjsonMs(path);
    return launch;
}

void BM_KeptLaunch(benchmark::State &state)
{
    double keptMs = 0, plainMs = 0, readMs = 0, keptMB = 0, plainMB = 0;
    for (auto _ : state) {
        const Launch plain = launchOn(false);
        double read = 0;
        const Launch kept = launchOn(true, &read);
        if (kept.ms == 0 || plain.ms == 0 || read == 0)
            state.SkipWithError("launch failed");
        keptMs += kept.ms;
        plainMs += plain.ms;
        readMs += read;
        keptMB = std::max(keptMB, kept.heldMB);
        plainMB = std::max(plainMB, plain.heldMB);
    }
    const double runs = double(state.iterations());
    state.counters["launch_kept_ms"] = keptMs / runs;
    state.counters["launch_plain_ms"] = plainMs / runs;
    state.counters["read_simdjson_ms"] = readMs / runs;
    state.counters["ratio"] = keptMs / readMs;
    state.counters["held_kept_MB"] = keptMB;
    state.counters["held_plain_MB"] = plainMB;
    state.counters["memory_ratio"] = keptMB / plainMB;
}

// Words of four Cyrillic letters, varied by `seed`, `bytes` long in UTF-8.
QString cyrillicWords(int seed, qsizetype bytes)
{
    QString text;
    for (int w = 0; text.size() * 2 < bytes; ++w) {
        for (int l = 0; l < 4; ++l)
            text += QChar(0x0430 + (seed * 7 + w * 5 + l * 3) % 32);
        text += u' ';
    }
    return text;
}

// One meeting with a 2,500-line transcript in Cyrillic words, or 1,000
// meetings with 5 KB of notes in them.
QList<Meeting> cyrillicLibrary(bool transcript)
{
    using namespace Qt::StringLiterals;
    QList<Meeting> meetings;
    if (transcript) {
        Meeting m = SampleMeetings::meeting(0, 2500);
        for (qsizetype i = 0; i < m.transcript->segments.size(); ++i)
            m.transcript->segments[i].text = cyrillicWords(int(i), 60);
        meetings << m;
        return meetings;
    }
    meetings = SampleMeetings::library(1000, 5);
    for (qsizetype i = 0; i < meetings.size(); ++i)
        meetings[i].notes = cyrillicWords(int(i), 5000);
    return meetings;
}

// The load of the library at `path` as a launch makes it; its time in ms
// in `ms`, none when it does not bring back `expected` meetings.
std::optional<DurableJSON::LibraryLoad<Meeting>> timedLoad(const QString &path, qsizetype expected, double &ms)
{
    QElapsedTimer clock;
    clock.start();
    DurableJSON::LibraryLoad<Meeting> load = DurableJSON::loadLibraryFile<Meeting>(path);
    ms = double(clock.nsecsElapsed()) / 1e6;
    if (!load.records || load.records->size() != expected)
        return std::nullopt;
    return load;
}

// Three launches on the damaged library, each against the load of the
// intact one: the first launch that finds the damage (fresh copies of the
// files, so that it copies the damaged bytes aside too), a launch that
// finds the same damaged file again with its bytes already aside (what every
// launch did while a file whose text was mended stayed unsaved), and a later
// launch once the application saved what the first one mended (the save
// runs on the save queue, not on the thread that loads, and is not timed).
void BM_DamagedLoad(benchmark::State &state)
{
    const bool transcript = state.range(0) == 0;
    const QList<Meeting> meetings = cyrillicLibrary(transcript);
    const QByteArray intact = encode(meetings);
    const QByteArray damaged = SampleMeetings::inCp1251(intact);
    QTemporaryDir cleanDir, againDir;
    const QString clean = cleanDir.filePath(QStringLiteral("meetings.json"));
    const QString again = againDir.filePath(QStringLiteral("meetings.json"));
    const auto writeDamaged = [&](const QString &path) {
        return rawWrite(path, damaged) && rawWrite(path + QStringLiteral(".bak"), intact);
    };
    if (!rawWrite(clean, intact) || !rawWrite(clean + QStringLiteral(".bak"), intact) || !writeDamaged(again)) {
        state.SkipWithError("write failed");
        return;
    }
    // The damaged bytes of `again` copied aside, as the launch before found them.
    DurableJSON::loadLibraryFile<Meeting>(again);
    struct Times {
        double first = 0, again = 0, later = 0, clean = 0;
    };
    // The four loads, their times added to `times`; false when one failed.
    const auto launches = [&](Times &times) {
        // The loads of files written long before first, away from the
        // writes and their flushes to disk that the first launch's copies need.
        double ms = 0;
        const auto repeated = timedLoad(again, meetings.size(), ms);
        times.again += ms;
        const auto intactLoad = timedLoad(clean, meetings.size(), ms);
        times.clean += ms;
        QTemporaryDir firstDir;
        const QString first = firstDir.filePath(QStringLiteral("meetings.json"));
        if (!repeated || !intactLoad || !writeDamaged(first))
            return false;
        const auto found = timedLoad(first, meetings.size(), ms);
        times.first += ms;
        // The damaged text taken from the backup, then the application's save.
        if (!found || found->report.repairedFromBackup != meetings.size() || !found->mendedTextToSave()
            || !DurableJSON::save(*found->records, first))
            return false;
        const auto later = timedLoad(first, meetings.size(), ms);
        times.later += ms;
        return later && !later->report.textRepaired && later->report.repairedFromBackup == 0;
    };
    // Once untimed, so that no side pays alone for the memory the process takes first.
    Times warmUp, sums;
    if (!launches(warmUp)) {
        state.SkipWithError("a load failed");
        return;
    }
    for (auto _ : state) {
        if (!launches(sums)) {
            state.SkipWithError("a load failed");
            return;
        }
    }
    const double firstMs = sums.first, againMs = sums.again, laterMs = sums.later, cleanMs = sums.clean;
    const double runs = double(state.iterations());
    state.counters["first_ms"] = firstMs / runs;
    state.counters["first_ratio"] = firstMs / cleanMs;
    state.counters["damaged_ms"] = againMs / runs;
    state.counters["ratio"] = againMs / cleanMs;
    state.counters["later_ms"] = laterMs / runs;
    state.counters["later_ratio"] = laterMs / cleanMs;
    state.counters["clean_ms"] = cleanMs / runs;
    state.counters["library_MB"] = double(intact.size()) / 1e6;
}

// One edit, then one more while the first one's save runs (its snapshot
// still shared, so the list is copied), then the event loop until the file
// is written, with a 1 ms timer measuring the loop's longest pause.
void BM_EditStall(benchmark::State &state)
{
    PrivateAppHome home;
    if (!DurableJSON::save(library(), MeetingStore::filePath(MeetingStore::kMeetingsFileName))) {
        state.SkipWithError("save failed");
        return;
    }
    AppState app(home.settings, home.defaults);
    if (app.meetings().size() != kMeetings) {
        state.SkipWithError("load failed");
        return;
    }
    const QUuid id = app.meetings().at(kMeetings / 2).id;
    // What the state posted to itself while starting runs before the edits.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    double longestEdit = 0, longestEditRunning = 0, longestPause = 0, longestStall = 0, stallRunning = 0, saveTotal = 0;
    const ControlThread control;
    int edits = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int twice = 0; twice < 2; ++twice) {
            const qint64 before = clock.nsecsElapsed();
            const ThreadTimes timesBefore = threadTimes();
            app.renameMeeting(QStringLiteral("Edit %1").arg(++edits), id);
            longestEdit = std::max(longestEdit, (clock.nsecsElapsed() - before) / 1e6);
            longestEditRunning = std::max(longestEditRunning, (threadTimes().running - timesBefore.running) / 1e6);
        }
        const LoopPauses pauses = runLoopUntil([&] { return !app.librarySaves().hasUnsavedChanges(); });
        longestPause = std::max(longestPause, pauses.pauseMs);
        if (pauses.stallMs > longestStall) {
            longestStall = pauses.stallMs;
            stallRunning = pauses.stallRunningMs;
        }
        saveTotal += clock.nsecsElapsed() / 1e6;
    }
    state.counters["gui_edit_ms_max"] = longestEdit;
    state.counters["gui_edit_cpu_ms_max"] = longestEditRunning;
    state.counters["gui_loop_pause_ms_max"] = longestPause;
    state.counters["gui_loop_stall_ms_max"] = longestStall;
    // Of that stall, the time the thread ran (the rest it slept or was blocked).
    state.counters["gui_loop_stall_cpu_ms"] = stallRunning;
    state.counters["control_stall_ms_max"] = control.longestStall();
    state.counters["save_ms_mean"] = saveTotal / double(state.iterations());
}

} // namespace

BENCHMARK(BM_EditStall)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteMeetings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadMeetings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DurableSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DurableLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveAgainstRawWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadAgainstSimdjson)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeptSaveAgainstRawWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeptLaunch)->Unit(benchmark::kMillisecond)->Iterations(3);
// 0: a 2,500-line transcript in another encoding; 1: 1,000 meetings' notes in it.
BENCHMARK(BM_DamagedLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
