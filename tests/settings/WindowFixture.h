#pragma once

#include <QTest>

#include <memory>

#include "SettingsFixture.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "integrations/UpdateService.h"
#include "settings/SettingsWindow.h"

// A settings window shown offscreen over a SettingsFixture, with an update
// service whose feed is never asked.
struct WindowFixture : SettingsFixture {
    UpdateService updates;
    ClaudeDesktopConnector connector{defaults, {dir.filePath(QStringLiteral("no-bundle"))}};
    std::unique_ptr<SettingsWindow> window;

    explicit WindowFixture(const QString &keyringService)
        : SettingsFixture(keyringService),
          updates(defaults, server.url(QStringLiteral("/feed.json")), QVersionNumber(0, 1))
    {
    }

    // Builds and shows the window (which runs its on-appear refresh).
    SettingsWindow &open()
    {
        SettingsWindow::Services services;
        services.settings = &settings;
        services.updates = &updates;
        services.downloads = &downloads;
        services.endpoints = endpoints();
        services.scheduler = &scheduler;
        services.connector = &connector;
        window = std::make_unique<SettingsWindow>(services);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("settings window not exposed");
        return *window;
    }
};
