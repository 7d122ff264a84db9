// The library sidebar: idle over the screen library, while a meeting records
// (with "Recording now"), and with the search field focused and holding text.
#include <QLineEdit>

#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "sidebar/MeetingSidebar.h"
#include "sidebar/SidebarToolbar.h"
#include "state/AppState.h"

namespace {

constexpr QSize kColumn{280, 720};

MeetingSidebar *sidebar(ScreenStage &stage)
{
    stage.useFixture(QStringLiteral("library.json"));
    return new MeetingSidebar(stage.state(), nullptr);
}

const ScreenRegistration kIdle{QStringLiteral("sidebar"), QStringLiteral("idle"), kColumn, [](ScreenStage &stage) {
                                   MeetingSidebar *shown = sidebar(stage);
                                   stage.state().setActiveListView(SmartListID::all);
                                   return shown;
                               }};

const ScreenRegistration kRecording{QStringLiteral("sidebar"), QStringLiteral("recording"), kColumn,
                                    [](ScreenStage &stage) {
                                        MeetingSidebar *shown = sidebar(stage);
                                        stage.stageRecording(ScreenStage::kRecordingMeetingId);
                                        stage.state().setSelectedMeetingId(ScreenStage::kRecordingMeetingId);
                                        return shown;
                                    }};

const ScreenRegistration kSearch{QStringLiteral("sidebar"), QStringLiteral("search"), kColumn, sidebar,
                                 [](QWidget *shown, ScreenStage &) -> QWidget * {
                                     auto *toolbar = static_cast<MeetingSidebar *>(shown)->toolbar();
                                     toolbar->focusSearch();
                                     toolbar->field()->setText(QStringLiteral("review"));
                                     return nullptr;
                                 }};

} // namespace
