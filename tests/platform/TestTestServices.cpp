#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

#include "support/TestMain.h"
#include "support/TestServices.h"

// Guards the test environment itself: every service test relies on these.
class TestTestServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pulseHasTheTestDevices()
    {
        REQUIRE_PULSE();
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        QVERIFY(pactl.waitForFinished(10000));
        const QString info = QString::fromUtf8(pactl.readAllStandardOutput());
        QVERIFY2(info.contains(QStringLiteral("Default Sink: ") + QLatin1String(TestServices::kDefaultSink)), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Default Source: ") + QLatin1String(TestServices::kMicSource)), qPrintable(info));
    }

    void secretServiceIsOnTheSessionBus()
    {
        REQUIRE_SECRET_SERVICE();
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        QVERIFY(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value());
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestTestServices)
#include "TestTestServices.moc"
