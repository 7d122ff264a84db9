// The settings window's other pages for the screen renderer.
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QVersionNumber>

#include <list>

#include "integrations/CalendarService.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "integrations/UpdateService.h"
#include "model/AppSettings.h"
#include "platform/ICalendarDocument.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "settings/SettingsWindow.h"
#include "speech/ModelDownloadManager.h"
#include "state/AppState.h"

namespace {

// What one pictured window runs on, owned by the window.
struct PageSurroundings : QObject {
    ModelDownloadManager downloads;
    UpdateService updates;
    ClaudeDesktopConnector connector;

    // The feed address is on the loopback interface, so fetching it stays on this machine.
    explicit PageSurroundings(ScreenStage &stage)
        : updates(stage.defaults(), QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), QVersionNumber(0, 1)),
          connector(stage.defaults(), {QStringLiteral(BREVICANTO_SOURCE_DIR "/tests/data/screens/no-bundle")})
    {
    }
};

// Builds the window over the stage and a new PageSurroundings. The services hold plain pointers,
// so the surroundings must live as long as the window uses them.
SettingsWindow *pageWindow(ScreenStage &stage, SettingsTab tab)
{
    auto *around = new PageSurroundings(stage);
    // PageSurroundings has no meta-object of its own to search by, so the shown hook finds it by
    // this name. Both places must use the same string.
    around->setObjectName(QStringLiteral("surroundings"));
    SettingsWindow::Services services;
    services.settings = &stage.settings();
    services.updates = &around->updates;
    services.downloads = &around->downloads;
    services.state = &stage.state();
    services.connector = &around->connector;
    auto *window = new SettingsWindow(services);
    // The parent can be set only now, since the window needs the services in order to exist.
    // Children are deleted by the base class destructors, so the services are still there while
    // SettingsWindow's own destructor runs.
    around->setParent(window);
    window->viewState().setSelectedTab(tab);
    return window;
}

using StageSetUp = std::function<void(ScreenStage &)>;
// Runs once the window is shown, after its own refresh of the model statuses.
using ShownSetUp = std::function<void(SettingsWindow &, PageSurroundings &)>;

// Adds one page to the catalog under the screen name "settings". Both callbacks may be empty. The
// lambdas hold them by value, because they run long after this function has returned.
void registerPage(const char *state, SettingsTab tab, StageSetUp setUp = {}, ShownSetUp shown = {})
{
    // Kept for the run; the catalog holds copies of the states.
    static std::list<ScreenRegistration> keep;
    keep.emplace_back(
        QStringLiteral("settings"), QString::fromLatin1(state), QSize(SettingsWindow::kWidth, SettingsWindow::kHeight),
        [tab, setUp](ScreenStage &stage) -> QWidget * {
            // The set-up has to run before pageWindow(), which asks for the state and so loads the
            // library. A fixture chosen after that would be ignored.
            if (setUp)
                setUp(stage);
            return pageWindow(stage, tab);
        },
        [shown](QWidget *window, ScreenStage &) -> QWidget * {
            // Both casts are unchecked. They rest on the factory above returning a SettingsWindow
            // and on pageWindow() having attached the named surroundings.
            if (shown)
                shown(*static_cast<SettingsWindow *>(window),
                      *static_cast<PageSurroundings *>(window->findChild<QObject *>(QStringLiteral("surroundings"))));
            return nullptr;
        });
}

// Sets all three models, so none keeps what the window's own refresh found on this machine. The
// three parameters share one type, so the compiler does not notice when they are swapped.
void statuses(PageSurroundings &around, ModelDownloadStatus whisper, ModelDownloadStatus parakeet,
              ModelDownloadStatus diarization)
{
    around.downloads.setStatus(DownloadableModel::whisper, whisper);
    around.downloads.setStatus(DownloadableModel::parakeet, parakeet);
    around.downloads.setStatus(DownloadableModel::diarization, diarization);
}

// Calling the lambda to initialise a constant makes the registrations run during static
// initialisation. The value itself carries nothing.
const bool kRegistered = [] {
    // Between them, the three recording pages show downloaded, notDownloaded, downloading,
    // checking and error.
    registerPage("recording", SettingsTab::recording, {}, [](SettingsWindow &, PageSurroundings &around) {
        statuses(around, ModelDownloadStatus::downloaded(), ModelDownloadStatus::notDownloaded(),
                 ModelDownloadStatus::notDownloaded());
    });
    registerPage("recording-downloading", SettingsTab::recording, {}, [](SettingsWindow &, PageSurroundings &around) {
        statuses(around, ModelDownloadStatus::downloaded(), ModelDownloadStatus::downloading(0.42),
                 ModelDownloadStatus::checking());
    });
    registerPage("recording-failed", SettingsTab::recording, {}, [](SettingsWindow &, PageSurroundings &around) {
        statuses(around,
                 ModelDownloadStatus::error(QStringLiteral("The download of ggml-large-v3-turbo-q5_0.bin was "
                                                           "interrupted after 120000000 of 574041195 bytes.")),
                 ModelDownloadStatus::downloading(0.0), ModelDownloadStatus::downloaded());
    });
    registerPage("assistant", SettingsTab::assistant);
    registerPage("calendar-empty", SettingsTab::calendar);
    registerPage("calendar", SettingsTab::calendar, [](ScreenStage &stage) {
        // Read "now" from files at a fixed place: the page shows both. One
        // read well, one read well that has since grown past the bound (its
        // meetings still offered), one that never was a calendar.
        CalendarService &calendar = stage.state().calendar();
        // The clock is set before any source is added, so no source is read against the real time.
        calendar.setClock([] { return ScreenStage::now(); });
        // A former run leaves this file grown. sharedCopy() finds that its bytes differ and puts
        // the short one back, so the first read succeeds again.
        const QString grown = ScreenStage::sharedCopy(QStringLiteral("work.ics"));
        for (const QString &name : {QStringLiteral("team.ics"), QStringLiteral("broken.ics")})
            calendar.addSource(ScreenStage::sharedCopy(name));
        calendar.addSource(grown);
        // Once all are read, the file grows, and is read again.
        stage.waitFor([&calendar, grown, hasGrown = std::make_shared<bool>(false)] {
            // This condition is polled and moves the scene on as it goes. While a read is under
            // way it answers no; the first idle poll grows the file and starts the second read;
            // later idle polls look for the failure.
            if (calendar.isLoading())
                return false;
            // exchange() returns the old flag, so the branch is taken once. The flag sits behind a
            // shared pointer because copies of the std::function must share it, and because a
            // lambda that is not mutable could not change a plain bool it had captured.
            if (!std::exchange(*hasGrown, true)) {
                // 40 * (1 << 20) is 41943040 bytes, so the file ends 40 MiB past the bound.
                QFile(grown).resize(ICalendarDocument::kMaxBytes + 40 * (1 << 20));
                calendar.refresh();
                return false;
            }
            // Being idle is not enough: the picture waits for the failure that the second read
            // reports.
            return calendar.sourceFailure(grown).has_value();
        });
    });
    // The prompt settings further down the page, with the watch turned off.
    registerPage(
        "calendar-prompts", SettingsTab::calendar,
        [](ScreenStage &stage) {
            stage.settings().setCalendarLeadMinutes(5);
            stage.settings().setCalendarAttendeeThreshold(1);
        },
        [](SettingsWindow &window, PageSurroundings &) {
            window.settings().setCalendarIntegrationEnabled(false);
            QScrollBar *bar = window.scrollArea()->verticalScrollBar();
            // The bar's range depends on the laid-out page, so scrolling belongs in the shown hook
            // and not in the set-up.
            bar->setValue(bar->maximum());
        });
    registerPage("privacy", SettingsTab::privacy, [](ScreenStage &stage) {
        // These totals are kept in the settings, so they are set directly and no fixture is
        // needed. 431 minutes are 7 hours and 11 minutes.
        stage.settings().setLifetimeMeetingsRecorded(12);
        stage.settings().setLifetimeMinutesRecorded(431);
        stage.settings().setLifetimeNotesGenerated(11);
    });
    registerPage("privacy-cloud", SettingsTab::privacy,
                 [](ScreenStage &stage) { stage.settings().setProvider(LLMProvider::anthropic); });
    registerPage("export", SettingsTab::exportLibrary,
                 [](ScreenStage &stage) { stage.useFixture(QStringLiteral("library.json")); });
    // The counterpart of the page above: no set-up, so no fixture is chosen for it here.
    registerPage("export-empty", SettingsTab::exportLibrary);
    return true;
}();

} // namespace
