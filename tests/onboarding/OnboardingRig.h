#pragma once

#include <QAbstractButton>
#include <QTest>

#include <memory>

#include "OnboardingTestHome.h"
#include "integrations/CalendarService.h"
#include "integrations/CalendarSettings.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "onboarding/OnboardingFlow.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"
#include "support/ModelHubServer.h"

// An onboarding flow over real parts: a private home, the download manager
// fetching from a model hub on 127.0.0.1, the assistant connector looking
// for its bundle in the home's "bundle" folder, a calendar service, and an
// Ollama address nobody answers on until the test says otherwise.
struct OnboardingRig {
    OnboardingTestHome home;
    ModelHubServer hub;
    ModelDownloadManager downloads;
    ClaudeDesktopConnector connector{home.defaults, {home.filePath(QStringLiteral("bundle"))}};
    std::unique_ptr<CalendarService> calendar;
    std::unique_ptr<OnboardingFlow> flow;
    bool diarizationEnabled = false;

    OnboardingRig()
    {
        downloads.setHubEndpoint(hub.url());
        downloads.setDiarizationEnabledCheck([this] { return diarizationEnabled; });
        home.settings.setOllamaBaseURL(QStringLiteral("http://127.0.0.1:9"));
    }

    ~OnboardingRig() { flow.reset(); }

    OnboardingFlow &makeFlow(OnboardingState::Checks checks, AppState *appState = nullptr)
    {
        calendar = std::make_unique<CalendarService>(CalendarSettings(home.defaults));
        flow = std::make_unique<OnboardingFlow>(new OnboardingState(home.settings, calendar.get(), std::move(checks)),
                                                OnboardingFlow::Services{&downloads, &connector, appState});
        flow->resize(1040, 720);
        return *flow;
    }

    OnboardingState &state() const { return flow->state(); }

    template <typename Page>
    Page *page() const
    {
        return qobject_cast<Page *>(flow->page());
    }

    // Shows the flow, waits for the model checks, then moves on to `step`.
    bool showAt(OnboardingState::Step step)
    {
        flow->show();
        if (!QTest::qWaitFor([&] { return downloads.status(DownloadableModel::whisper).kind()
                                          != ModelDownloadStatus::Kind::checking; }, 30000))
            return false;
        for (int i = 0; i < 10 && state().step() != step; ++i)
            state().next();
        return state().step() == step;
    }

    // Moves on to `step` unseen, then shows the flow there: only that page
    // appears, before the model checks have answered.
    bool openAt(OnboardingState::Step step)
    {
        for (int i = 0; i < 10 && state().step() != step; ++i)
            state().next();
        flow->show();
        return state().step() == step && QTest::qWaitForWindowExposed(flow.get());
    }

    // Publishes every file of `model` on the hub, `file` giving how it behaves.
    void serve(DownloadableModel model, ModelHubServer::File file = {})
    {
        const QList<HubFile> files = ModelLocations::filesOf(model);
        for (qsizetype i = 0; i < files.size(); ++i) {
            ModelHubServer::File each = file;
            each.content = payload(120'000 + int(i) * 20'000, char(i + int(model)));
            hub.addFile(files[i].repository(), files[i].fileName, each);
        }
    }

    // Replaces how every file of `model` behaves.
    void reserve(DownloadableModel model, ModelHubServer::File file)
    {
        for (const HubFile &each : ModelLocations::filesOf(model))
            hub.updateFile(each.repository(), each.fileName, file);
    }

    bool waitFor(DownloadableModel model, ModelDownloadStatus::Kind kind)
    {
        return QTest::qWaitFor([&] { return downloads.status(model).kind() == kind; }, 30000);
    }

    // Clicks the page's button of that object name.
    bool click(const char *name) const
    {
        auto *button = flow->page()->findChild<QAbstractButton *>(QLatin1String(name));
        if (!button || !button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    static QByteArray payload(int size, char seed)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(seed + i * 31 + (i >> 7));
        return bytes;
    }
};
