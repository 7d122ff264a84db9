#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ManualScheduler.h"
#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "platform/HttpClient.h"
#include "settings/SettingsViewState.h"
#include "speech/ModelDownloadManager.h"
#include "support/TestHttpServer.h"

// A settings window's surroundings on a private home: its own defaults file,
// keyring items under a service of the test's own, a download manager whose
// hub is never reached unless a test says so, a hand-driven clock and one
// loopback server answering for all three model lists.
struct SettingsFixture {
    QTemporaryDir dir;
    DefaultsStore defaults;
    AppSettings settings;
    ModelDownloadManager downloads;
    ManualScheduler scheduler;
    TestHttpServer server;

    explicit SettingsFixture(const QString &keyringService)
        : defaults((qputenv("XDG_DATA_HOME", dir.path().toUtf8()), dir.filePath(QStringLiteral("defaults.json")))),
          settings(defaults, KeychainStore(keyringService), QProcessEnvironment())
    {
        downloads.setHubEndpoint(server.url(QStringLiteral("/hub/")));
    }

    ~SettingsFixture()
    {
        // Leaves no key behind in the test keyring.
        settings.setOpenAIAPIKey(QString());
        settings.setAnthropicAPIKey(QString());
    }

    SettingsViewState::Endpoints endpoints() const
    {
        return {server.url(QStringLiteral("/")), server.url(QStringLiteral("/")), HttpClient::shared()};
    }

    std::unique_ptr<SettingsViewState> makeState()
    {
        return std::make_unique<SettingsViewState>(settings, downloads, endpoints(), scheduler);
    }

    // Requests the server saw for one path.
    int hits(const QByteArray &path) const
    {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path == path;
        return count;
    }

    static bool waitUntilIdle(const SettingsViewState &state)
    {
        return QTest::qWaitFor([&] { return !state.loadingModels(); }, 20'000);
    }
};
