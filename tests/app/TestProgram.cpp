#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The real program: it starts on a fresh home and ends cleanly when the
// session asks it to (SIGTERM, SIGINT), through the same quit path as the menu.
class TestProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsCleanlyOnTerminationSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void endsCleanlyOnTerminationSignals()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BREVICANTO_UPDATE_FEED"), QStringLiteral("http://127.0.0.1:9/feed.json"));
        env.insert(QStringLiteral("BREVICANTO_API_BASE"), QStringLiteral("http://127.0.0.1:9/"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(BREVICANTO_PROGRAM), {});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        // Up and serving events: it has made its settings folder.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.filePath(QStringLiteral("data/Brevicanto"))), 30000);
        QTest::qWait(500);

        ::kill(pid_t(program.processId()), signal);
        QVERIFY2(program.waitForFinished(30000), program.readAll().constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "TestProgram.moc"
