#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

#include "platform/ColorSchemePortal.h"
#include "support/FakeSettingsPortal.h"
#include "support/TestMain.h"

using Preference = ColorSchemePortal::Preference;
Q_DECLARE_METATYPE(std::optional<ColorSchemePortal::Preference>)

class TestColorSchemePortal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run inside a D-Bus session");
    }

    void readsTheDesktopPreference_data()
    {
        QTest::addColumn<bool>("modern");
        QTest::addColumn<uint>("value");
        QTest::addColumn<Preference>("expected");
        QTest::newRow("ReadOne, dark") << true << 1u << Preference::PreferDark;
        QTest::newRow("ReadOne, light") << true << 2u << Preference::PreferLight;
        QTest::newRow("ReadOne, no preference") << true << 0u << Preference::NoPreference;
        QTest::newRow("ReadOne, unknown value") << true << 7u << Preference::NoPreference;
        QTest::newRow("old portal, Read, dark") << false << 1u << Preference::PreferDark;
        QTest::newRow("old portal, Read, light") << false << 2u << Preference::PreferLight;
    }

    void readsTheDesktopPreference()
    {
        QFETCH(bool, modern);
        QFETCH(uint, value);
        QFETCH(Preference, expected);
        FakeSettingsPortal fake(FakeSettingsPortal::privateServiceName(), value, modern);
        QVERIFY(fake.registerOnBus());

        // The name is owned already, so the answer is there on return.
        ColorSchemePortal portal(nullptr, QDBusConnection::sessionBus(), FakeSettingsPortal::privateServiceName());
        QVERIFY(portal.preference().has_value());
        QCOMPARE(*portal.preference(), expected);
    }

    void followsChangesLive()
    {
        FakeSettingsPortal fake(FakeSettingsPortal::privateServiceName(), 1);
        QVERIFY(fake.registerOnBus());
        ColorSchemePortal portal(nullptr, QDBusConnection::sessionBus(), FakeSettingsPortal::privateServiceName());
        QCOMPARE(portal.preference(), std::optional(Preference::PreferDark));
        QSignalSpy changed(&portal, &ColorSchemePortal::preferenceChanged);

        // Other settings of the portal are not the colour scheme.
        fake.emitSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 2);
        fake.emitSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2);
        fake.setColorScheme(2);
        QVERIFY(changed.wait());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(portal.preference(), std::optional(Preference::PreferLight));
    }

    void withoutAPortalThePreferenceStaysUnknownUntilOneAppears()
    {
        ColorSchemePortal portal(nullptr, QDBusConnection::sessionBus(), FakeSettingsPortal::privateServiceName());
        QSignalSpy changed(&portal, &ColorSchemePortal::preferenceChanged);
        // The asynchronous read fails (no such name); nothing is guessed.
        QVERIFY(!changed.wait(300));
        QVERIFY(!portal.preference().has_value());

        // A portal started later (by activation) is followed from its first signal.
        FakeSettingsPortal fake(FakeSettingsPortal::privateServiceName(), 2);
        QVERIFY(fake.registerOnBus());
        fake.setColorScheme(1);
        QVERIFY(changed.wait());
        QCOMPARE(portal.preference(), std::optional(Preference::PreferDark));
    }

    void withoutABusThereIsNoPreference()
    {
        const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                   QStringLiteral("brevicanto-no-bus"));
        QVERIFY(!none.isConnected());
        ColorSchemePortal portal(nullptr, none, FakeSettingsPortal::privateServiceName());
        QVERIFY(!portal.preference().has_value());
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestColorSchemePortal)
#include "TestColorSchemePortal.moc"
