/*
 * Checks the colour tokens: how a speaker's index picks a palette entry, that each token has its
 * own asset name and differs between the schemes, and that grey text has enough contrast. Most
 * checks ask for a colour with an explicit scheme and so do not depend on the application's state.
 * The last test switches the shared PLAppearance instance instead and expects both the plain
 * accessors and an existing widget to follow. That instance outlives a test, so the override is
 * released after each one.
 */
#include <QSet>
#include <QtTest>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLPill.h"
#include "support/ContrastRatio.h"
#include "support/TestMain.h"

using Scheme = PLAppearance::Scheme;

class TestPLColor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Releasing the override here also covers a test that fails halfway, since a failed check
    // returns from the test function at once.
    void cleanup() { PLAppearance::instance().setOverride(std::nullopt); }

    void colorIndexSelectsAPaletteEntry_data()
    {
        QTest::addColumn<int>("colorIndex");
        QTest::addColumn<PLColorToken>("expected");
        QTest::newRow("0") << 0 << PLColorToken::spk1;
        QTest::newRow("5") << 5 << PLColorToken::spk6;
        QTest::newRow("6 wraps") << 6 << PLColorToken::spk1;
        QTest::newRow("11") << 11 << PLColorToken::spk6;
        QTest::newRow("13") << 13 << PLColorToken::spk2;
        // Negative indexes count back from the end, so the remainder has to be brought into 0 to
        // 5: -1 becomes 5, which is spk6. C++'s % alone would give -1.
        QTest::newRow("-1 wraps backwards") << -1 << PLColorToken::spk6;
        QTest::newRow("-6") << -6 << PLColorToken::spk1;
        QTest::newRow("-7") << -7 << PLColorToken::spk6;
        // 2147483647 is 6 * 357913941 + 1, so it lands on index 1, spk2.
        QTest::newRow("INT_MAX") << std::numeric_limits<int>::max() << PLColorToken::spk2;
        // -2147483648 leaves a remainder of -2, which becomes 4, spk5. Negating the index first
        // would overflow here.
        QTest::newRow("INT_MIN") << std::numeric_limits<int>::min() << PLColorToken::spk5;
    }

    void colorIndexSelectsAPaletteEntry()
    {
        QFETCH(int, colorIndex);
        QFETCH(PLColorToken, expected);
        // The token, the colour and the position in the palette list are three ways to the same
        // entry and must agree for any index.
        QCOMPARE(PLColor::speakerToken(colorIndex), expected);
        QCOMPARE(PLColor::speakerColor(colorIndex), PLColor::get(expected));
        QCOMPARE(PLColor::speakerPalette().at(PLColor::paletteIndex(colorIndex)), PLColor::get(expected));
    }

    void paletteIsTheSixSpeakerColoursInOrder()
    {
        const QList<QColor> palette = PLColor::speakerPalette();
        QCOMPARE(palette, (QList<QColor>{PLColor::spk1(), PLColor::spk2(), PLColor::spk3(), PLColor::spk4(),
                                         PLColor::spk5(), PLColor::spk6()}));
        // A set drops duplicates, so a size of 6 means that no two speakers share a colour.
        QCOMPARE(QSet<QRgb>({palette[0].rgb(), palette[1].rgb(), palette[2].rgb(), palette[3].rgb(), palette[4].rgb(),
                             palette[5].rgb()})
                     .size(),
                 6);
    }

    void everyTokenHasItsAssetNameAndBothSchemes()
    {
        QSet<QString> names;
        for (int i = 0; i < kPLColorTokenCount; ++i) {
            // The cast relies on the tokens being numbered from 0 without gaps up to
            // kPLColorTokenCount.
            const auto token = static_cast<PLColorToken>(i);
            names.insert(PLColor::assetName(token));
            const QColor light = PLColor::get(token, Scheme::Light);
            const QColor dark = PLColor::get(token, Scheme::Dark);
            QVERIFY2(light.isValid() && light.alpha() == 255, qPrintable(PLColor::assetName(token)));
            // A token with the same colour in both schemes fails here, so a new token needs two
            // distinct values.
            QVERIFY2(light != dark, qPrintable(PLColor::assetName(token)));
        }
        // Fewer names than tokens would mean that two tokens share an asset name.
        QCOMPARE(names.size(), kPLColorTokenCount);
        // A sample of names spelled out in full, because some tokens carry a "pl" prefix in their
        // asset name and others do not.
        for (const char *name : {"bgApp", "bgHover", "ink4", "ink3Text", "ink4Text", "plLine1", "plLine2", "plAccentSoft",
                                 "plRec", "plRecText", "plOkSoft", "plOkText", "plWarn", "plWarnText", "plInfo", "plInfoText",
                                 "spk6"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        QCOMPARE(PLColor::assetName(PLColorToken::line1), QStringLiteral("plLine1"));
        QCOMPARE(PLColor::assetName(PLColorToken::rec), QStringLiteral("plRec"));

        // Surfaces are light and ink dark in the light scheme, and the other way round.
        QVERIFY(PLColor::get(PLColorToken::bgWindow, Scheme::Light).lightnessF() > 0.9);
        QVERIFY(PLColor::get(PLColorToken::ink1, Scheme::Light).lightnessF() < 0.2);
        QVERIFY(PLColor::get(PLColorToken::bgWindow, Scheme::Dark).lightnessF() < 0.2);
        QVERIFY(PLColor::get(PLColorToken::ink1, Scheme::Dark).lightnessF() > 0.85);
    }

    // Grey text reads 4.5:1 on every surface, the selected row's included,
    // in both schemes; ink3Text stays between ink2 and ink4Text.
    void greyTextReadsOnEverySurface_data()
    {
        QTest::addColumn<Scheme>("scheme");
        QTest::newRow("light") << Scheme::Light;
        QTest::newRow("dark") << Scheme::Dark;
    }

    void greyTextReadsOnEverySurface()
    {
        QFETCH(Scheme, scheme);
        const auto on = [scheme](PLColorToken ink, PLColorToken surface) {
            return ContrastRatio::between(PLColor::get(ink, scheme), PLColor::get(surface, scheme));
        };
        // The surfaces are listed by hand; a new background that carries grey text has to be added
        // here to be covered.
        for (PLColorToken surface : {PLColorToken::bgApp, PLColorToken::bgWindow, PLColorToken::bgSidebar,
                                     PLColorToken::bgSunken, PLColorToken::bgElevated, PLColorToken::bgSelected,
                                     PLColorToken::bgHover}) {
            const QString where = PLColor::assetName(surface);
            // Only the weakest grey is held to 4.5. The two strict comparisons below put ink3Text
            // and ink2 above it, so they pass the limit as well.
            QVERIFY2(on(PLColorToken::ink4Text, surface) >= 4.5, qPrintable(where));
            QVERIFY2(on(PLColorToken::ink3Text, surface) > on(PLColorToken::ink4Text, surface), qPrintable(where));
            QVERIFY2(on(PLColorToken::ink2, surface) > on(PLColorToken::ink3Text, surface), qPrintable(where));
        }
    }

    void tokensAndWidgetsFollowASchemeSwitch()
    {
        PLAppearance &appearance = PLAppearance::instance();
        appearance.setOverride(Scheme::Light);
        QCOMPARE(PLColor::ink1(), PLColor::get(PLColorToken::ink1, Scheme::Light));

        PLPill pill(QStringLiteral("Beta"), PLColorToken::warn);
        pill.resize(pill.sizeHint());
        // The pill's corner pixel is the warn colour at 12 % over nothing.
        const QPoint inside(pill.width() / 2, 1);
        const QColor lightFill = pill.grab().toImage().pixelColor(inside);

        QSignalSpy changed(&appearance, &PLAppearance::changed);
        appearance.setOverride(Scheme::Dark);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(PLColor::ink1(), PLColor::get(PLColorToken::ink1, Scheme::Dark));
        QCOMPARE(PLColor::warn(), PLColor::get(PLColorToken::warn, Scheme::Dark));
        // The same pill is grabbed again rather than a new one, so it has to look up its colour
        // anew instead of keeping the one it was built with.
        const QColor darkFill = pill.grab().toImage().pixelColor(inside);
        QVERIFY(lightFill != darkFill);

        appearance.setOverride(Scheme::Dark); // no change, no signal
        QCOMPARE(changed.count(), 1);
    }
};

BREVICANTO_TEST_MAIN(TestPLColor)
#include "TestPLColor.moc"
