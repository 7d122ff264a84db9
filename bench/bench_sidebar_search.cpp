// A keystroke in the sidebar's search field over a library of 1,000 meetings
// with notes of a few kilobytes (some accented letters among them): a search
// that folds the whole library first (what the first keystroke after a
// change of the library costs), and the keystroke as the sidebar runs it,
// over the folded library, the results list refilled. Goal: a keystroke
// under 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "bench/BenchWidgets.h"
#include "app/design/PLMotion.h"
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

void BM_SearchKeystroke(benchmark::State &state)
{
    PrivateAppHome home;
    // The library as the state finds it on disk.
    QDir().mkpath(home.filePath(QStringLiteral("Brevicanto")));
    QJsonArray array;
    for (const Meeting &meeting : library())
        array.append(meeting.toJson());
    QFile file(home.filePath(QStringLiteral("Brevicanto/meetings.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(array).toJson()) < 0) {
        state.SkipWithError("could not write the library");
        return;
    }
    file.close();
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

} // namespace

BENCHMARK(BM_SearchMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
