#include "ClaudeDesktopConnector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/DefaultsStore.h"
#include "platform/DesktopLauncher.h"

namespace {

const QString kNotFoundMessage = QStringLiteral(
    "The Brevicanto extension wasn't found in this build. Choose the .mcpb file below, or reinstall the app.");

// Names under which Linux packages of Claude Desktop install their launcher and menu entry.
const QStringList kLauncherNames = {QStringLiteral("claude-desktop")};
const QStringList kDesktopEntryNames = {QStringLiteral("claude-desktop.desktop"),
                                        QStringLiteral("com.anthropic.claude-desktop.desktop"),
                                        QStringLiteral("Claude.desktop")};

bool isUsableBundle(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.suffix().compare(QLatin1String("mcpb"), Qt::CaseInsensitive) == 0;
}

} // namespace

ClaudeDesktopConnector::ClaudeDesktopConnector(DefaultsStore &defaults, QStringList resourceDirs, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_resourceDirs(std::move(resourceDirs))
{
    if (m_resourceDirs.isEmpty()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        m_resourceDirs << appDir << appDir + QStringLiteral("/../share/brevicanto");
    }
}

ClaudeDesktopConnector &ClaudeDesktopConnector::shared()
{
    static ClaudeDesktopConnector *instance = new ClaudeDesktopConnector(DefaultsStore::shared());
    return *instance;
}

QString ClaudeDesktopConnector::bundleNotFoundMessage()
{
    return kNotFoundMessage;
}

std::optional<QString> ClaudeDesktopConnector::locateBundle() const
{
    // A stored path that no longer leads to a bundle is passed over but kept.
    if (const auto stored = m_defaults.stringValue(QString::fromLatin1(kBundleOverrideKey));
        stored && !stored->isEmpty() && isUsableBundle(*stored))
        return QFileInfo(*stored).absoluteFilePath();
    for (const QString &dir : m_resourceDirs) {
        const QString candidate = QDir(dir).filePath(QString::fromLatin1(kBundleFileName));
        if (isUsableBundle(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return std::nullopt;
}

QString ClaudeDesktopConnector::claudeProgram()
{
    for (const QString &name : kLauncherNames) {
        const QString path = DesktopLauncher::findOnPath(name);
        if (!path.isEmpty())
            return path;
    }
    const QString entry = DesktopLauncher::findDesktopEntry(kDesktopEntryNames);
    return entry.isEmpty() ? QString() : DesktopLauncher::desktopEntryProgram(entry);
}

bool ClaudeDesktopConnector::claudeDataFolderExists()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return QFileInfo::exists(configHome + QStringLiteral("/Claude"));
}

bool ClaudeDesktopConnector::isClaudePresent()
{
    return !claudeProgram().isEmpty() || claudeDataFolderExists();
}

void ClaudeDesktopConnector::refresh()
{
    State next;
    next.claudeInstalled = isClaudePresent();
    next.bundlePath = locateBundle();
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT stateChanged();
}

void ClaudeDesktopConnector::install()
{
    setLastError(std::nullopt);
    const auto bundle = locateBundle();
    if (!bundle) {
        // The bundle went away since the last look: the published state says
        // so too, or a page would show it ready beside this error.
        refresh();
        setLastError(kNotFoundMessage);
        return;
    }
    const QString program = claudeProgram();
    if (!program.isEmpty()) {
        const QString error = DesktopLauncher::startDetached(program, {*bundle});
        if (!error.isEmpty())
            setLastError(error);
        return;
    }
    // Only Claude Desktop's data folder was seen: let the desktop pick the handler.
    DesktopLauncher::openWithDefaultApplication(*bundle);
}

void ClaudeDesktopConnector::setLastError(std::optional<QString> error)
{
    if (error == m_lastError)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}
