#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class AppSettings;
class AppState;
class DefaultsStore;

// A private home for one rendered screen: its own library folder and
// settings file (XDG_DATA_HOME and the defaults file point into a temporary
// folder), optionally filled from a fixture in tests/data/screens/, and the
// real application state over it. Screens read a fixed "now" from here so that
// relative dates in the pictures do not change from day to day.
class ScreenStage
{
public:
    // fixture: a file name under tests/data/screens/ copied in as
    // "meetings.json" before the state loads, or empty for an empty library.
    explicit ScreenStage(const QString &fixture = {});
    ~ScreenStage();

    AppState &state();
    AppSettings &settings();
    DefaultsStore &defaults();

    // Thursday 2026-12-10, 15:00 local time.
    static QDateTime now();
    // The folder holding the library files (for screens that read audio).
    QString libraryPath() const;
    static QString dataPath(const QString &name);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<AppState> m_state;
    QString m_fixture;
};
