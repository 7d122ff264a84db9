// The transcript pane on a meeting of 2,000 lines: opening it and going to
// the last line until the pane has painted (every line measured and wrapped
// once, the visible ones painted), one new live line on a live transcript
// of 2,000 lines with the list following it, and the playhead moving on by
// one line. Goals: opening under 50 ms to first paint, a live line and a
// playhead step under 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include "bench/BenchWidgets.h"
#include "app/design/PLMotion.h"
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

} // namespace

BENCHMARK(BM_OpenAndScrollToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLineOnALongTranscript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayheadStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
