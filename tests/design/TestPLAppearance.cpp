#include <QApplication>
#include <QDBusConnection>
#include <QPalette>
#include <QSignalSpy>
#include <QtTest>

#include "app/design/PLAppearance.h"
#include "platform/ColorSchemePortal.h"
#include "support/FakeSettingsPortal.h"
#include "support/TestMain.h"

using Scheme = PLAppearance::Scheme;

namespace {

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

class TestPLAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run inside a D-Bus session");
        m_startPalette = QApplication::palette();
    }

    void cleanup() { QApplication::setPalette(m_startPalette); }

    void theDesktopPreferenceDecidesAndSwitchesLive()
    {
        QApplication::setPalette(paletteWithWindow(Qt::white)); // the palette would say light
        FakeSettingsPortal fake(FakeSettingsPortal::privateServiceName(), 1);
        QVERIFY(fake.registerOnBus());
        auto *portal = new ColorSchemePortal(nullptr, QDBusConnection::sessionBus(), FakeSettingsPortal::privateServiceName());
        PLAppearance appearance(portal);
        portal->setParent(&appearance);
        QCOMPARE(appearance.scheme(), Scheme::Dark);

        QSignalSpy changed(&appearance, &PLAppearance::changed);
        fake.setColorScheme(2);
        QVERIFY(changed.wait());
        QCOMPARE(appearance.scheme(), Scheme::Light);

        // "No preference" hands the choice back to the palette.
        QApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20)));
        QCOMPARE(appearance.scheme(), Scheme::Light);
        fake.setColorScheme(0);
        QVERIFY(changed.wait());
        QCOMPARE(appearance.scheme(), Scheme::Dark);
    }

    void withoutAPortalThePaletteDecidesLive()
    {
        QApplication::setPalette(paletteWithWindow(QColor(0x1e, 0x1e, 0x1e)));
        PLAppearance appearance(nullptr);
        QCOMPARE(appearance.scheme(), Scheme::Dark);

        QSignalSpy changed(&appearance, &PLAppearance::changed);
        QApplication::setPalette(paletteWithWindow(QColor(0xef, 0xf0, 0xf1)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(appearance.scheme(), Scheme::Light);
    }

    void anOverridePinsTheSchemeUntilReleased()
    {
        QApplication::setPalette(paletteWithWindow(Qt::white));
        PLAppearance appearance(nullptr);
        appearance.setOverride(Scheme::Dark);
        QVERIFY(appearance.isDark());
        QApplication::setPalette(paletteWithWindow(QColor(0xf5, 0xf5, 0xf5)));
        QVERIFY(appearance.isDark());
        appearance.setOverride(std::nullopt);
        QCOMPARE(appearance.scheme(), Scheme::Light);
    }

private:
    QPalette m_startPalette;
};

BREVICANTO_TEST_MAIN(TestPLAppearance)
#include "TestPLAppearance.moc"
