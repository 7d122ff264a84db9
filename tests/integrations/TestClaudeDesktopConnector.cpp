/*
 * Checks how ClaudeDesktopConnector picks an .mcpb bundle, decides whether Claude Desktop is
 * present, and hands the bundle over, without the real app being installed. A test first lays out
 * bundles, launchers or desktop entries in a temporary tree, then builds a connector on the shared
 * defaults store and calls refresh() to make it look. Where a launch matters, install() starts a
 * recorder script and waitForLines() reads back the arguments it received. The tests depend on
 * init() having pointed PATH and the XDG variables into that tree before the connector is built.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "integrations/ClaudeDesktopConnector.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"

namespace {

// Writes an executable script that records its arguments, one per line, and
// then leaves "<log>.done" beside them (shell builtins only: PATH is the test's).
QString writeRecorder(const QString &dir, const QString &name, const QString &logPath)
{
    // An empty string comes back if the script can't be created.
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // One arg() call fills both %1 markers and leaves printf's %s alone. The log path lands
    // between single quotes, so it must not contain one itself. The .done file is made after the
    // loop, so once it exists the log is complete; with no arguments it still appears, but no log
    // does.
    file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n: > '%1.done'\n")
                   .arg(logPath)
                   .toUtf8());
    // Closing flushes the buffered text, so the script is whole before anything runs it.
    file.close();
    // Without the execute bit the script could not be started as a program.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Makes a small placeholder file and returns its path, so a call can be nested in an assignment.
// An existing file is cut back to these two bytes.
QString touch(const QString &path)
{
    // QFile doesn't create missing parent folders, so they have to be there before open().
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("PK");
    return path;
}

// Polls for the marker file because the test holds no handle on the launched process. An empty
// list can mean a timeout after 60 seconds, an unreadable log, or a launch without arguments.
QStringList waitForLines(const QString &path)
{
    // The launched program runs on its own, as long as it takes to get going.
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(path + QStringLiteral(".done")); }, 60000))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The script ends each argument with a line break, so a plain split would add an empty last
    // entry; skipping empty parts leaves one entry per argument.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// m_root lives as long as the test object and is shared by its tests and data rows, while the
// paths and the defaults store are renewed for each of them. Files put directly under m_root
// therefore survive into later rows.
class TestClaudeDesktopConnector : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_bin, m_resources, m_log;
    std::unique_ptr<DefaultsStore> m_defaults;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row.
    void init()
    {
        QVERIFY(m_root.isValid());
        // A random number names a new subfolder, so bundles, logs and stored defaults from an
        // earlier row can't be picked up by the next.
        const QString base = m_root.path() + QStringLiteral("/") + QString::number(QRandomGenerator::global()->generate());
        m_bin = base + QStringLiteral("/bin");
        m_resources = base + QStringLiteral("/resources");
        m_log = base + QStringLiteral("/launched.txt");
        QDir().mkpath(m_bin);
        QDir().mkpath(m_resources);
        // Replacing PATH outright, rather than adding to it, keeps a Claude Desktop on the
        // developer's machine out of the results. Launched scripts inherit it too, so they can't
        // count on the usual command line tools.
        qputenv("PATH", m_bin.toUtf8());
        qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_DATA_DIRS", (base + QStringLiteral("/sys-data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
        // Connectors are locals of the test functions, so they are gone before the store they were
        // given is replaced here.
        m_defaults = std::make_unique<DefaultsStore>(base + QStringLiteral("/defaults.json"));
    }

    void bundleLocation_data()
    {
        QTest::addColumn<QString>("override"); // "" none, "file", "deleted", "dir", "wrong-suffix"
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<QString>("expected"); // "override", "shipped", "none"
        QTest::newRow("existing override wins") << "file" << true << "override";
        QTest::newRow("deleted override falls back") << "deleted" << true << "shipped";
        // The directory carries the .mcpb name, so the suffix alone must not be enough for an
        // override to count.
        QTest::newRow("directory override ignored") << "dir" << true << "shipped";
        QTest::newRow("non-bundle override ignored") << "wrong-suffix" << true << "shipped";
        QTest::newRow("nothing anywhere") << "deleted" << false << "none";
        QTest::newRow("shipped only") << "" << true << "shipped";
    }

    void bundleLocation()
    {
        QFETCH(QString, override);
        QFETCH(bool, shipped);
        QFETCH(QString, expected);
        // Path and name under which the connector is expected to find the shipped bundle, given
        // m_resources as its search folder.
        const QString shippedPath = m_resources + QStringLiteral("/brevicanto.mcpb");
        if (shipped)
            touch(shippedPath);
        // This path sits under the shared m_root, so the file made by the first row is still there
        // when the "deleted" row starts, which is why that row removes it. The "dir" row comes
        // later and needs the name free, since mkpath() can't replace a file. Keep this in mind
        // when reordering rows.
        QString overridePath = m_root.path() + QStringLiteral("/mine/my bundle.mcpb");
        if (override == QLatin1String("file"))
            touch(overridePath);
        else if (override == QLatin1String("dir"))
            QDir().mkpath(overridePath);
        else if (override == QLatin1String("wrong-suffix"))
            overridePath = touch(m_root.path() + QStringLiteral("/mine/script.sh"));
        else if (override == QLatin1String("deleted"))
            QFile::remove(overridePath);
        // With no override the key stays unset, which is a different case from storing an empty
        // path.
        if (!override.isEmpty())
            m_defaults->setString(QStringLiteral("brevicanto.mcpb.pathOverride"), overridePath);

        ClaudeDesktopConnector connector(*m_defaults, {m_resources});
        connector.refresh();
        const QString got = connector.bundlePathOrEmpty();
        // An override is expected as an absolute path with symbolic links left as they are, a
        // shipped bundle with links resolved. The two forms differ when the temporary folder is
        // reached through a link.
        if (expected == QLatin1String("override"))
            QCOMPARE(got, QFileInfo(overridePath).absoluteFilePath());
        else if (expected == QLatin1String("shipped"))
            QCOMPARE(got, QFileInfo(shippedPath).canonicalFilePath());
        else
            QVERIFY(got.isEmpty());
        // A stale override stays stored.
        if (!override.isEmpty())
            QCOMPARE(m_defaults->stringValue(QStringLiteral("brevicanto.mcpb.pathOverride")).value_or(QString()),
                     overridePath);
        QCOMPARE(connector.canInstall(), false); // no Claude Desktop in this row set
    }

    void launcherOnPathOpensBundleAsOneArgument()
    {
        writeRecorder(m_bin, QStringLiteral("claude-desktop"), m_log);
        const QString bundle = touch(m_resources + QStringLiteral("/brevicanto.mcpb"));
        // The name holds spaces, a semicolon and a command substitution. Were it split at the
        // spaces, the log would hold several lines, the first ending in "/odd;", instead of the
        // single path expected below.
        const QString tricky = touch(m_root.path() + QStringLiteral("/odd; $(touch pwned) name.mcpb"));
        m_defaults->setString(QStringLiteral("brevicanto.mcpb.pathOverride"), tricky);

        ClaudeDesktopConnector connector(*m_defaults, {m_resources});
        QSignalSpy changed(&connector, &ClaudeDesktopConnector::stateChanged);
        connector.refresh();
        // Program and bundle both turn up in this one refresh, yet they must be announced together
        // with a single signal.
        QCOMPARE(changed.count(), 1);
        QVERIFY(connector.claudeInstalled());
        QVERIFY(connector.canInstall());
        connector.refresh(); // nothing changed: no signal
        QCOMPARE(changed.count(), 1);

        connector.install();
        QVERIFY(!connector.lastError());
        // A shipped bundle exists as well, so this also shows that the override is the one handed
        // over.
        QCOMPARE(waitForLines(m_log), QStringList{QFileInfo(tricky).absoluteFilePath()});
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
        Q_UNUSED(bundle);
    }

    // The script is called claude-app, so the lookup for claude-desktop on PATH finds nothing and
    // the desktop entry has to lead to it.
    void desktopEntryIsFound()
    {
        const QString program = writeRecorder(m_bin, QStringLiteral("claude-app"), m_log);
        const QString entry = qEnvironmentVariable("XDG_DATA_DIRS") + QStringLiteral("/applications/claude-desktop.desktop");
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Exec holds a quoted path and the %U field code; the connector must strip both, as the
        // bare path is expected back.
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Claude\nExec=\"%1\" %U\n").arg(program).toUtf8());
        file.close();
        touch(m_resources + QStringLiteral("/brevicanto.mcpb"));

        ClaudeDesktopConnector connector(*m_defaults, {m_resources});
        // Asked before refresh(), so the answer must not depend on an earlier look.
        QCOMPARE(connector.claudeProgram(), program);
        connector.refresh();
        QVERIFY(connector.canInstall());
    }

    // With neither a launcher nor a desktop entry, the Claude folder under the config home is the
    // remaining sign of an installation. The bundle must then go through xdg-open, which the
    // recorder stands in for.
    void dataFolderOnlyUsesDefaultApplication()
    {
        writeRecorder(m_bin, QStringLiteral("xdg-open"), m_log);
        QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Claude"));
        const QString bundle = touch(m_resources + QStringLiteral("/brevicanto.mcpb"));

        ClaudeDesktopConnector connector(*m_defaults, {m_resources});
        connector.refresh();
        QVERIFY(connector.claudeInstalled());
        connector.install();
        QCOMPARE(waitForLines(m_log), QStringList{QFileInfo(bundle).canonicalFilePath()});
    }

    void missingBundleMessageClearsOnNextInstall()
    {
        writeRecorder(m_bin, QStringLiteral("claude-desktop"), m_log);
        ClaudeDesktopConnector connector(*m_defaults, {m_resources});
        connector.refresh();
        QVERIFY(!connector.canInstall());
        // Called although canInstall() is false: install() must report the missing bundle through
        // lastError.
        connector.install();
        QCOMPARE(connector.lastErrorOrEmpty(),
                 QStringLiteral("The Brevicanto extension wasn't found in this build. Choose the .mcpb file "
                                "below, or reinstall the app."));
        touch(m_resources + QStringLiteral("/brevicanto.mcpb"));
        // No refresh() comes between placing the file and this call, so install() has to look for
        // the bundle again itself and drop the old message.
        connector.install();
        QVERIFY(!connector.lastError());
    }

    // The bundle removed between the look and the click: the error, and the
    // state no longer claims a bundle (one change, one signal).
    void aBundleGoneAtTheClickIsNoLongerReady()
    {
        writeRecorder(m_bin, QStringLiteral("claude-desktop"), m_log);
        const QString bundle = touch(m_resources + QStringLiteral("/brevicanto.mcpb"));
        ClaudeDesktopConnector connector(*m_defaults, {m_resources});
        connector.refresh();
        QVERIFY(connector.canInstall());
        QVERIFY(QFile::remove(bundle));
        // The spy starts after refresh(), so the signal from the first look isn't counted.
        QSignalSpy changed(&connector, &ClaudeDesktopConnector::stateChanged);
        connector.install();
        QCOMPARE(connector.lastErrorOrEmpty(),
                 QStringLiteral("The Brevicanto extension wasn't found in this build. Choose the .mcpb file "
                                "below, or reinstall the app."));
        QCOMPARE(changed.size(), 1);
        // Only the bundle half of the state is cleared; Claude itself still counts as installed.
        QCOMPARE(connector.state().bundlePath, std::nullopt);
        QVERIFY(connector.claudeInstalled());
        QVERIFY(!connector.canInstall());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp file, not in
// a header.
BREVICANTO_TEST_GUILESS_MAIN(TestClaudeDesktopConnector)
#include "TestClaudeDesktopConnector.moc"
