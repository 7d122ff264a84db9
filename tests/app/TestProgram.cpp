#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The real program: it starts on a fresh home and ends cleanly when the
// session asks it to (SIGTERM, SIGINT), through the same quit path as the menu.
class TestProgram : public QObject {
    Q_OBJECT

    // A fresh home for the program, on the offscreen platform, that reaches
    // no network service.
    static QProcessEnvironment environment(const QTemporaryDir &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("BREVICANTO_UPDATE_FEED"), QStringLiteral("http://127.0.0.1:9/feed.json"));
        env.insert(QStringLiteral("BREVICANTO_API_BASE"), QStringLiteral("http://127.0.0.1:9/"));
        return env;
    }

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
        QProcess program;
        program.setProcessEnvironment(environment(home));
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

    // A second launch on the same library never reads or writes it: it hands
    // its command line to the running program and ends.
    void aSecondLaunchHandsOverToTheRunningOne()
    {
        QTemporaryDir home;
        QProcess first;
        first.setProcessEnvironment(environment(home));
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(QStringLiteral(BREVICANTO_PROGRAM), {});
        QVERIFY2(first.waitForStarted(10000), qPrintable(first.errorString()));
        const QString library = home.filePath(QStringLiteral("data/Brevicanto"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(library), 30000);
        QTest::qWait(1000);

        // The running program's recording, as its file holds it: no end time yet.
        const QByteArray recording = R"([
    {
        "id": "6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B",
        "startedAt": "2026-03-02T09:00:00Z",
        "title": "Being recorded"
    }
]
)";
        QFile meetings(QDir(library).filePath(QStringLiteral("meetings.json")));
        QVERIFY(meetings.open(QIODevice::WriteOnly));
        meetings.write(recording);
        meetings.close();

        QProcess second;
        second.setProcessEnvironment(environment(home));
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(BREVICANTO_PROGRAM), {QStringLiteral("--from-the-second")});
        QVERIFY2(second.waitForFinished(30000), "the second launch kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(meetings.open(QIODevice::ReadOnly));
        QCOMPARE(meetings.readAll(), recording);
        QByteArray firstOutput;
        QTRY_VERIFY_WITH_TIMEOUT((firstOutput += first.readAll()).contains("A second launch handed over its command line"), 10000);
        QCOMPARE(first.state(), QProcess::Running);

        // A program killed outright leaves its lock behind; the next launch takes it over.
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        QProcess third;
        third.setProcessEnvironment(environment(home));
        third.setProcessChannelMode(QProcess::MergedChannels);
        third.start(QStringLiteral(BREVICANTO_PROGRAM), {});
        QVERIFY2(third.waitForStarted(10000), qPrintable(third.errorString()));
        const auto lockHolder = [&] {
            QFile lock(QDir(library).filePath(QStringLiteral("Brevicanto.lock")));
            return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), third.processId(), 30000);
        ::kill(pid_t(third.processId()), SIGTERM);
        QVERIFY2(third.waitForFinished(30000), third.readAll().constData());
        QCOMPARE(third.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "TestProgram.moc"
