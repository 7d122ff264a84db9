/*
 * Checks the design's pill and buttons by drawing them off screen and reading single pixels. The
 * render helper gives a widget its ideal size and returns the image; the expected colours come
 * from the tokens, with translucent ones first blended over the window colour. The sampled points
 * lie where only the fill shows, or run along the middle row where the label crosses. The run is
 * pinned to the light scheme at the start, so a test that switches to dark has to switch back for
 * those after it.
 */
#include <QSignalSpy>
#include <QtTest>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLExactFont.h"
#include "design/PLFilledButton.h"
#include "design/PLFooterIconButton.h"
#include "design/PLPill.h"
#include "design/PLSecondaryButton.h"
#include "support/ContrastRatio.h"
#include "support/TestMain.h"

namespace {

QImage render(QWidget &widget)
{
    // Callers work out sample points from sizeHint, so the widget must have exactly that size. The
    // fixed format lets two renders be compared as whole images.
    widget.resize(widget.sizeHint());
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Colours compared after rounding through 8-bit channels and antialiasing.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    // Each channel is compared on its own, so a colour may be off by the tolerance in all three at
    // once. Alpha is ignored.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

using ContrastRatio::over;

QString describe(const QColor &actual, const QColor &expected)
{
    return actual.name() + QStringLiteral(" expected ") + expected.name();
}

} // namespace

class TestPLControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PLAppearance::instance().setOverride(PLAppearance::Scheme::Light); }

    void pillShowsItsTextUpperCaseOnATintOfItsColour()
    {
        PLPill lower(QStringLiteral("beta"), PLColorToken::rec);
        PLPill upper(QStringLiteral("BETA"), PLColorToken::rec);
        // The size has to be measured from the upper-case text; measuring "beta" as given would
        // make the two pills differ.
        QCOMPARE(lower.sizeHint(), upper.sizeHint());
        const QImage image = render(lower);
        QCOMPARE(image, render(upper));

        // 8 x 3 pt of padding around eyebrowSm text.
        const PLExactFont text(PLEyebrowStyle::font());
        // The padding counts on both sides, 2 * 8 = 16 across and 2 * 3 = 6 down, and fractions of
        // a pixel are rounded up so that the text is not cut.
        QCOMPARE(lower.sizeHint(), QSize(qCeil(text.horizontalAdvance(QStringLiteral("BETA")) + 16), qCeil(text.height() + 6)));

        // The fill is rec at 12 % over the window; some pixels of the text are
        // the deeper red of text, which reads 4.5:1 on that tint.
        const QColor window = lower.palette().color(QPalette::Window);
        const QColor tint = over(PLColor::withOpacity(PLColor::rec(), 0.12), window);
        // One pixel below the top edge lies within the 3 pt of padding, so no letter can cover the
        // sample.
        const QColor fill = image.pixelColor(image.width() / 2, 1);
        QVERIFY2(near(fill, tint), qPrintable(describe(fill, tint)));
        bool textInRecText = false;
        // Where the strokes fall depends on the font, so the middle row is searched until one
        // pixel comes close. The wider tolerance of 12 allows for antialiased edges.
        for (int x = 0; x < image.width() && !textInRecText; ++x)
            textInRecText = near(image.pixelColor(x, image.height() / 2), PLColor::recText(), 12);
        QVERIFY(textInRecText);
    }

    void secondaryButtonDarkensOnlyWhilePressed()
    {
        PLSecondaryButton button(QStringLiteral("Don't record"));
        // Four pixels in is past the border but still left of the label, so the sample shows the
        // bare fill.
        const QPoint inside(4, button.sizeHint().height() / 2);
        QCOMPARE(render(button).pixelColor(inside), PLColor::bgElevated());
        // setDown sets the pressed look without a mouse event, so the button need not be shown.
        button.setDown(true);
        QCOMPARE(render(button).pixelColor(inside), PLColor::bgHover());
        // The border is line2, 1 pt, inside the edge.
        const QColor border = render(button).pixelColor(button.width() / 2, 0);
        // The button is still down here, so this is the border of the pressed state.
        QVERIFY2(near(border, PLColor::line2()), qPrintable(describe(border, PLColor::line2())));
    }

    void recordAndStopDifferOnlyInTheirFill()
    {
        PLFilledButton record(PLFilledButton::Record, QStringLiteral("Go"));
        PLFilledButton stop(PLFilledButton::Stop, QStringLiteral("Go"));
        // Equal labels must give equal sizes, which also lets one edge point serve both images.
        QCOMPARE(record.sizeHint(), stop.sizeHint());
        const QImage recordImage = render(record);
        const QImage stopImage = render(stop);
        const QPoint edge(3, record.height() / 2);
        QCOMPARE(recordImage.pixelColor(edge), PLColor::ink1());
        QCOMPARE(stopImage.pixelColor(edge), PLColor::recFill());

        // Both labels are white: the brightest pixel of the label area.
        for (const QImage &image : {recordImage, stopImage}) {
            // Takes the maximum along the row, since most pixels there are fill or blended edges;
            // a lightness of 250 out of 255 allows for strokes that never reach full white.
            int brightest = 0;
            for (int x = 16; x < image.width() - 16; ++x)
                brightest = std::max(brightest, image.pixelColor(x, image.height() / 2).lightness());
            QVERIFY(brightest >= 250);
        }

        // Pressed: the same fill at 85 %.
        stop.setDown(true);
        // The pressed fill is translucent, so what shows is 85 % recFill and 15 % window colour.
        const QColor pressed = render(stop).pixelColor(edge);
        const QColor expected = over(PLColor::withOpacity(PLColor::recFill(), 0.85), stop.palette().color(QPalette::Window));
        QVERIFY2(near(pressed, expected), qPrintable(describe(pressed, expected)));
    }

    // The label of a filled button against its fill, as drawn, in both
    // schemes: 4.5:1 at least ("End & process" was white on the dark
    // scheme's rec, 2.9:1).
    void filledLabelsHaveTextContrast_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        for (const auto scheme : {PLAppearance::Scheme::Light, PLAppearance::Scheme::Dark}) {
            const char *name = scheme == PLAppearance::Scheme::Light ? "light" : "dark";
            // The kind travels as an int and is cast back in the test, so the enum needs no
            // metatype of its own for the data table.
            QTest::addRow("record, %s", name) << int(PLFilledButton::Record) << scheme;
            QTest::addRow("stop, %s", name) << int(PLFilledButton::Stop) << scheme;
        }
    }

    void filledLabelsHaveTextContrast()
    {
        QFETCH(int, kind);
        QFETCH(PLAppearance::Scheme, scheme);
        PLAppearance::instance().setOverride(scheme);
        PLFilledButton button(PLFilledButton::Kind(kind), QStringLiteral("End & process"));
        const QImage image = render(button);
        // Switches back before any check, because a failing check would return and leave the dark
        // scheme to the tests that follow. The image is already drawn, so the fill read from it is
        // still that of the tested scheme.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        const QColor fill = image.pixelColor(3, image.height() / 2);
        // Leaves out the side padding, so that the pixels at the button's rounded or blended edge
        // cannot pass for label.
        const QRect label(int(PLFilledButton::kPaddingH), 0, image.width() - 2 * int(PLFilledButton::kPaddingH),
                          image.height());
        // Antialiased pixels lie between the label and the fill, so the strongest contrast found
        // is the one closest to the label's real colour.
        const double ratio = ContrastRatio::strongest(image, label, fill);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(button.labelColor().name(), fill.name())
                                              .arg(ratio, 0, 'f', 2)));
    }

    void filledLabelsStayReadableInTheDark()
    {
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Dark);
        for (const auto kind : {PLFilledButton::Record, PLFilledButton::Stop}) {
            PLFilledButton button(kind, QStringLiteral("Record this meeting"));
            const QImage image = render(button);
            const int fill = image.pixelColor(3, image.height() / 2).lightness();
            int contrast = 0;
            // Measures the largest distance in lightness from the fill, in either direction, so it
            // holds for a light label on a dark fill as well as for a dark one on a light fill.
            for (int x = 16; x < image.width() - 16; ++x)
                contrast = std::max(contrast, std::abs(image.pixelColor(x, image.height() / 2).lightness() - fill));
            QVERIFY2(contrast >= 60, qPrintable(QStringLiteral("kind %1: label contrast %2").arg(kind).arg(contrast)));
        }
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
    }

    void footerIconButtonStates_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<PLColorToken>("fill");
        QTest::newRow("resting") << false << false << PLColorToken::bgElevated;
        QTest::newRow("pressed") << false << true << PLColorToken::bgHover;
        QTest::newRow("active") << true << false << PLColorToken::bgSelected;
        // Both flags are set in this row to fix the order: the active fill is chosen before the
        // pressed one is considered.
        QTest::newRow("active wins over pressed") << true << true << PLColorToken::bgSelected;
    }

    void footerIconButtonStates()
    {
        QFETCH(bool, active);
        QFETCH(bool, pressed);
        QFETCH(PLColorToken, fill);
        // A solid symbol, large, so that its middle shows the tint unblended.
        PLFooterIconButton button(QStringLiteral("stop.fill"), 18, 28);
        button.setActive(active);
        button.setDown(pressed);
        const QImage image = render(button);
        QCOMPARE(image.size(), QSize(28, 28));
        // This sample is left of the symbol and shows the fill; the one at (14, 14) below is the
        // centre of the 28 pixel square, inside the symbol.
        QCOMPARE(image.pixelColor(4, 14), PLColor::get(fill));

        // The symbol is drawn in ink1 when active, ink2 otherwise.
        const QColor ink = active ? PLColor::ink1() : PLColor::ink2();
        QCOMPARE(image.pixelColor(14, 14), ink);
    }

    void wholeSquareTakesClicksUnlessDisabled()
    {
        PLFooterIconButton button(QStringLiteral("sidebar.right"), 12, 26);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(button.size(), QSize(26, 26));
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // a corner, away from the symbol
        // The last pixel of a 26 pixel square is 25, so this is one in from the far corner, as (1,
        // 1) is from the near one.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(24, 24));
        QCOMPARE(clicked.count(), 2);

        button.setEnabled(false);
        // Clicks the very centre, where an enabled button would surely react, so the unchanged
        // count can only come from the disabled state.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(13, 13));
        QCOMPARE(clicked.count(), 2);
    }

    void disabledButtonsAreDimmed()
    {
        PLFilledButton button(PLFilledButton::Record, QStringLiteral("Record"));
        // render later gives the button this same sizeHint, so the point is at mid-height, left of
        // the label.
        const QPoint edge(3, button.sizeHint().height() / 2);
        button.setEnabled(false);
        const QColor dimmed = render(button).pixelColor(edge);
        // Dimming lets the window colour show through the fill, so the expected value is ink1 at
        // the disabled opacity blended over the window.
        const QColor expected = over(PLColor::withOpacity(PLColor::ink1(), PLButton::kDisabledOpacity),
                                     button.palette().color(QPalette::Window));
        QVERIFY2(near(dimmed, expected), qPrintable(describe(dimmed, expected)));
    }
};

BREVICANTO_TEST_MAIN(TestPLControls)
#include "TestPLControls.moc"
