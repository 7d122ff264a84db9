// Opening a meeting in the detail column: from the selection (what a click on
// the sidebar's row does) until the meeting page has painted it, for a meeting
// with a 2,000-line transcript and 5,000 lines of notes, coming from a small
// one. The page is the real one over the real application state; the
// meeting's audio files do not exist, so the player's load ends at once on a
// worker. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "bench/BenchWidgets.h"
#include "app/design/PLMotion.h"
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
    std::vector<double> ms;
    for (auto _ : benchState) {
        watch.painted = false;
        timer.start();
        library.state->setSelectedMeetingId(library.large.id);
        while (!watch.painted)
            QApplication::processEvents();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchState.PauseTiming();
        library.state->setSelectedMeetingId(library.small.id);
        settle();
        benchState.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    benchState.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    benchState.counters["max_ms"] = ms.empty() ? 0 : ms.back();
}
BENCHMARK(BM_OpenLongMeeting)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
