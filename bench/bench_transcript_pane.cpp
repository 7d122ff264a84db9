// The transcript pane on a meeting of 2,000 lines: opening it and going to
// the last line until the pane has painted (every line measured and wrapped
// once, the visible ones painted), one new live line on a live transcript
// of 2,000 lines with the list following it, and the playhead moving on by
// one line. Goals: opening under 50 ms to first paint, a live line and a
// playhead step under 1 ms. Also a meeting whose transcript is one segment
// of 5 MB of text (a recording transcribed without a single sentence mark):
// opening it under 100 ms to first paint, and scrolling through it a page
// at a time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include "bench/BenchWidgets.h"
#include "design/PLMotion.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptListView.h"
#include "detail/TranscriptSidePane.h"
#include "state/AppState.h"
#include "tests/support/PrivateAppHome.h"
#include "tests/support/SampleMeetings.h"

namespace {

constexpr int kLines = 2000;

// The application state with its recording settable, to show a live meeting without recorders.
class LiveState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
};

struct Library {
    PrivateAppHome home;
    Meeting meeting = SampleMeetings::meeting(0, kLines);
    std::unique_ptr<LiveState> state;

    Library()
    {
        meeting.speakerCount = 4;
        meeting.diarizationStatus = DiarizationStatus::done;
        home.writeMeetings({meeting});
        state = std::make_unique<LiveState>(home.settings, home.defaults);
    }
};

void BM_OpenAndScrollToEnd(benchmark::State &bench)
{
    Library library;
    for (auto _ : bench) {
        TranscriptSidePane pane(*library.state);
        pane.setFixedWidth(TranscriptSidePane::kWidth);
        pane.resize(TranscriptSidePane::kWidth, 800);
        pane.setMeeting(library.meeting);
        pane.show();
        pane.listView()->scrollToBottom();
        pane.repaint();
        QScrollBar *bar = pane.listView()->verticalScrollBar();
        if (bar->value() != bar->maximum() || bar->maximum() == 0)
            bench.SkipWithError("the list did not reach its end");
        bench.PauseTiming();
        pane.hide();
        QCoreApplication::processEvents();
        bench.ResumeTiming();
    }
}

void BM_LiveLineOnALongTranscript(benchmark::State &bench)
{
    Library library;
    library.state->setActiveMeetingId(library.meeting.id);
    library.state->setRecordingState(RecordingState::recording(QDateTime::currentDateTimeUtc()));
    int said = 0;
    auto line = [&] {
        ++said;
        return LiveTranscriptSegment{.startTime = said * 3.0, .endTime = said * 3.0 + 2.5,
                                     .text = QStringLiteral("Line %1: and then we went over the numbers once more.").arg(said),
                                     .isFinal = true};
    };
    for (int i = 0; i < kLines; ++i)
        library.state->handleLiveSegment(line());
    TranscriptSidePane pane(*library.state);
    pane.resize(TranscriptSidePane::kWidth, 800);
    pane.setMeeting(library.meeting);
    pane.show();
    pane.repaint();
    for (auto _ : bench) {
        library.state->handleLiveSegment(line());
        pane.repaint();
    }
    if (pane.listModel()->rowCount() != kLines + int(bench.iterations()))
        bench.SkipWithError("lines went missing");
}

void BM_PlayheadStep(benchmark::State &bench)
{
    Library library;
    TranscriptSidePane pane(*library.state);
    pane.resize(TranscriptSidePane::kWidth, 800);
    pane.setMeeting(library.meeting);
    pane.show();
    pane.repaint();
    double at = 0;
    for (auto _ : bench) {
        at = at > kLines * 6.0 ? 0 : at + 6.0;
        pane.listModel()->setPlayerTime(at);
        pane.repaint();
    }
}

// One segment of about 5 MB: words of a few lengths, no sentence mark.
Meeting oneLongSegment()
{
    Meeting meeting = SampleMeetings::meeting(0, 1);
    const QStringList words{QStringLiteral("budget"), QStringLiteral("for"), QStringLiteral("the"), QStringLiteral("quarter"), QStringLiteral("looks"), QStringLiteral("reasonable"),
                            QStringLiteral("so"), QStringLiteral("we"), QStringLiteral("ship"), QStringLiteral("in"), QStringLiteral("May"), QStringLiteral("probably")};
    QString text;
    text.reserve(5'300'000);
    for (qsizetype i = 0; text.size() < 5'000'000; ++i)
        text += words[(i * 7 + i / 13) % words.size()] + QLatin1Char(' ');
    meeting.transcript->segments.first().text = text;
    return meeting;
}

void BM_OpenOneLongSegment(benchmark::State &bench)
{
    PrivateAppHome home;
    const Meeting meeting = oneLongSegment();
    home.writeMeetings({meeting});
    LiveState state(home.settings, home.defaults);
    for (auto _ : bench) {
        TranscriptSidePane pane(state);
        pane.setFixedWidth(TranscriptSidePane::kWidth);
        pane.resize(TranscriptSidePane::kWidth, 800);
        pane.setMeeting(meeting);
        pane.show();
        benchmark::DoNotOptimize(pane.grab()); // the first paint, now, off the screen
        bench.PauseTiming();
        pane.hide();
        QCoreApplication::processEvents();
        bench.ResumeTiming();
    }
}

void BM_PageThroughOneLongSegment(benchmark::State &bench)
{
    PrivateAppHome home;
    const Meeting meeting = oneLongSegment();
    home.writeMeetings({meeting});
    LiveState state(home.settings, home.defaults);
    TranscriptSidePane pane(state);
    pane.resize(TranscriptSidePane::kWidth, 800);
    pane.setMeeting(meeting);
    pane.show();
    pane.listView()->scrollToBottom(); // lays the list out
    pane.repaint();
    QScrollBar *bar = pane.listView()->verticalScrollBar();
    if (bar->maximum() < 10 * bar->pageStep())
        bench.SkipWithError("the segment is not many pages long");
    for (auto _ : bench) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        benchmark::DoNotOptimize(pane.listView()->viewport()->grab()); // painted now, off the screen
    }
}

} // namespace

BENCHMARK(BM_OpenOneLongSegment)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageThroughOneLongSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndScrollToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLineOnALongTranscript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayheadStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
