// The onboarding flow's pages and controls for the screen renderer.
#include <QFutureInterface>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include "integrations/CalendarService.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "integrations/CalendarSettings.h"
#include "model/AppSettings.h"
#include "onboarding/OnbBrandMark.h"
#include "onboarding/OnbBullet.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbKbd.h"
#include "onboarding/OnbMeta.h"
#include "onboarding/OnbOnDeviceModelCard.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbProgressBar.h"
#include "onboarding/OnbRadio.h"
#include "onboarding/OnbSecondaryButton.h"
#include "onboarding/OnbSurface.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnboardingFlow.h"
#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenModelServer.h"
#include "screens/ScreenStage.h"
#include "speech/ModelDownloadManager.h"

namespace {

using Step = OnboardingState::Step;
using Fallback = OnboardingState::NotesFallback;
// Builds the onboarding flow at a chosen step with its surroundings staged, plus one page that
// shows the controls by themselves. flowScreen turns a state name, a step and a Setup into a
// registration with two callbacks: the first has flowAt prepare folders, calendar, checks and
// model server and move the flow forward, the second runs Setup::then on the flow once it is
// shown. The services belong to the flow, which is also how the second callback finds them.
// XDG_CONFIG_HOME is changed for the whole process while a flow lives and put back when it is
// destroyed.
const QSize kFlowSize(1040, 720);

// nothing and everything give finished checks that answer false or true, and checking gives ones
// that stay unfinished. flowAt also sets up the calendar from it, and leaves the calendar alone
// for checking.
enum class Found { nothing, everything, checking };

QFuture<bool> answer(Found found)
{
    if (found == Found::checking) {
        QFutureInterface<bool> pending; // never answers: the checks are still running
        // The returned future shares its state with the local interface, so it stays valid after
        // this scope, and without reportFinished it stays running. Waiting on it would block for
        // good.
        pending.reportStarted();
        return pending.future();
    }
    return QtFuture::makeReadyFuture(found == Found::everything);
}

// How a picture's flow is set up beyond what its checks find.
struct Setup {
    // The defaults describe a computer where the checks succeed and the extension bundle is there,
    // but with no assistant app, on-device model or Ollama; a registration names just what
    // differs.
    Found found = Found::everything;
    bool assistant = false;       // Claude Desktop installed
    bool bundle = true;           // the extension bundle ships
    bool onDeviceModel = false;   // the on-device notes model is in place
    bool onDeviceEligible = true; // this computer could run it
    // missing points the settings at a port with no server started for it, detected at a server
    // with a canned model list, and silent at a listening socket that sends nothing.
    enum class Ollama { missing, detected, silent } ollama = Ollama::missing;
    // Runs on the flow once shown: download statuses, choices.
    std::function<void(OnboardingFlow &, ModelDownloadManager &)> then = {};
};

// The flow over the stage's settings at `step`: its checks answer as `setup`
// says; the calendar has a readable file when everything is found, and was
// asked for without success when nothing is. Claude Desktop's data folder
// lives in the stage, so the step count is the picture's own.
QWidget *flowAt(ScreenStage &stage, Step step, const Setup &setup)
{
    const QString home = stage.libraryPath() + QStringLiteral("/home");
    // Folders from an earlier picture would otherwise remain, and a leftover config/Claude would
    // make a picture without the assistant look as if it had one.
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/config"));
    // qgetenv gives an empty array for an unset variable, which the restoring step below turns
    // back into unset. The saved value is the machine's own only if the previous flow is already
    // destroyed.
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Has to come before the connector is built and refreshed below, so that it looks in the
    // stage's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
    if (setup.assistant)
        QDir().mkpath(home + QStringLiteral("/config/Claude"));
    QDir().mkpath(home + QStringLiteral("/bundle"));
    if (setup.bundle) {
        // The end of the block closes the file, so its bytes are written out before the connector
        // looks for the bundle. With bundle false the folder exists but stays empty.
        QFile bundle(home + QStringLiteral("/bundle/brevicanto.mcpb"));
        bundle.open(QIODevice::WriteOnly);
        bundle.write("PK");
    }

    auto *calendar = new CalendarService(CalendarSettings(stage.defaults()));
    if (setup.found == Found::everything) {
        calendar->addSource(QStringLiteral(BREVICANTO_SOURCE_DIR "/tests/data/calendar/one-off.ics"));
        // Waits for the load to end so the page isn't drawn with the calendar still loading.
        stage.waitFor([calendar] { return !calendar->isLoading(); });
    } else if (setup.found == Found::nothing) {
        calendar->requestAccessIfNeeded();
    }
    const Found found = setup.found;
    // The checks may run after flowAt has returned, so they hold copies instead of the setup
    // reference. The two that return futures give the same answer, and the two that return bool
    // answer at once.
    OnboardingState::Checks checks{[found] { return answer(found); }, [found] { return answer(found); },
                                   [on = setup.onDeviceModel] { return on; },
                                   [eligible = setup.onDeviceEligible] { return eligible; }};
    auto *downloads = new ModelDownloadManager;
    auto *connector = new ClaudeDesktopConnector(stage.defaults(), {home + QStringLiteral("/bundle")});
    connector->refresh();

    QObject *server = nullptr;
    switch (setup.ollama) {
    case Setup::Ollama::missing:
        stage.settings().setOllamaBaseURL(QStringLiteral("http://127.0.0.1:9"));
        break;
    case Setup::Ollama::detected: {
        auto *answering = new ScreenModelServer(
            200, R"({"models":[{"name":"llama3.1:8b"},{"name":"mistral-nemo:latest"}]})");
        ScreenModelServer::listenForPicture(*answering, stage);
        stage.settings().setOllamaBaseURL(answering->address());
        server = answering;
        break;
    }
    case Setup::Ollama::silent: {
        // Takes the connection and never answers: the first look is still running.
        auto *silent = new QTcpServer;
        ScreenModelServer::listenForPicture(*silent, stage);
        // serverPort() is 0 until the socket listens, so the address has to be built after
        // listenForPicture.
        stage.settings().setOllamaBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(silent->serverPort()));
        server = silent;
        break;
    }
    }

    auto *flow = new OnboardingFlow(new OnboardingState(stage.settings(), calendar, checks),
                                    {downloads, connector, nullptr});
    // Parenting to the flow ties the services' lifetime to it and lets findChild reach the
    // download manager and the connector later on. The casts give the list one element type;
    // server is null when Ollama is missing.
    for (QObject *owned : {static_cast<QObject *>(calendar), static_cast<QObject *>(downloads),
                           static_cast<QObject *>(connector), server})
        if (owned)
            owned->setParent(flow);
    // The pictures drawn after this one see the machine's own folder again.
    QObject::connect(flow, &QObject::destroyed, [savedConfigHome] {
        if (savedConfigHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfigHome);
    });
    // next() is called until the flow stands at the wanted step, so that step has to be one this
    // setup's flow passes through, or the loop would not end.
    while (flow->state().step() != step)
        flow->state().next();
    return flow;
}

ScreenRegistration flowScreen(const char *state, Step step, Setup setup = {})
{
    // setup is copied into both callbacks because the registration outlives this call. The second
    // callback casts the shown widget back to the OnboardingFlow that flowAt returned.
    return {"onboarding", state, kFlowSize, [step, setup](ScreenStage &stage) { return flowAt(stage, step, setup); },
            [setup](QWidget *shown, ScreenStage &) -> QWidget * {
                auto *flow = static_cast<OnboardingFlow *>(shown);
                if (setup.then)
                    setup.then(*flow, *flow->findChild<ModelDownloadManager *>());
                return nullptr;
            }};
}

// A download status for a model, set once the flow's own status check has answered.
std::function<void(OnboardingFlow &, ModelDownloadManager &)> status(DownloadableModel model, ModelDownloadStatus value)
{
    // No download is asked for here: the status is written straight to the manager, so a picture
    // can show any stage or error.
    return [model, value](OnboardingFlow &, ModelDownloadManager &downloads) { downloads.setStatus(model, value); };
}

const ScreenRegistration kWelcome = flowScreen("welcome", Step::welcome);
const ScreenRegistration kChecking = flowScreen("permissions-checking", Step::permissions, {Found::checking});
const ScreenRegistration kGranted = flowScreen("permissions-granted", Step::permissions);
const ScreenRegistration kDenied = flowScreen("permissions-no-sound-server", Step::permissions, {Found::nothing});

// Puts a default-constructed status over whatever the flow's own check found, so the picture
// doesn't depend on the models on this machine.
const ScreenRegistration kTranscribeChecking = flowScreen(
    "transcription-checking", Step::transcribe, {.then = status(DownloadableModel::parakeet, {})});
const ScreenRegistration kTranscribeDownloading =
    flowScreen("transcription-downloading", Step::transcribe,
               {.then = status(DownloadableModel::parakeet, ModelDownloadStatus::downloading(0.427))});
const ScreenRegistration kTranscribeFailed = flowScreen(
    "transcription-failed", Step::transcribe,
    {.then = status(DownloadableModel::parakeet,
                    ModelDownloadStatus::error(QStringLiteral("The model hub answered 503 Service Unavailable.")))});
const ScreenRegistration kTranscribeInstalled = flowScreen(
    "transcription-installed", Step::transcribe,
    {.then = status(DownloadableModel::parakeet, ModelDownloadStatus::downloaded())});

// The silent server keeps the first look for models open, so the page stays in its checking look.
const ScreenRegistration kNotesChecking =
    flowScreen("notes-checking", Step::notes, {.ollama = Setup::Ollama::silent});
const ScreenRegistration kNotesMissing = flowScreen("notes-missing", Step::notes);
// The on-device card clicked before its model is downloaded: it says so and
// hands the keyboard to "Download model".
const ScreenRegistration kNotesAskedEarly = flowScreen(
    "notes-on-device-clicked-early", Step::notes, {.then = [](OnboardingFlow &flow, ModelDownloadManager &) {
        flow.findChild<OnbOnDeviceModelCard *>()->click();
    }});
const ScreenRegistration kNotesDownloading = flowScreen(
    "notes-on-device-downloading", Step::notes,
    {.then = [](OnboardingFlow &flow, ModelDownloadManager &downloads) {
         flow.state().setNotesFallback(Fallback::appleIntelligence);
         downloads.setStatus(DownloadableModel::languageModel, ModelDownloadStatus::downloading(0.18));
     }});
const ScreenRegistration kNotesDownloadFailed = flowScreen(
    "notes-on-device-failed", Step::notes,
    {.then = status(DownloadableModel::languageModel,
                    ModelDownloadStatus::error(QStringLiteral("The connection to the model hub was lost.")))});
const ScreenRegistration kNotesOnDevice = flowScreen(
    "notes-on-device-chosen", Step::notes,
    {.onDeviceModel = true,
     .then = [](OnboardingFlow &flow, ModelDownloadManager &) {
         flow.state().setNotesFallback(Fallback::appleIntelligence);
     }});
const ScreenRegistration kNotesIneligible =
    flowScreen("notes-on-device-unsupported", Step::notes, {.onDeviceEligible = false});
const ScreenRegistration kNotesDetected = flowScreen(
    "notes-detected", Step::notes,
    {.ollama = Setup::Ollama::detected, .then = [](OnboardingFlow &flow, ModelDownloadManager &) {
         // This name isn't among the two models the canned server lists, so the picture shows a
         // chosen model that the server doesn't offer.
         flow.state().setSelectedOllamaModel(QStringLiteral("qwen2.5:14b"));
     }});

const ScreenRegistration kAssistantReady =
    flowScreen("assistant-ready", Step::assistant, {.assistant = true});
const ScreenRegistration kAssistantNoBundle =
    flowScreen("assistant-no-extension", Step::assistant, {.assistant = true, .bundle = false});
const ScreenRegistration kAssistantFailed = flowScreen(
    "assistant-failed", Step::assistant,
    {.assistant = true, .then = [](OnboardingFlow &flow, ModelDownloadManager &) {
         // The bundle went away between the look and the click.
         auto *connector = flow.findChild<ClaudeDesktopConnector *>();
         // bundlePath holds a value because refresh ran in flowAt with the bundle in place.
         // Removing the file without another refresh leaves the connector with an outdated path,
         // so install() has no bundle to work from.
         QFile::remove(*connector->state().bundlePath);
         connector->install();
     }});

const ScreenRegistration kPrivacyOff = flowScreen("privacy-off", Step::privacy);
const ScreenRegistration kPrivacyOn = flowScreen(
    "privacy-on", Step::privacy,
    {.then = [](OnboardingFlow &flow, ModelDownloadManager &) { flow.state().settings().setAnalyticsOptIn(true); }});

const ScreenRegistration kReady = flowScreen(
    "ready", Step::ready,
    {.ollama = Setup::Ollama::detected,
     .then = [](OnboardingFlow &flow, ModelDownloadManager &downloads) {
         flow.state().setTranscriptionChoice(DownloadableModel::parakeet);
         downloads.setStatus(DownloadableModel::parakeet, ModelDownloadStatus::downloaded());
     }});
// Contrasts with the picture above: the checks answer false, Ollama is missing by default and the
// transcription model is still at 0.6.
const ScreenRegistration kReadyPartly = flowScreen(
    "ready-partly", Step::ready,
    {.found = Found::nothing, .then = [](OnboardingFlow &flow, ModelDownloadManager &downloads) {
         flow.state().setTranscriptionChoice(DownloadableModel::parakeet);
         downloads.setStatus(DownloadableModel::parakeet, ModelDownloadStatus::downloading(0.6));
     }});

// Every control on one page, in each of its looks.
QWidget *controls(ScreenStage &)
{
    auto *page = new OnbSurface({0, PLColorToken::bgWindow, PLColorToken::bgWindow, 0, false});
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *tags = new QHBoxLayout;
    tags->setSpacing(8);
    tags->addWidget(new OnbTag(QStringLiteral("Required"), OnbTag::Tone::strong));
    tags->addWidget(new OnbTag(QStringLiteral("Optional"), OnbTag::Tone::soft));
    tags->addWidget(new OnbTag(QStringLiteral("Installed"), OnbTag::Tone::ok));
    tags->addWidget(new OnbTag(QStringLiteral("Not found"), OnbTag::Tone::warn));
    tags->addSpacing(16);
    tags->addWidget(new OnbKbd(QStringLiteral("Ctrl")));
    tags->addWidget(new OnbKbd(QStringLiteral("R")));
    tags->addSpacing(16);
    tags->addWidget(new OnbMeta(QStringLiteral("~/.local/share/app.brevicanto.Brevicanto/huggingface")));
    tags->addStretch(1);
    column->addLayout(tags);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right")}, {}));
    buttons->addWidget(
        new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right"), true}, {}));
    buttons->addWidget(new OnbPrimaryButton(QStringLiteral("Start your first meeting"),
                                            {QStringLiteral("record.circle"), {}, false, PLColorToken::rec}, {}));
    buttons->addWidget(new OnbSecondaryButton(QStringLiteral("Grant access"), {}, false, {}));
    buttons->addWidget(new OnbSecondaryButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), true, {}));
    buttons->addWidget(new OnbGhostButton(QStringLiteral("Back"), {}));
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    for (const bool selected : {true, false}) {
        // The selected card gets a callback that does nothing and the other an empty
        // std::function, so the pair shows a card with an action and one without.
        auto *card = new OnbCard(selected, selected ? std::function<void()>([] {}) : std::function<void()>());
        auto *head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(new OnbRadio(selected));
        head->addWidget(new MenuLabel(selected ? QStringLiteral("Ollama") : QStringLiteral("Set up later"),
                                      MenuFont::system(14, QFont::DemiBold), PLColorToken::ink1));
        head->addStretch(1);
        card->contentLayout()->addLayout(head);
        card->contentLayout()->addWidget(new OnbBullet(
            QStringLiteral("A bullet line that is long enough to wrap onto a second line inside its card.")));
        // Equal stretch shares the row: 840 less 48 of margins and 12 of spacing leaves 780, or
        // 390 for each card.
        cards->addWidget(card, 1);
    }
    column->addLayout(cards);

    // The fraction and the label agree: 252 / 600 = 0.42.
    column->addWidget(new OnbProgressBar(0.42, QStringLiteral("252 / 600 MB")));
    // 1.7 here and -0.5 below lie outside 0 to 1, to show what the bar draws for such values; this
    // one also has no label.
    column->addWidget(new OnbProgressBar(1.7, std::nullopt));
    column->addWidget(new OnbProgressBar(-0.5, QStringLiteral("0 MB")));
    auto *brand = new QHBoxLayout;
    brand->setContentsMargins(0, 0, 0, 8);
    brand->addWidget(new OnbBrandMark);
    brand->addStretch(1);
    column->addLayout(brand);
    column->addStretch(1);
    return page;
}

const ScreenRegistration kControls{"onboarding", "controls", {840, 460}, &controls};

} // namespace
