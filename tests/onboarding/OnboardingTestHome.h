#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFuture>

#include "onboarding/OnboardingState.h"
#include "support/PrivateAppHome.h"

// A private home for onboarding tests: the library and settings of
// PrivateAppHome, plus desktop folders of its own so that whether Claude
// Desktop counts as installed is the test's choice (its data folder under
// XDG_CONFIG_HOME), never the machine's.
struct OnboardingTestHome : PrivateAppHome {
    OnboardingTestHome()
    {
        qputenv("XDG_CONFIG_HOME", filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_DIRS", filePath(QStringLiteral("sys-data")).toUtf8());
        QDir().mkpath(filePath(QStringLiteral("config")));
    }

    void setAssistantInstalled(bool installed)
    {
        QDir claude(filePath(QStringLiteral("config/Claude")));
        if (installed)
            QDir().mkpath(claude.path());
        else
            claude.removeRecursively();
    }
};

// Checks whose answers the test gives, for tests about anything but the sound server.
inline OnboardingState::Checks answeredChecks(bool microphone, bool systemAudio, bool onDeviceModel = false)
{
    return {[microphone] { return QtFuture::makeReadyFuture(microphone); },
            [systemAudio] { return QtFuture::makeReadyFuture(systemAudio); },
            [onDeviceModel] { return onDeviceModel; }};
}
