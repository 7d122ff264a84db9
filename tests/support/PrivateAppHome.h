#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "model/Meeting.h"
#include "platform/DefaultsStore.h"

// A library and settings of the test's own: XDG_DATA_HOME points into a fresh
// temporary folder (so the library files land there), with a defaults file and
// settings over it that see no environment keys. Header-only: tests that use
// it link the model anyway.
struct PrivateAppHome {
    QTemporaryDir dir;
    DefaultsStore defaults;
    AppSettings settings;

    // `dirTemplate`: where the folder is made, as QTemporaryDir takes it; by
    // default the system's temporary folder. `keyringService`: the keyring
    // entries' service, for a test that stores a key (the application's own
    // by default, which other tests running beside it read).
    explicit PrivateAppHome(const QString &dirTemplate = {}, const QString &keyringService = {})
        : dir(dirTemplate.isEmpty() ? QDir::temp().filePath(QStringLiteral("brevicanto-XXXXXX")) : dirTemplate)
        , defaults((qputenv("XDG_DATA_HOME", dir.path().toUtf8()), dir.filePath(QStringLiteral("defaults.json"))))
        , settings(defaults, keyringService.isEmpty() ? KeychainStore() : KeychainStore(keyringService),
                   QProcessEnvironment())
    {
    }

    QString filePath(const QString &name) const { return dir.filePath(name); }

    // Writes `meetings` as the library's "meetings.json", for a state loaded after it.
    bool writeMeetings(const QList<Meeting> &meetings) const
    {
        QDir().mkpath(filePath(QStringLiteral("Brevicanto")));
        QJsonArray array;
        for (const Meeting &meeting : meetings)
            array.append(meeting.toJson());
        QFile file(filePath(QStringLiteral("Brevicanto/meetings.json")));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(array).toJson()) > 0;
    }
};
