/*
 * Checks which source decides between the light and the dark scheme: an override first, then the
 * desktop's setting from the portal, then the lightness of the application palette. Each test sets
 * a palette, builds its own PLAppearance and changes one source at a time, watching scheme() and
 * the changed signal. The portal is a fake served on the session bus, so its changes arrive
 * asynchronously, while palette changes are expected to act at once. The application palette is
 * shared by the whole process and is put back after each test.
 */
#include <QApplication>
#include <QDBusConnection>
#include <QPalette>
#include <QSignalSpy>
#include <QtTest>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLPalette.h"
#include "platform/ColorSchemePortal.h"
#include "support/FakeSettingsPortal.h"
#include "support/TestMain.h"

using Scheme = PLAppearance::Scheme;

namespace {

QPalette paletteWithWindow(const QColor &window)
{
    // Starts from the current palette and replaces only the window colour, the one role these
    // tests vary to make a desktop look light or dark.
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
        // Without a bus the fake portal could not register, so the whole run stops here with a
        // clear message.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run inside a D-Bus session");
        m_startPalette = QApplication::palette();
    }

    // Runs after a test's local PLAppearance is gone, so nothing is left to react to the restored
    // palette or to replace it.
    void cleanup() { QApplication::setPalette(m_startPalette); }

    void theDesktopPreferenceDecidesAndSwitchesLive()
    {
        QApplication::setPalette(paletteWithWindow(Qt::white)); // the palette would say light
        // The fake starts at 1, which means "prefer dark" in the desktop portal's color-scheme
        // setting; 2 means light and 0 no preference. The private service name keeps a real portal
        // on the same bus out of the test.
        FakeSettingsPortal fake(FakeSettingsPortal::privateServiceName(), 1);
        QVERIFY(fake.registerOnBus());
        auto *portal = new ColorSchemePortal(nullptr, QDBusConnection::sessionBus(), FakeSettingsPortal::privateServiceName());
        PLAppearance appearance(portal);
        // Gives the portal an owner: it is deleted with the appearance, which itself goes before
        // the fake because it was declared later.
        portal->setParent(&appearance);
        QCOMPARE(appearance.scheme(), Scheme::Dark);

        QSignalSpy changed(&appearance, &PLAppearance::changed);
        fake.setColorScheme(2);
        // The new value travels over D-Bus, so the event loop has to run before the scheme can be
        // compared.
        QVERIFY(changed.wait());
        QCOMPARE(appearance.scheme(), Scheme::Light);

        // "No preference" hands the choice back to the palette.
        QApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20)));
        // The palette is dark by now, yet the portal still says light and wins.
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
        // No event loop runs between the two lines, so the signal has to be emitted within
        // setPalette, and just once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(appearance.scheme(), Scheme::Light);
    }

    void anOverridePinsTheSchemeUntilReleased()
    {
        QApplication::setPalette(paletteWithWindow(Qt::white));
        PLAppearance appearance(nullptr);
        appearance.setOverride(Scheme::Dark);
        QVERIFY(appearance.isDark());
        // Another palette change while pinned must not let the desktop's light colours through.
        QApplication::setPalette(paletteWithWindow(QColor(0xf5, 0xf5, 0xf5)));
        QVERIFY(appearance.isDark());
        appearance.setOverride(std::nullopt);
        QCOMPARE(appearance.scheme(), Scheme::Light);
    }

    // Qt's own windows, menus and tooltips take the design's palette of the
    // scheme; the desktop's palette behind it still decides the scheme.
    void theApplicationPaletteFollowsTheScheme()
    {
        QApplication::setPalette(paletteWithWindow(Qt::white));
        PLAppearance appearance(nullptr);
        appearance.setApplicationPalette(&PLPalette::make);
        // Compares the live application palette, role by role, with the design's colours for the
        // given scheme.
        const auto shows = [](Scheme scheme) {
            const QPalette palette = QApplication::palette();
            for (const auto &[role, token] : std::initializer_list<std::pair<QPalette::ColorRole, PLColorToken>>{
                     {QPalette::Window, PLColorToken::bgWindow},
                     {QPalette::WindowText, PLColorToken::ink1},
                     {QPalette::Base, PLColorToken::bgElevated},
                     {QPalette::Text, PLColorToken::ink1},
                     {QPalette::ToolTipBase, PLColorToken::bgElevated},
                     {QPalette::ToolTipText, PLColorToken::ink1},
                     {QPalette::Highlight, PLColorToken::accent}}) {
                if (palette.color(role) != PLColor::get(token, scheme))
                    return false;
            }
            return true;
        };
        QVERIFY(shows(Scheme::Light));
        appearance.setOverride(Scheme::Dark);
        QVERIFY(shows(Scheme::Dark));

        // Released, the desktop's light palette decides again, not our dark one.
        appearance.setOverride(std::nullopt);
        QCOMPARE(appearance.scheme(), Scheme::Light);
        QVERIFY(shows(Scheme::Light));

        // A desktop theme turning dark still switches, and ours replaces it.
        QSignalSpy changed(&appearance, &PLAppearance::changed);
        QApplication::setPalette(paletteWithWindow(QColor(0x1e, 0x1e, 0x1e)));
        // Installing the design's dark palette is itself a palette change; a count of one shows
        // that it is not taken for another switch of the desktop.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(appearance.scheme(), Scheme::Dark);
        QVERIFY(shows(Scheme::Dark));
    }

private:
    QPalette m_startPalette;
};

BREVICANTO_TEST_MAIN(TestPLAppearance)
#include "TestPLAppearance.moc"
