// The sidebar's meeting entries: every status mark (being recorded, waiting,
// transcribing, done, failed) in the search results, the results of a search
// over the screen library, a search without a match, and an entry's context menu.
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>

#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "sidebar/MeetingSidebar.h"
#include "sidebar/SidebarMeetingList.h"
#include "sidebar/SidebarSearchResults.h"
#include "sidebar/SidebarToolbar.h"
#include "state/AppState.h"

namespace {

constexpr QSize kColumn{280, 720};

MeetingSidebar *searching(ScreenStage &stage, const QString &fixture, const QString &query)
{
    stage.useFixture(fixture);
    auto *sidebar = new MeetingSidebar(stage.state(), nullptr);
    sidebar->toolbar()->field()->setText(query);
    return sidebar;
}

const ScreenRegistration kStatuses{
    QStringLiteral("sidebar-entries"), QStringLiteral("statuses"), kColumn, [](ScreenStage &stage) {
        MeetingSidebar *sidebar = searching(stage, QStringLiteral("sidebar-statuses.json"), QStringLiteral("roadmap"));
        stage.stageRecording(ScreenStage::kRecordingMeetingId);
        // The launch turns an unfinished transcription back to waiting: one is running again.
        const QList<Meeting> &meetings = stage.state().meetings();
        stage.state().updateMeeting(meetings.at(1).id,
                                    [](Meeting &m) { m.transcriptionStatus = TranscriptionStatus::transcribing; });
        stage.state().setSelectedMeetingId(meetings.at(3).id);
        return sidebar;
    }};

const ScreenRegistration kResults{QStringLiteral("sidebar-entries"), QStringLiteral("search"), kColumn,
                                  [](ScreenStage &stage) {
                                      return searching(stage, QStringLiteral("library.json"), QStringLiteral("e"));
                                  }};

const ScreenRegistration kNoMatch{QStringLiteral("sidebar-entries"), QStringLiteral("no-match"), kColumn,
                                  [](ScreenStage &stage) {
                                      return searching(stage, QStringLiteral("library.json"), QStringLiteral("zebra"));
                                  }};

const ScreenRegistration kMenu{
    QStringLiteral("sidebar-entries"), QStringLiteral("context-menu"), kColumn,
    [](ScreenStage &stage) {
        return searching(stage, QStringLiteral("library.json"), QStringLiteral("review"));
    },
    [](QWidget *shown, ScreenStage &) -> QWidget * {
        SidebarMeetingList *list = static_cast<MeetingSidebar *>(shown)->searchResults()->resultList();
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &event);
        return list->openMenu();
    }};

} // namespace
