// Opening a meeting in the detail column: from the selection (what a click on
// the sidebar's row does) until the meeting page has painted it, for a long
// meeting (2,000 transcript lines of spoken length and vocabulary, and 5,000
// lines of notes), coming from a small one. The page is the real one over the
// real application state, made just before the first open as when the program
// starts; the meeting's audio files do not exist, so the player's load ends at
// once on a worker. Goal: under 50 ms, the worst of 20 opens (the first open
// after the page was made is one of them and usually the worst). On a busy
// machine much of an open is the GUI thread waiting for a free core: beside
// the time itself the benchmark gives the thread's own CPU time for an open
// and the time less the kernel's run-queue delay of the thread (unqueued).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <random>

#include "bench/BenchStall.h"
#include "bench/BenchWidgets.h"
#include "design/PLMotion.h"
#include "detail/MeetingContent.h"
#include "detail/MeetingRecordingView.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptListView.h"
#include "detail/TranscriptSidePane.h"
#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "state/AppState.h"
#include "tests/support/SampleMeetings.h"

namespace {

constexpr int kTranscriptLines = 2000;
constexpr int kNoteLines = 5000;

// Words as people say them in a meeting: mostly common ones, and names,
// numbers and subject words from a vocabulary of thousands (each new word
// is measured when a line is first laid out).
QString spokenWord(std::mt19937 &random)
{
    static const QStringList common = QStringLiteral(
        "the to and of a I that we it is you in for this so on be have with are not just like what we're "
        "think about but yeah can do if know there was they at all going it's need one would get our "
        "right um that's some as from will then out more how time should maybe team next week really "
        "also make sure because okay when which could see by up I'm already do an those still go").split(u' ');
    static const QStringList syllables = QStringLiteral(
        "ka ro mi tel san dor ve lin ash pro gram ber ton cus ment ric fi nal ver sion plat form an da "
        "li zer qua ter bud get on board ing mar ket rev en ue sche dule de ploy ment").split(u' ');
    const double u = std::uniform_real_distribution<double>(0, 1)(random);
    if (u < 0.7)
        return common[std::uniform_int_distribution<qsizetype>(0, common.size() - 1)(random)];
    if (u < 0.75)
        return QString::number(std::uniform_int_distribution<int>(2, 2400)(random));
    // One of 4,000 made-up words, the first ones far more often.
    const int word = int(std::pow(4000.0, std::uniform_real_distribution<double>(0, 1)(random)));
    QString made;
    for (int seed = word + 7; seed > 0; seed /= int(syllables.size()))
        made += syllables[seed % syllables.size()];
    return word % 5 == 0 ? made.left(1).toUpper() + made.mid(1) : made;
}

// A line of 3 to 40 words in sentences; one in 50 is a long turn of 150.
QString spokenLine(std::mt19937 &random)
{
    const auto oneIn = [&random](int n) { return std::uniform_int_distribution<int>(1, n)(random) == 1; };
    const int words = oneIn(50) ? 150 : std::uniform_int_distribution<int>(3, 40)(random);
    QString line;
    bool sentenceStart = true;
    for (int i = 0; i < words; ++i) {
        QString word = spokenWord(random);
        if (sentenceStart)
            word[0] = word[0].toUpper();
        const bool last = i + 1 == words;
        sentenceStart = !last && oneIn(10);
        line += word;
        if (last || sentenceStart)
            line += u'.';
        else if (oneIn(15))
            line += u',';
        if (!last)
            line += u' ';
    }
    return line;
}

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
        std::mt19937 random(54);
        for (TranscriptSegment &segment : large.transcript->segments)
            segment.text = spokenLine(random);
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
    // Whether the transcript's list has laid out all its lines (it lays out
    // the first ones for the first paint and the rest on the event loop).
    const TranscriptSidePane *pane = view.findChild<MeetingContent *>()->transcriptColumn();
    const auto allLinesLaidOut = [pane] {
        const TranscriptListModel &lines = *pane->listModel();
        return lines.rowCount() == 0 || !pane->listView()->isVisible()
            || pane->listView()->visualRect(lines.index(lines.rowCount() - 1)).isValid();
    };
    QElapsedTimer timer;
    std::vector<double> ms, cpu, unqueued, laidOut;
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
        while (!allLinesLaidOut())
            QApplication::processEvents();
        laidOut.push_back(timer.nsecsElapsed() / 1e6);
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
    // Until every transcript line is laid out (the scroll bar's full range).
    benchState.counters["lines_median_ms"] = median(laidOut);
    benchState.counters["lines_max_ms"] = laidOut.empty() ? 0 : laidOut.back();
}
BENCHMARK(BM_OpenLongMeeting)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
