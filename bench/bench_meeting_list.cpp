// The meeting list page over a library of 1,000 meetings spread over eight
// months (every date group filled): building the grouped list (filter, order,
// groups, the model's reset), laying it out in the page (every row measured,
// previews wrapped), and one edit of the meeting being recorded, which
// repaints its one row. Goals: building under 20 ms, the row update under 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <QListView>

#include "detail/MeetingListDelegate.h"
#include "detail/MeetingListModel.h"
#include "state/LibraryCalendar.h"
#include "tests/support/SampleMeetings.h"

namespace {

constexpr int kMeetings = 1000;
const QDateTime kNow(QDate(2026, 12, 10), QTime(15, 0), QTimeZone::utc());
const LibraryCalendar kCalendar{kNow, QTimeZone::utc(), Qt::Monday};

MeetingListModel::Source library()
{
    MeetingListModel::Source source;
    source.library = SampleMeetings::library(kMeetings, 0);
    for (int i = 0; i < kMeetings; ++i) {
        Meeting &m = source.library[i];
        m.startedAt = kNow.addSecs(-qint64(i) * 6 * 3600);
        m.endedAt = m.startedAt.addSecs(1800 + i);
        m.isPinned = i % 7 == 0;
    }
    source.folders = MeetingFolder::defaults();
    // The newest meeting is being recorded.
    source.library[0].endedAt.reset();
    source.activeMeetingId = source.library[0].id;
    source.recordingState = RecordingState::recording(kNow);
    return source;
}

void BM_BuildGroupedList(benchmark::State &state)
{
    const MeetingListModel::Source source = library();
    for (auto _ : state) {
        MeetingListModel model;
        model.update(source, kCalendar);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// The page as MeetingListView sets it up, without an application state.
struct Page {
    MeetingListModel model;
    QListView view;
    MeetingListDelegate delegate{model, view};

    Page()
    {
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setUniformItemSizes(false);
        view.resize(820, 700);
    }
};

void BM_LayOutGroupedList(benchmark::State &state)
{
    const MeetingListModel::Source source = library();
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        state.ResumeTiming();
        page->model.update(source, kCalendar);
        page->view.doItemsLayout();
        benchmark::DoNotOptimize(page->view.visualRect(page->model.index(page->model.rowCount() - 1)).bottom());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}

void BM_RecordingRowUpdate(benchmark::State &state)
{
    MeetingListModel::Source source = library();
    Page page;
    page.model.update(source, kCalendar);
    page.view.doItemsLayout();
    int edits = 0;
    for (auto _ : state) {
        source.library[0].title = QStringLiteral("Planning %1").arg(++edits);
        page.model.update(source, kCalendar);
    }
}

} // namespace

BENCHMARK(BM_BuildGroupedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayOutGroupedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordingRowUpdate)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
