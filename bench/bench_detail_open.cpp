// Opening a meeting in the detail column: from the selection (what a click on
// the sidebar's row does) until the meeting page has painted it, for a meeting
// with a 2,000-line transcript and 5,000 lines of notes, coming from a small
// one. The page is the real one over the real application state; the
// meeting's audio files do not exist, so the player's load ends at once on a
// worker. Goal: under 50 ms, the worst of 20 opens. On a busy machine much of
// an open is the GUI thread waiting for a free core: beside the time itself
// the benchmark gives the thread's own CPU time for an open and the time less
// the kernel's run-queue delay of the thread (unqueued).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "bench/BenchStall.h"
#include "bench/BenchWidgets.h"
#include "design/PLMotion.h"
#include "detail/MeetingRecordingView.h"
#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "state/AppState.h"
#include "tests/support/SampleMeetings.h"

namespace {

constexpr int kTranscriptLines = 2000;
constexpr int kNoteLines = 5000;

// Notes of headings, bullets, sub-bullets and plain lines, some in bold.
QString longNotes()
{
    QStringList lines;
    lines.reserve(kNoteLines);
    for (int i = 0; i < kNoteLines; ++i) {
        switch (i % 10) {
        case 0:
            lines << QStringLiteral("## Topic %1").arg(i / 10);
            break;
        case 1:
            lines << QStringLiteral("A line of plain text about item %1, with **a bold phrase** in it.").arg(i);
            break;
        case 5:
        case 6:
            lines << QStringLiteral("\t- Sub-point %1 under the bullet above").arg(i);
            break;
        default:
            lines << QStringLiteral("- Bullet %1: follow up with the team about the rollout").arg(i);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Counts paint events of the page.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

struct Library {
    DefaultsStore defaults;
    AppSettings settings;
    std::unique_ptr<AppState> state;
    Meeting small;
    Meeting large;

    Library()
        : defaults(QDir::temp().filePath(QStringLiteral("bench-detail-open-defaults.json")))
        , settings(defaults, KeychainStore(), QProcessEnvironment())
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Brevicanto");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        small = SampleMeetings::meeting(0, 3);
        large = SampleMeetings::meeting(1, kTranscriptLines);
        large.notes = longNotes();
        large.notesAIRanges.clear();
        QJsonArray array{small.toJson(), large.toJson()};
        QFile file(folder + QStringLiteral("/meetings.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
        file.close();
        state = std::make_unique<AppState>(settings, defaults);
    }
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void BM_OpenLongMeeting(benchmark::State &benchState)
{
    Library library;
    MeetingRecordingView view(*library.state, MeetingCommands{});
    view.resize(1280, 800);
    view.show();
    PaintWatch watch;
    view.installEventFilter(&watch);
    library.state->setSelectedMeetingId(library.small.id);
    settle();
    QElapsedTimer timer;
    std::vector<double> ms, cpu, unqueued;
    for (auto _ : benchState) {
        watch.painted = false;
        const ThreadTimes before = threadTimes();
        timer.start();
        library.state->setSelectedMeetingId(library.large.id);
        while (!watch.painted)
            QApplication::processEvents();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        const ThreadTimes after = threadTimes();
        cpu.push_back((after.running - before.running) / 1e6);
        unqueued.push_back(ms.back() - (after.waiting - before.waiting) / 1e6);
        benchState.PauseTiming();
        library.state->setSelectedMeetingId(library.small.id);
        settle();
        benchState.ResumeTiming();
    }
    // The first open after the page was made pays for what later ones find
    // ready (fonts loaded, code paged in): usually the worst of the 20.
    benchState.counters["first_ms"] = ms.empty() ? 0 : ms.front();
    benchState.counters["first_cpu_ms"] = cpu.empty() ? 0 : cpu.front();
    const auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    benchState.counters["median_ms"] = median(ms);
    benchState.counters["max_ms"] = ms.empty() ? 0 : ms.back();
    benchState.counters["cpu_median_ms"] = median(cpu);
    benchState.counters["cpu_max_ms"] = cpu.empty() ? 0 : cpu.back();
    benchState.counters["unqueued_median_ms"] = median(unqueued);
    benchState.counters["unqueued_max_ms"] = unqueued.empty() ? 0 : unqueued.back();
}
BENCHMARK(BM_OpenLongMeeting)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
