// The main window's library: the empty library, a library with nothing
// selected (with the sidebar and without), the "All meetings" list with a
// meeting in every date group and one being recorded, the save-failure banner
// over the window, and a meeting page being processed or without insights at
// two window sizes.
#include <QWidget>

#include <functional>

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

// The sidebar hidden (F9): the page tells how to bring it back.
const ScreenRegistration kNothingSelectedNoSidebar{QStringLiteral("main-window"),
                                                   QStringLiteral("nothing-selected-sidebar-hidden"), kWindow,
                                                   [](ScreenStage &stage) {
                                                       auto *scene = static_cast<MainWindowScene *>(library(stage));
                                                       scene->setSidebarVisible(false);
                                                       return scene;
                                                   }};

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

// The meeting page inside the window at the first-launch size and at a
// common laptop size, the transcript pane open: the processing strip (the
// longest hint) and the insights banner must show their texts whole.
const QUuid kStandup{QStringLiteral("{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a02}")};

QWidget *meetingPage(ScreenStage &stage, const std::function<void(Meeting &)> &status)
{
    QWidget *shown = library(stage);
    stage.state().updateMeeting(kStandup, status);
    stage.state().setSelectedMeetingId(kStandup);
    return shown;
}

void processing(Meeting &m)
{
    m.transcriptionStatus = TranscriptionStatus::transcribing;
    m.diarizationStatus = DiarizationStatus::pending;
    m.insightsStatus = InsightsStatus::pending;
}

void speakersIdentified(Meeting &m)
{
    m.transcriptionStatus = TranscriptionStatus::done;
    m.diarizationStatus = DiarizationStatus::done;
    m.insightsStatus = InsightsStatus::generating;
}

void insightsUnavailable(Meeting &m)
{
    m.insightsStatus = InsightsStatus::skipped;
    m.insightsError = QStringLiteral("No notes engine is set up. Choose one in Settings \u2192 Intelligence.");
    m.notes.clear();
}

const QList<ScreenRegistration> kMeetingPages = [] {
    QList<ScreenRegistration> pages;
    const QList<std::pair<QString, void (*)(Meeting &)>> states{
        {QStringLiteral("processing"), processing},
        {QStringLiteral("notes-generating"), speakersIdentified},
        {QStringLiteral("insights-unavailable"), insightsUnavailable}};
    for (const QSize size : {MainWindowScene::kOnboardingSize, QSize(1280, 800)}) {
        for (const auto &[name, status] : states) {
            const QString state = name + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            pages.append(ScreenRegistration{QStringLiteral("main-window"), state, size,
                                            [status](ScreenStage &stage) { return meetingPage(stage, status); }});
        }
    }
    return pages;
}();

} // namespace
