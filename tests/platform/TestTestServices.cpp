/*
 * Asks the running services themselves, with the pactl tool and over D-Bus, whether the devices
 * and names the other tests expect are there. Each test first states the service it requires.
 */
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
        // Waits at most 10 s, so a server that does not answer fails the test. The process must
        // have ended before the same object starts the second command.
        QVERIFY(pactl.waitForFinished(10000));
        const QString info = QString::fromUtf8(pactl.readAllStandardOutput());
        QVERIFY2(info.contains(QStringLiteral("Default Sink: ") + QLatin1String(TestServices::kDefaultSink)), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Default Source: ") + QLatin1String(TestServices::kMicSource)), qPrintable(info));
        // The run talks to the server it names, never the other one.
        const QString server = TestServices::onPipeWire() ? QStringLiteral("Server Name: PulseAudio (on PipeWire ")
                                                          : QStringLiteral("Server Name: pulseaudio");
        QVERIFY2(info.contains(server), qPrintable(info));
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        QVERIFY(pactl.waitForFinished(10000));
        const QString sinks = QString::fromUtf8(pactl.readAllStandardOutput());
        // The short list separates its columns with tabs. Searching for the name with a tab on
        // both sides matches whole names only: test_out would otherwise also be found in
        // test_out2.
        for (const char *sink : {TestServices::kDefaultSink, TestServices::kSecondSink, TestServices::kMicFeedSink})
            QVERIFY2(sinks.contains(QLatin1Char('\t') + QLatin1String(sink) + QLatin1Char('\t')), qPrintable(sinks));
    }

    void secretServiceIsOnTheSessionBus()
    {
        REQUIRE_SECRET_SERVICE();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Checked first, so a missing bus is reported with its own error. The next line asks only
        // whether the name has an owner now; no secret is read or stored.
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        QVERIFY(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value());
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestTestServices)
#include "TestTestServices.moc"
