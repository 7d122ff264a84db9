#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class DefaultsStore;

// Finds Claude Desktop and the "brevicanto.mcpb" extension bundle, and hands
// the bundle to Claude Desktop, whose own dialog then installs it. One shared
// instance serves the settings pane and onboarding; it lives on the GUI thread.
class ClaudeDesktopConnector : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool claudeInstalled READ claudeInstalled NOTIFY stateChanged)
    Q_PROPERTY(QString bundlePath READ bundlePathOrEmpty NOTIFY stateChanged)
    Q_PROPERTY(bool canInstall READ canInstall NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastErrorOrEmpty NOTIFY lastErrorChanged)

public:
    struct State {
        bool claudeInstalled = false;
        std::optional<QString> bundlePath;
        bool operator==(const State &) const = default;
    };

    static constexpr const char *kBundleOverrideKey = "brevicanto.mcpb.pathOverride";
    static constexpr const char *kBundleFileName = "brevicanto.mcpb";

    // `resourceDirs`: where a shipped bundle is looked for (the default is next
    // to the executable and in ../share/brevicanto).
    explicit ClaudeDesktopConnector(DefaultsStore &defaults, QStringList resourceDirs = {},
                                    QObject *parent = nullptr);

    static ClaudeDesktopConnector &shared();

    State state() const { return m_state; }
    bool claudeInstalled() const { return m_state.claudeInstalled; }
    QString bundlePathOrEmpty() const { return m_state.bundlePath.value_or(QString()); }
    std::optional<QString> lastError() const { return m_lastError; }
    QString lastErrorOrEmpty() const { return m_lastError.value_or(QString()); }
    // The error of an install that found no bundle (it points at the settings
    // page's file chooser).
    static QString bundleNotFoundMessage();
    QString bundleOverrideKey() const { return QString::fromLatin1(kBundleOverrideKey); }

    bool canInstall() const { return m_state.claudeInstalled && m_state.bundlePath.has_value(); }

    // Recomputes state (one change, one signal).
    void refresh();
    // Opens the bundle with Claude Desktop (or the default application when only
    // Claude Desktop's data folder was found). Failures land in lastError; a
    // bundle found missing also updates the state.
    void install();
    // The bundle an install would open: a user override that is an existing
    // regular ".mcpb" file, else the shipped one, else nothing.
    std::optional<QString> locateBundle() const;
    // The Claude Desktop program to start, or empty when none is found.
    static QString claudeProgram();
    // Whether Claude Desktop is installed: its program or its data folder is found.
    static bool isClaudePresent();

Q_SIGNALS:
    void stateChanged();
    void lastErrorChanged();

private:
    void setLastError(std::optional<QString> error);
    static bool claudeDataFolderExists();

    DefaultsStore &m_defaults;
    QStringList m_resourceDirs;
    State m_state;
    std::optional<QString> m_lastError;
};
