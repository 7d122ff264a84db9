#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"

// A library and settings of the test's own: XDG_DATA_HOME points into a fresh
// temporary folder (so the library files land there), with a defaults file and
// settings over it that see no environment keys. Header-only: tests that use
// it link the model anyway.
struct PrivateAppHome {
    QTemporaryDir dir;
    DefaultsStore defaults;
    AppSettings settings;

    PrivateAppHome()
        : defaults((qputenv("XDG_DATA_HOME", dir.path().toUtf8()), dir.filePath(QStringLiteral("defaults.json"))))
        , settings(defaults, KeychainStore(), QProcessEnvironment())
    {
    }

    QString filePath(const QString &name) const { return dir.filePath(name); }
};
