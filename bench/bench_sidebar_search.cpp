// A keystroke in the sidebar's search field over a library of 1,000 meetings
// with notes of a few kilobytes (some accented letters among them): a search
// that folds the whole library first (what the first keystroke after a
// change of the library costs), and the keystroke as the sidebar runs it,
// over the folded library, the results list refilled; and the first
// keystroke after one meeting's notes changed, timed from the library's
// change signal so that it includes the results' own update for the change.
// Goal: a keystroke under 10 ms, the first one after a change included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "bench/BenchStall.h"
#include "bench/BenchWidgets.h"
#include "design/PLMotion.h"
#include "sidebar/MeetingSearch.h"
#include "sidebar/SidebarMeetingItem.h"
#include "sidebar/SidebarSearchResults.h"
#include "state/AppState.h"
#include "tests/support/PrivateAppHome.h"
#include "tests/support/SampleMeetings.h"

namespace {

constexpr int kMeetings = 1000;
// Typed one letter at a time: each prefix is one keystroke.
const QString kTyped = QStringLiteral("réunion budget");

QList<Meeting> library()
{
    QList<Meeting> meetings = SampleMeetings::library(kMeetings, 0);
    QString notes;
    for (int line = 0; notes.size() < 3000; ++line)
        notes += QStringLiteral("- Point %1: we went over the plan, the café order and the next milestone.\n").arg(line);
    for (int i = 0; i < kMeetings; ++i) {
        meetings[i].notes = notes + (i % 10 == 0 ? QStringLiteral("Réunion budget trimestrielle.") : QString());
        if (i % 25 == 0)
            meetings[i].title = QStringLiteral("Réunion %1").arg(i);
    }
    return meetings;
}

void BM_SearchMatch(benchmark::State &state)
{
    const QList<Meeting> meetings = library();
    qsizetype length = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MeetingSearch::results(meetings, kTyped.left(length)));
        length = length % kTyped.size() + 1;
    }
}

// The library as the state finds it on disk.
void writeLibrary(const PrivateAppHome &home)
{
    QDir().mkpath(home.filePath(QStringLiteral("Brevicanto")));
    QJsonArray array;
    for (const Meeting &meeting : library())
        array.append(meeting.toJson());
    QFile file(home.filePath(QStringLiteral("Brevicanto/meetings.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(array).toJson());
}

void BM_SearchKeystroke(benchmark::State &state)
{
    PrivateAppHome home;
    writeLibrary(home);
    AppState appState(home.settings, home.defaults);
    const SidebarMeetingContext context{appState, {}, {}};
    SidebarSearchResults results(context);
    results.resize(280, 800);
    results.show();
    qsizetype length = 1;
    for (auto _ : state) {
        results.setSearchText(kTyped.left(length));
        length = length % kTyped.size() + 1;
    }
}

void BM_FirstKeystrokeAfterChange(benchmark::State &state)
{
    PrivateAppHome home;
    writeLibrary(home);
    AppState appState(home.settings, home.defaults);
    if (appState.meetings().size() != kMeetings) {
        state.SkipWithError("could not load the library");
        return;
    }
    // Connected before the results, so the clock starts before they see the change.
    QElapsedTimer clock;
    qint64 cpuAtChange = 0;
    QObject::connect(&appState, &AppState::meetingsChanged, [&] {
        cpuAtChange = threadTimes().running;
        clock.start();
    });
    const SidebarMeetingContext context{appState, {}, {}};
    SidebarSearchResults results(context);
    results.resize(280, 800);
    results.show();
    results.setSearchText(kTyped.left(1));
    const QUuid edited = appState.meetings().at(kMeetings / 2).id;
    const QString notes = appState.meetings().at(kMeetings / 2).notes;
    std::vector<double> ms, cpu;
    qsizetype length = 2;
    for (auto _ : state) {
        state.PauseTiming();
        appState.updateNotes(notes + QString::number(ms.size()), {}, edited);
        state.ResumeTiming();
        results.setSearchText(kTyped.left(length));
        ms.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back((threadTimes().running - cpuAtChange) / 1e6);
        length = length % kTyped.size() + 1;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["change_and_keystroke_ms_median"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["change_and_keystroke_ms_max"] = ms.empty() ? 0 : ms.back();
    // The GUI thread's own CPU time for the same, whatever else runs on the machine.
    state.counters["change_and_keystroke_cpu_ms_median"] = cpu.empty() ? 0 : cpu[cpu.size() / 2];
    state.counters["change_and_keystroke_cpu_ms_max"] = cpu.empty() ? 0 : cpu.back();
}

} // namespace

BENCHMARK(BM_SearchMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstKeystrokeAfterChange)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
