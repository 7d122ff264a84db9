#include "DesktopLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

namespace DesktopLauncher {

QString findOnPath(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

static QStringList applicationDirs()
{
    QStringList dirs;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    const QStringList parts = dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : parts)
        dirs << dir + QStringLiteral("/applications");
    return dirs;
}

QString findDesktopEntry(const QStringList &fileNames)
{
    for (const QString &dir : applicationDirs()) {
        for (const QString &name : fileNames) {
            const QFileInfo info(dir + QLatin1Char('/') + name);
            if (info.isFile())
                return info.absoluteFilePath();
        }
    }
    return {};
}

// Desktop entries are plain "Key=Value" lines in groups. QSettings' INI reader
// mangles quoted Exec values, so the two keys we need are read directly.
static QHash<QString, QString> desktopEntryKeys(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inMainGroup && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

QString desktopEntryProgram(const QString &desktopEntryPath)
{
    const auto keys = desktopEntryKeys(desktopEntryPath);
    if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return {};
    const QString exec = keys.value(QStringLiteral("Exec"));
    QString program;
    if (exec.startsWith(QLatin1Char('"'))) {
        const qsizetype end = exec.indexOf(QLatin1Char('"'), 1);
        program = end > 0 ? exec.mid(1, end - 1) : QString();
    } else {
        program = exec.section(QLatin1Char(' '), 0, 0);
    }
    if (program.isEmpty())
        return {};
    return QFileInfo(program).isAbsolute() ? program : findOnPath(program);
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *secret : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY"})
        environment.remove(QLatin1String(secret));
    return environment;
}

QString startDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return QStringLiteral("No program to start.");
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(childEnvironment());
    if (!process.startDetached())
        return QStringLiteral("Could not start %1: %2").arg(QFileInfo(program).fileName(), process.errorString());
    return {};
}

QString openWithDefaultApplication(const QString &path)
{
    const QString opener = findOnPath(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QStringLiteral("xdg-open is not installed.");
    return startDetached(opener, {path});
}

} // namespace DesktopLauncher
