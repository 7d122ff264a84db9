/*
 * Puts the onboarding controls to the test as real widgets: rendered pixels for contrast, clicks
 * and keys for the actions, geometry for layout. Each test builds its own widgets on the stack or
 * under a parent there, acts on them and reads the result back through their accessors, so no
 * widget passes from one test to the next. What they do share is the PLAppearance singleton, which
 * the contrast test overrides and puts on Light when it is done.
 */
#include <QBoxLayout>
#include <QLayout>
#include <QTest>

#include <cmath>

#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbProgressBar.h"
#include "onboarding/OnbRadio.h"
#include "onboarding/OnbSecondaryButton.h"
#include "onboarding/OnbSummaryRow.h"
#include "onboarding/OnbTag.h"
#include "support/ContrastRatio.h"
#include "support/TestMain.h"

class TestOnbControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty radio's ring and the summary's open circle stand out 3:1 from
    // the card behind them and the radio's own fill, in both schemes (the
    // ring was line2, 1.4:1; the circle ink4, 2.5:1).
    void emptyMarksHaveContrast_data()
    {
        // The four rows cross both schemes with both marks; radio false stands for the summary's
        // open circle.
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        QTest::addColumn<bool>("radio");
        QTest::newRow("radio, light") << PLAppearance::Scheme::Light << true;
        QTest::newRow("radio, dark") << PLAppearance::Scheme::Dark << true;
        QTest::newRow("summary circle, light") << PLAppearance::Scheme::Light << false;
        QTest::newRow("summary circle, dark") << PLAppearance::Scheme::Dark << false;
    }

    void emptyMarksHaveContrast()
    {
        QFETCH(PLAppearance::Scheme, scheme);
        QFETCH(bool, radio);
        // Comes before the colours are fetched and the widgets built, so that whatever follows the
        // scheme is settled under the one being tested.
        PLAppearance::instance().setOverride(scheme);
        const QList<QColor> behind{PLColor::bgElevated(), PLColor::bgWindow()};
        for (const QColor &background : behind) {
            // Drawn on the card's colour, as on the page.
            QWidget card;
            // With this flag Qt fills the widget from the palette's Window role, which is why that
            // role is given the background.
            card.setAutoFillBackground(true);
            QPalette palette = card.palette();
            palette.setColor(QPalette::Window, background);
            card.setPalette(palette);
            QWidget *mark = nullptr;
            if (radio) {
                mark = new OnbRadio(false, &card);
            } else {
                auto *row = new OnbSummaryRow(
                    {QStringLiteral("calendar"), QStringLiteral("Calendar"), QStringLiteral("Skipped"), false}, false,
                    &card);
                // The card has no layout, so the row is sized by hand: 400 wide inside the card's
                // 420, and as high as it asks to be.
                row->resize(400, row->sizeHint().height());
                // The row must not paint a ground of its own, or the circle would be measured
                // against that instead of the card's colour.
                row->setAutoFillBackground(false);
                mark = row->mark();
            }
            card.resize(420, 60);
            // grab() renders a widget that was never shown, so this test needs no window on
            // screen.
            const QImage image = card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            // The circle is nested inside the row, so its origin is translated to the card's
            // coordinates, which are those of the grabbed picture.
            const QRect area(mark->mapTo(&card, QPoint(0, 0)), mark->size());
            // Against the card, and for the radio against its own fill too.
            QList<QColor> against{background};
            // An unselected radio is empty in the middle, so the centre pixel gives its fill. That
            // makes two comparisons for a radio and one for a circle.
            if (radio)
                against << image.pixelColor(area.center());
            for (const QColor &fill : against) {
                const double ratio = ContrastRatio::strongest(image, area, fill);
                // On failure the message gives ratio and colour: a ratio of 2.5 reads "2.50:1 on"
                // and the fill's hex name.
                QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("%1:1 on %2").arg(ratio, 0, 'f', 2).arg(fill.name())));
            }
        }
        // The override lives in a singleton and outlasts this function, so the tests after it
        // would otherwise run in the last scheme set here.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
    }

    void buttonsRunTheirActionUnlessDisabled()
    {
        int primaryRuns = 0, secondaryRuns = 0, ghostRuns = 0;
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        // The primary and the secondary button both start disabled, through the true that comes
        // just before the action; the ghost button takes no such flag.
        auto *primary = new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right"), true},
                                             [&] { ++primaryRuns; });
        auto *secondary = new OnbSecondaryButton(QStringLiteral("Grant access"), {}, true, [&] { ++secondaryRuns; });
        auto *ghost = new OnbGhostButton(QStringLiteral("Back"), [&] { ++ghostRuns; });
        layout->addWidget(primary);
        layout->addWidget(secondary);
        layout->addWidget(ghost);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(primary, Qt::LeftButton);
        QTest::mouseClick(secondary, Qt::LeftButton);
        // The counters only ever go up, so a sum of 0 shows that neither action ran.
        QCOMPARE(primaryRuns + secondaryRuns, 0);
        // Disabled, the primary fill is dimmed to 40 %; the secondary keeps its look.
        QCOMPARE(primary->fillColor().alphaF(), 0.4f);
        QCOMPARE(secondary->fillColor().alphaF(), 1.0f);

        // One button is enabled with setDisabled(false), the other with setEnabled(true): look and
        // clicks have to follow either call.
        primary->setDisabled(false);
        secondary->setEnabled(true);
        QCOMPARE(primary->fillColor().alphaF(), 1.0f);
        QTest::mouseClick(primary, Qt::LeftButton);
        QTest::mouseClick(secondary, Qt::LeftButton);
        QTest::mouseClick(ghost, Qt::LeftButton);
        ghost->setFocus(Qt::TabFocusReason);
        // Return runs the focused button as a click does. With the mouse click above that makes 2
        // ghost runs, against 1 for each of the others, whose clicks while disabled must not be
        // made up for later.
        QTest::keyClick(ghost, Qt::Key_Return);
        QCOMPARE(primaryRuns, 1);
        QCOMPARE(secondaryRuns, 1);
        QCOMPARE(ghostRuns, 2);
        QCOMPARE(primary->height(), OnbButton::kHeight);
        QCOMPARE(primary->accessibleName(), QStringLiteral("Continue"));
    }

    void cardsTakeClicksOnlyWithAnAction()
    {
        int taps = 0;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *plain = new OnbCard(false, {});
        // The first argument is the selected state read back at the end: the click runs the action
        // and does not toggle the selection.
        auto *tappable = new OnbCard(true, [&] { ++taps; });
        auto *label = new MenuLabel(QStringLiteral("Parakeet"), QFont(), PLColorToken::ink1);
        tappable->contentLayout()->addWidget(label);
        layout->addWidget(plain);
        layout->addWidget(tappable);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // This card was given no action, so the click has nothing to call and must simply come to
        // nothing.
        QTest::mouseClick(plain, Qt::LeftButton);
        QCOMPARE(plain->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(label, Qt::LeftButton); // on the content, not the card's edge
        QCOMPARE(taps, 1);
        QVERIFY(tappable->isSelected());
    }

    void progressBarClampsItsValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("fraction");
        QTest::newRow("below zero") << -0.5 << 0.0;
        QTest::newRow("half") << 0.5 << 0.5;
        QTest::newRow("above one") << 1.7 << 1.0;
        // NaN compares false with every number, so clamping by plain comparisons can let it
        // through; the row fixes the outcome as a full bar.
        QTest::newRow("not a number") << std::nan("") << 1.0;
    }
    void progressBarClampsItsValue()
    {
        QFETCH(double, value);
        QFETCH(double, fraction);
        OnbProgressBar bar(value, std::nullopt);
        bar.resize(400, 16);
        // Without a label the bar takes the whole width.
        QCOMPARE(bar.fillRect().width(), 400 * fraction);
        bar.setLabel(QStringLiteral("12 MB"));
        // A label takes a gap of 10 and its minimum width off the bar before the fraction applies:
        // at 0.5 the fill is half of 390 less that minimum.
        QCOMPARE(bar.fillRect().width(), (400 - 10 - OnbProgressBar::kLabelMinimumWidth) * fraction);
    }

    void tagsAreUpperCaseAndOnlySoftHasABorder()
    {
        for (const auto tone : {OnbTag::Tone::strong, OnbTag::Tone::soft, OnbTag::Tone::ok, OnbTag::Tone::warn}) {
            const OnbTag tag(QStringLiteral("Recommended"), tone);
            QCOMPARE(tag.text(), QStringLiteral("RECOMMENDED"));
            // Comparing the two truths checks both directions: soft must have a visible border and
            // the other three tones must not.
            QCOMPARE(tag.colors().border.alpha() > 0, tone == OnbTag::Tone::soft);
            QVERIFY(tag.colors().text != tag.colors().fill);
        }
    }

    void bodyShowsOnlyWhatItIsGiven()
    {
        const QString lede = QStringLiteral("A lede long enough to wrap onto more than one line within the width "
                                            "it is allowed, which is never more than five hundred and twenty points.");
        // Empty texts must yield no label at all, so the accessors give null rather than a blank
        // line that takes up room.
        OnbBody titled({{}, QStringLiteral("Setting up transcription."), {}}, new QWidget, {}, {});
        QVERIFY(!titled.eyebrow());
        QVERIFY(!titled.lede());
        QVERIFY(titled.title());
        QCOMPARE(titled.header()->layout()->contentsMargins(), QMargins(40, 32, 40, 18));

        OnbBody full({QStringLiteral("Step 1 of 6"), QStringLiteral("Title"), lede}, new QWidget, {},
                     {new OnbGhostButton(QStringLiteral("Back"), {})});
        // At 840 wide there is far more room than the 520 the lede speaks of, so it is the lede's
        // own limit that makes it wrap.
        full.resize(1040 - 200, 720);
        full.show();
        QVERIFY(QTest::qWaitForWindowExposed(&full));
        QVERIFY(full.lede()->width() <= OnbBody::kLedeMaximumWidth);
        // The factor 1.5 lies between one line of text and two, so a single line fails and a
        // wrapped text passes.
        QVERIFY(full.lede()->height() > full.lede()->fontMetrics().height() * 1.5); // wrapped, not cut
        QVERIFY(full.footer()->height() >= OnbBody::kFooterMinimumHeight);
        // QRect's bottom is inclusive, 719 for a height of 720, on both sides; equality means no
        // gap below the footer.
        QCOMPARE(full.footer()->geometry().bottom(), full.rect().bottom());
    }
};

BREVICANTO_TEST_MAIN(TestOnbControls)
#include "TestOnbControls.moc"
