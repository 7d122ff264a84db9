// The settings window's states for the screen renderer.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QScrollBar>
#include <QVersionNumber>

#include <list>

#include "integrations/UpdateService.h"
#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenModelServer.h"
#include "screens/ScreenStage.h"
#include "settings/CloudCredentialsSection.h"
#include "settings/EngineOptionCard.h"
#include "settings/IntelligenceTab.h"
#include "settings/OllamaServerSection.h"
#include "settings/OnDeviceModelSection.h"
#include "settings/SettingsWindow.h"
#include "speech/ModelDownloadManager.h"

namespace {

const QSize kWindow(SettingsWindow::kWidth, SettingsWindow::kHeight);

// What one pictured window runs on, owned by the window. Keys go to a keyring
// service of the renderer's own and are removed again when the window goes.
struct Surroundings : QObject {
    AppSettings settings;
    ModelDownloadManager downloads;
    UpdateService updates;
    ScreenModelServer *server = nullptr;

    explicit Surroundings(ScreenStage &stage)
        : settings(stage.defaults(), KeychainStore(QStringLiteral("app.brevicanto.screens")), QProcessEnvironment()),
          updates(stage.defaults(), QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), QVersionNumber(0, 1))
    {
    }
    ~Surroundings() override
    {
        settings.setOpenAIAPIKey(QString());
        settings.setAnthropicAPIKey(QString());
    }
};

struct Setup {
    LLMProvider provider = LLMProvider::appleFoundation;
    int status = 200; // of the loopback model list; 0 for none
    QByteArray body;
    QString key;
    QString model;
    QString ollamaAddress; // empty: the loopback server
};

SettingsWindow *makeWindow(ScreenStage &stage, const Setup &setup)
{
    auto *around = new Surroundings(stage);
    if (setup.status) {
        around->server = new ScreenModelServer(setup.status, setup.body, around);
        ScreenModelServer::listenForPicture(*around->server, stage);
        around->settings.setOllamaBaseURL(setup.ollamaAddress.isEmpty() ? around->server->address()
                                                                         : setup.ollamaAddress);
    } else if (!setup.ollamaAddress.isEmpty()) {
        around->settings.setOllamaBaseURL(setup.ollamaAddress);
    }
    around->settings.setProvider(setup.provider);
    if (!setup.key.isEmpty()) {
        around->settings.setOpenAIAPIKey(setup.key);
        around->settings.setAnthropicAPIKey(setup.key);
    }
    around->settings.setOpenAIModel(setup.model);
    around->settings.setAnthropicModel(setup.model);
    around->settings.setOllamaModel(setup.model);

    SettingsWindow::Services services;
    services.settings = &around->settings;
    services.updates = &around->updates;
    services.downloads = &around->downloads;
    services.state = &stage.state();
    if (around->server) {
        const QUrl base(around->server->address() + QLatin1Char('/'));
        services.endpoints.openAIBase = base;
        services.endpoints.anthropicBase = base;
    }
    auto *window = new SettingsWindow(services);
    around->setParent(window);
    return window;
}

// Lets the on-appear fetch finish, then scrolls the lower section into view.
QWidget *settleAndScroll(QWidget *shown, bool scroll)
{
    auto *window = static_cast<SettingsWindow *>(shown);
    QElapsedTimer timer;
    timer.start();
    while (window->viewState().loadingModels() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (scroll) {
        // The fetched list lays the page out taller a moment after the fetch
        // ends (later on a busy machine): the page stays scrolled to its end
        // whenever its height changes.
        QScrollBar *bar = window->scrollArea()->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int maximum) { bar->setValue(maximum); });
        bar->setValue(bar->maximum());
    }
    return nullptr;
}

void registerEngine(const char *state, Setup setup, bool scroll = true)
{
    // Kept for the run; the catalog holds copies of the states.
    static std::list<ScreenRegistration> keep;
    keep.emplace_back(
        QStringLiteral("settings"), QString::fromLatin1(state), kWindow,
        [setup](ScreenStage &stage) -> QWidget * { return makeWindow(stage, setup); },
        [scroll](QWidget *shown, ScreenStage &) { return settleAndScroll(shown, scroll); });
}

const QByteArray kOpenAIList = R"({"data":[{"id":"gpt-4o"},{"id":"gpt-4o-mini"},{"id":"o3"},{"id":"babbage-002"},{"id":"whisper-1"}]})";
const QByteArray kAnthropicList =
    R"({"data":[{"id":"claude-sonnet-4-5-20250514","display_name":"Claude Sonnet 4.5"},{"id":"claude-opus-4-1","display_name":"Claude Opus 4.1"}]})";
const QByteArray kOllamaList = R"({"models":[{"name":"aya:8b"},{"name":"llama4:8b"},{"name":"qwen3.5:9b"}]})";

const bool kRegistered = [] {
    registerEngine("intelligence", {LLMProvider::appleFoundation, 0}, false);
    registerEngine("intelligence-ondevice", {LLMProvider::appleFoundation, 0});
    registerEngine("intelligence-ollama", {LLMProvider::ollama, 200, kOllamaList, {}, QStringLiteral("qwen3.5:9b")});
    registerEngine("intelligence-claude",
                   {LLMProvider::anthropic, 200, kAnthropicList, QStringLiteral("sk-ant-screens"),
                    QStringLiteral("claude-sonnet-4-5-20250514")});
    registerEngine("intelligence-openai",
                   {LLMProvider::openAI, 200, kOpenAIList, QStringLiteral("sk-screens"), QStringLiteral("gpt-4o")});
    registerEngine("intelligence-openai-nokey", {LLMProvider::openAI, 0});
    registerEngine("intelligence-failed",
                   {LLMProvider::openAI, 401,
                    R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error"}})",
                    QStringLiteral("sk-screens")});
    registerEngine("intelligence-ollama-unreachable",
                   {LLMProvider::ollama, 0, {}, {}, {}, QStringLiteral("http://127.0.0.1:9")});
    registerEngine("intelligence-ollama-remote",
                   {LLMProvider::ollama, 0, {}, {}, {}, QStringLiteral("http://192.168.1.20:11434")});
    static const ScreenRegistration saved{
        QStringLiteral("settings"), QStringLiteral("saved"), kWindow,
        [](ScreenStage &stage) -> QWidget * { return makeWindow(stage, {LLMProvider::appleFoundation, 0}); },
        [](QWidget *shown, ScreenStage &) -> QWidget * {
            settleAndScroll(shown, false);
            auto *window = static_cast<SettingsWindow *>(shown);
            window->page<IntelligenceTab>()->transcriptionCard(TranscriptionBackend::parakeet)->click();
            return nullptr;
        }};
    static const ScreenRegistration about{
        QStringLiteral("settings"), QStringLiteral("about"), kWindow,
        [](ScreenStage &stage) -> QWidget * {
            auto *window = makeWindow(stage, {LLMProvider::appleFoundation, 0});
            window->viewState().setSelectedTab(SettingsTab::about);
            return window;
        }};
    return true;
}();

} // namespace
