#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/DesktopLauncher.h"
#include "support/TestMain.h"

// Programs the application starts (the browser, the mail client, the
// assistant app) see its environment, less the secrets in it.
class TestDesktopLauncher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void childrenDoNotSeeTheAPIKeys()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("env.txt"));
        qputenv("OPENAI_API_KEY", "sk-openai-secret");
        qputenv("ANTHROPIC_API_KEY", "sk-ant-secret");
        qputenv("BREVICANTO_TEST_MARKER", "passed-on");
        const QString script = QStringLiteral("env > '%1.part' && mv '%1.part' '%1'").arg(out);
        QCOMPARE(DesktopLauncher::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 30000);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray environment = file.readAll();
        QVERIFY(environment.contains("BREVICANTO_TEST_MARKER=passed-on"));
        QVERIFY(!environment.contains("sk-openai-secret"));
        QVERIFY(!environment.contains("sk-ant-secret"));
        QVERIFY(!environment.contains("OPENAI_API_KEY"));
        QVERIFY(!environment.contains("ANTHROPIC_API_KEY"));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestDesktopLauncher)
#include "TestDesktopLauncher.moc"
