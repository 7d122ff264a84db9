// The main window's library: the empty library, a library with nothing
// selected, the "All meetings" list with a meeting in every date group and one
// being recorded, and the save-failure banner over the window.
#include <QWidget>

#include "app/MainWindowScene.h"
#include "model/AppSettings.h"
#include "model/DurableJSONNotifier.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "state/AppState.h"

namespace {

constexpr QSize kWindow = MainWindowScene::kDefaultSize;

QWidget *window(ScreenStage &stage)
{
    stage.settings().setOnboardingCompleted(true);
    auto *scene = new MainWindowScene(stage.settings(), stage.state(), nullptr);
    scene->setAudioChooser(nullptr);
    return scene;
}

QWidget *library(ScreenStage &stage)
{
    stage.useFixture(QStringLiteral("library.json"));
    return window(stage);
}

const ScreenRegistration kEmpty{QStringLiteral("main-window"), QStringLiteral("empty-library"), kWindow, window};

const ScreenRegistration kNothingSelected{QStringLiteral("main-window"), QStringLiteral("nothing-selected"), kWindow,
                                          library};

// Tall enough for every date group.
const ScreenRegistration kAllMeetings{QStringLiteral("main-window"), QStringLiteral("all-meetings"), {1100, 1560},
                                      [](ScreenStage &stage) {
                                          QWidget *shown = library(stage);
                                          stage.stageRecording(ScreenStage::kRecordingMeetingId);
                                          stage.state().setActiveListView(SmartListID::all);
                                          return shown;
                                      }};

const ScreenRegistration kSaveFailed{
    QStringLiteral("main-window"), QStringLiteral("save-failed"), kWindow, library, [](QWidget *, ScreenStage &) {
        Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidFail(QStringLiteral("meetings.json"));
        return nullptr;
    }};

} // namespace
