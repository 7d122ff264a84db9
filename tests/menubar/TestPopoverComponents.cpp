/*
 * Builds the tray panel's widgets offscreen and checks their geometry, colours, child widgets and
 * answers to synthetic events. Tests that depend on layout or visibility put the widgets in a
 * Column, call show(), and then read sizes, accessors or grabbed pixels. The appearance override
 * and the animation switch are shared by all tests: initTestCase sets the light scheme and no
 * animations, and a test that changes either sets it back for the ones after it. Expected colours
 * are asked from PLColor at the moment of comparison, so they belong to the scheme in force then.
 */
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLMotion.h"
#include "design/Spinner.h"
#include "menubar/Kbd.h"
#include "menubar/MenuHeader.h"
#include "menubar/MenuRow.h"
#include "menubar/ProcessStep.h"
#include "menubar/PulseDot.h"
#include "menubar/SourceTile.h"
#include "menubar/StopButton.h"
#include "menubar/UpcomingMeetingRow.h"
#include "support/ContrastRatio.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// QTest carries table columns by meta type, which the State column in processSteps_data needs. The
// macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(ProcessStep::State)

namespace {

// A 360 pt column like the panel's, shown offscreen.
struct Column {
    // Declared before layout because members are initialised in this order and the layout is
    // constructed with the window's address. As the parent, the window also deletes the layout and
    // the added widgets when the Column goes out of scope.
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);

    Column()
    {
        window.setFixedWidth(360);
        // With no margins or spacing a widget spans the full 360 pt, so insets measured in the
        // tests are the widget's own.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    // Hands back the pointer with its concrete type, so a test can create, add and keep a widget
    // in one expression. The window becomes the parent and owner; callers must not delete it.
    template <typename W> W *add(W *widget)
    {
        layout->addWidget(widget);
        return widget;
    }

    // Call this after the widgets are added and before geometry is read, since the layout places
    // them as the window is shown. It returns void because QVERIFY leaves the function with a
    // plain return on failure.
    void show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

// Takes the point in logical coordinates and scales it to the device pixels of the grab: at a
// ratio of 2, (8, 10) reads image pixel (16, 20). Each call renders the widget afresh, so a state
// change shows without waiting for a repaint.
QColor pixel(QWidget *widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}

// Sends the enter or leave event straight to the widget, so the result doesn't hang on where the
// platform's pointer is. sendEvent returns after delivery, which lets the caller check the new
// state on the next line.
void hover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

} // namespace

// The panel's small pieces: header, rows, keycaps, meeting rows, tiles,
// steps, the pulse and the spinner, drawn offscreen.
class TestPopoverComponents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. The fixed scheme keeps the desktop's own setting out of the
    // colour checks, and pulseAndSpinnerSizes relies on animations being off.
    void initTestCase()
    {
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        PLMotion::setAnimationsEnabled(false);
    }

    // "Stop & process" reads 4.5:1 on its fill in both schemes (white on
    // the dark scheme's rec was 2.9:1).
    void stopLabelHasTextContrast_data()
    {
        QTest::addColumn<PLAppearance::Scheme>("scheme");
        QTest::newRow("light") << PLAppearance::Scheme::Light;
        QTest::newRow("dark") << PLAppearance::Scheme::Dark;
    }

    void stopLabelHasTextContrast()
    {
        QFETCH(PLAppearance::Scheme, scheme);
        // Set before the button is built and kept until it has been grabbed, so colours chosen at
        // either point come from the scheme under test.
        PLAppearance::instance().setOverride(scheme);
        StopButton button;
        button.resize(320, button.height());
        const QImage image = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Put back before the check, because a failing QVERIFY2 returns at once and would leave
        // the dark scheme to the next test.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        // The fill is sampled at x = 6, outside the area searched for text, which starts at x =
        // 10.
        const QColor fill = image.pixelColor(6, image.height() / 2);
        // Glyph edges are blended with the fill, so the strongest contrast found stands for the
        // text colour. Trimming ten pixels from each side keeps the button's ends out of the
        // search.
        const double ratio = ContrastRatio::strongest(image, image.rect().adjusted(10, 0, -10, 0), fill);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1 on %2").arg(ratio, 0, 'f', 2).arg(fill.name())));
    }

    void headerShowsItsSecondLineOnlyWhenGiven()
    {
        Column column;
        auto *bare = column.add(new MenuHeader(HeaderIndicator::idle, u"Not recording"_s, std::nullopt));
        auto *full = column.add(new MenuHeader(HeaderIndicator::idle, u"Not recording"_s, u"Calendar idle"_s));
        column.show();
        QCOMPARE(bare->sub(), std::nullopt);
        QCOMPARE(full->sub(), std::optional<QString>(u"Calendar idle"_s));
        QVERIFY(bare->height() < full->height()); // no empty line kept
        full->setSub(std::nullopt);
        // The size hint may change only once a posted layout update has run, so this retries while
        // the event loop turns instead of comparing once.
        QTRY_COMPARE(full->sizeHint().height(), bare->sizeHint().height());
        QVERIFY(column.window.findChildren<PulseDot *>().isEmpty());
        // The header is never shown here: child widgets exist from construction, and the temporary
        // lives until the whole expression has been evaluated.
        QCOMPARE(MenuHeader(HeaderIndicator::rec, u"x"_s, std::nullopt).findChildren<PulseDot *>().size(), 1);
        QCOMPARE(MenuHeader(HeaderIndicator::proc, u"x"_s, std::nullopt).findChildren<Spinner *>().size(), 1);
    }

    void rowsLineUpAndShowTheirKeycaps()
    {
        Column column;
        auto *withIcon = column.add(new MenuRow(u"gearshape"_s, u"Settings\u2026"_s, {u"Ctrl"_s, u","_s}, false));
        auto *plain = column.add(new MenuRow(std::nullopt, u"Quit Brevicanto"_s, {}, false));
        auto *twice = column.add(new MenuRow(std::nullopt, u"Twice"_s, {u"K"_s, u"K"_s}, false));
        column.show();
        QCOMPARE(plain->titleX(), withIcon->titleX());
        // The icon slot is counted for a row without an icon too, which is why both kinds of title
        // start at the same x.
        QCOMPARE(plain->titleX(), MenuRow::kOuterInset + MenuRow::kPaddingH + MenuRow::kIconSlot + MenuRow::kSpacing);
        QVERIFY(plain->keycaps().isEmpty());
        QCOMPARE(withIcon->keycaps().size(), 2);
        QCOMPARE(withIcon->keycaps().at(0)->label(), u"Ctrl"_s);
        QCOMPARE(withIcon->keycaps().at(1)->label(), u","_s);
        // Equal labels are both drawn, 2 pt apart.
        const QList<Kbd *> keys = twice->keycaps();
        QCOMPARE(keys.size(), 2);
        // QRect::right() is left + width - 1, hence the extra 1. A first cap at x = 300 and 20
        // wide has right() 319; a second at 322 gives 322 - 319 - 1 = 2.
        QCOMPARE(keys.at(1)->x() - keys.at(0)->geometry().right() - 1, 2);
        // The accessible name is the title alone, without the keycap labels.
        QCOMPARE(withIcon->accessibleName(), u"Settings\u2026"_s);
    }

    void titlesKeepTheirColourInsideAButton()
    {
        // A row's title is drawn in ink1 of the current scheme, not in the button text colour.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Dark);
        Column column;
        auto *row = column.add(new MenuRow(std::nullopt, u"Quit Brevicanto"_s, {}, false));
        column.show();
        const QImage image = row->grab().toImage();
        // On the dark scheme the title is lighter than its background, so the peak grey value in
        // the first 60 pixels of the title tells whether light ink was used. Blended glyph edges
        // only give darker values and don't disturb a maximum.
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = row->titleX(); x < row->titleX() + 60; ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        // The image is already taken, so the scheme can go back before a failing check could
        // return early.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        QVERIFY2(brightest > 180, qPrintable(QString::number(brightest)));
    }

    void longTitlesWrap()
    {
        Column column;
        auto *shortRow = column.add(new MenuRow(u"gearshape"_s, u"Settings"_s, {}, false));
        auto *longRow = column.add(new MenuRow(
            u"gearshape"_s, u"A command whose title is far too long for one line of the tray panel to hold"_s, {}, false));
        column.show();
        // The margin of one half shows a real second line and not a rounding difference. The
        // product is formed first: for a short row of 31, 31 * 3 / 2 is 46, so the long row needs
        // at least 47.
        QVERIFY(longRow->height() > shortRow->height() * 3 / 2);
    }

    void rowHoverDangerAndDisabled()
    {
        Column column;
        auto *row = column.add(new MenuRow(u"trash"_s, u"Delete"_s, {u"Ctrl"_s, u"D"_s}, true));
        column.show();
        QSignalSpy clicks(row, &QAbstractButton::clicked);
        hover(row, false); // wherever the offscreen pointer starts
        // Two points past the outer inset, so the sample lies within the hover fill; with a 6 pt
        // inset that is x = 8.
        const QPoint inside(MenuRow::kOuterInset + 2, row->height() / 2);
        // Ruling the hover colour out first makes the later match proof that hovering painted it.
        QVERIFY(pixel(row, inside).rgb() != PLColor::bgHover().rgb());
        hover(row, true);
        QVERIFY(row->isHighlighted());
        QCOMPARE(pixel(row, inside).rgb(), PLColor::bgHover().rgb());
        // The 6 pt outer margin stays clear but takes the click.
        QVERIFY(pixel(row, QPoint(2, row->height() / 2)).rgb() != PLColor::bgHover().rgb());
        // Clicks in the margin that was just shown to stay unpainted, so the row's hit area is
        // wider than its visible highlight.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(2, row->height() / 2));
        QCOMPARE(clicks.size(), 1);
        hover(row, false);
        QVERIFY(!row->isHighlighted());

        // Danger colours the title in the red of text; keycaps keep theirs.
        QCOMPARE(row->findChild<QLabel *>()->palette().color(QPalette::WindowText).rgb(), PLColor::recText().rgb());

        // While disabled the row ignores the enter event, carries a graphics effect and emits no
        // click, so the count stays at the 1 from the margin click.
        row->setEnabled(false);
        hover(row, true);
        QVERIFY(!row->isHighlighted());
        QVERIFY(row->graphicsEffect());
        // With no position given, QTest clicks the centre of the widget.
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
        // Enabling must remove the effect again, or the row would keep its disabled look.
        row->setEnabled(true);
        QVERIFY(!row->graphicsEffect());
    }

    void rowsWorkFromTheKeyboard()
    {
        Column column;
        auto *row = column.add(new MenuRow(u"tray.full"_s, u"Open library\u2026"_s, {}, false));
        column.show();
        QSignalSpy clicks(row, &QAbstractButton::clicked);
        row->setFocus(Qt::TabFocusReason);
        // Keyboard focus gives the same highlight state as hovering, without any enter event.
        QVERIFY(row->isHighlighted());
        QTest::keyClick(row, Qt::Key_Return);
        QTest::keyClick(row, Qt::Key_Space);
        // Return and Space must each give exactly one click.
        QCOMPARE(clicks.size(), 2);
    }

    void upcomingRowDetailLine_data()
    {
        QTest::addColumn<std::optional<QString>>("provider");
        QTest::addColumn<QStringList>("detail");
        QTest::newRow("with provider") << std::optional<QString>(u"Zoom"_s)
                                       << QStringList{u"2:30 PM"_s, u"\u00B7"_s, u"in 5 min"_s, u"\u00B7"_s, u"Zoom"_s};
        QTest::newRow("without") << std::optional<QString>()
                                 << QStringList{u"2:30 PM"_s, u"\u00B7"_s, u"in 5 min"_s};
    }

    void upcomingRowDetailLine()
    {
        QFETCH(std::optional<QString>, provider);
        QFETCH(QStringList, detail);
        const QDateTime now(QDate(2026, 12, 10), QTime(14, 25), Qt::LocalTime);
        // Filled by position, so the values follow the field order of UpcomingMeeting. The start
        // is 14:25 plus 300 s, which gives both "2:30 PM" and "in 5 min".
        UpcomingMeeting meeting{u"a"_s, u"Weekly sync"_s, now.addSecs(300), now.addSecs(2100), {}, std::nullopt,
                                provider, u"Work"_s};
        UpcomingMeetingRow row(meeting, now);
        QCOMPARE(row.titleText(), u"Weekly sync"_s);
        QCOMPARE(row.detailTexts(), detail);
        QCOMPARE(row.toolTip(), u"Record this meeting"_s);
        // Worked out again on each refresh, not by the row itself.
        row.refresh(now.addSecs(300));
        // Index 2 is the relative part, after the clock time and the first dot. The new moment
        // equals the start, so it reads "now".
        QCOMPARE(row.detailTexts().at(2), u"now"_s);
    }

    void upcomingRowHoverAndClick()
    {
        Column column;
        const QDateTime now = QDateTime::currentDateTime();
        const QString title = u"Quarterly planning with the whole product group and all of its guests"_s;
        auto *row = column.add(new UpcomingMeetingRow({u"a"_s, title, now.addSecs(600), now.addSecs(900), {},
                                                       std::nullopt, u"Google Meet"_s, u"Work"_s},
                                                      now));
        auto *plain = column.add(new UpcomingMeetingRow({u"b"_s, u"Short"_s, now.addSecs(600), now.addSecs(900), {},
                                                         std::nullopt, std::nullopt, u"Work"_s},
                                                        now));
        column.show();
        // A long title keeps one line.
        QCOMPARE(row->height(), plain->height());
        hover(row, false); // wherever the offscreen pointer starts
        QCOMPARE(row->recordMarkColor(), PLColor::ink3());
        hover(row, true);
        // The mark takes the rec colour only while the row is hovered; the leave event below has
        // to bring ink3 back.
        QCOMPARE(row->recordMarkColor(), PLColor::rec());
        QCOMPARE(pixel(row, QPoint(MenuRow::kOuterInset + 2, 3)).rgb(), PLColor::bgHover().rgb());
        hover(row, false);
        QCOMPARE(row->recordMarkColor(), PLColor::ink3());
        QSignalSpy clicks(row, &QAbstractButton::clicked);
        // Two points from the right edge, to show that the clickable area reaches the side of the
        // row.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 2, row->height() / 2));
        QCOMPARE(clicks.size(), 1);
    }

    void sourceTiles()
    {
        Column column;
        auto *tile = column.add(new SourceTile(u"mic.fill"_s, u"microphone"_s, u"USB Headset"_s, true));
        column.show();
        QCOMPARE(tile->label(), u"microphone"_s); // shown as given
        QCOMPARE(tile->dotColor(), PLColor::ok());
        tile->setOk(false);
        QCOMPARE(tile->dotColor(), PLColor::warn());
        const int height = tile->height();
        tile->setSub(u"issue \u00B7 Built-in Audio Analog Stereo with a very long device description"_s);
        // Lets posted layout updates run first; without it the height could be the old one and the
        // comparison would prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(tile->height(), height); // one line, cut
        // The long text must not push the tile wider than the 360 pt column either.
        QVERIFY(tile->width() <= 360);
    }

    void processSteps_data()
    {
        QTest::addColumn<ProcessStep::State>("state");
        QTest::addColumn<bool>("dimmed");
        QTest::addColumn<bool>("spinning");
        // The expectations across the four rows: only a pending step is dimmed, and only an active
        // one spins.
        QTest::newRow("done") << ProcessStep::State::done << false << false;
        QTest::newRow("active") << ProcessStep::State::active << false << true;
        QTest::newRow("pending") << ProcessStep::State::pending << true << false;
        QTest::newRow("failed") << ProcessStep::State::failed << false << false;
    }

    void processSteps()
    {
        QFETCH(ProcessStep::State, state);
        QFETCH(bool, dimmed);
        QFETCH(bool, spinning);
        Column column;
        // A step fixed in the done state gives the label position that each tested state is
        // compared with.
        auto *reference = column.add(new ProcessStep(u"Audio captured"_s, u"12:34"_s, ProcessStep::State::done));
        auto *step = column.add(new ProcessStep(u"Transcribing"_s, u"queued"_s, state));
        column.show();
        QCOMPARE(step->labelColor(), dimmed ? PLColor::ink3Text() : PLColor::ink1());
        // spinner() is dereferenced in all four states, so it has to exist even where it is
        // hidden. isVisible() can be true here only because the column is on screen.
        QCOMPARE(step->spinner()->isVisible(), spinning);
        // Every mark sits in the same 14 pt box: the labels line up.
        QCOMPARE(step->findChildren<QLabel *>().first()->x(), reference->findChildren<QLabel *>().first()->x());
        // Samples the mark halfway across its box and slightly below its top; a box of 14 gives x
        // = 7. Only the done and failed marks are compared by colour below.
        const QColor mark = pixel(step, QPoint(ProcessStep::kMarkBox / 2, 6 + ProcessStep::kMarkTop + 2));
        if (state == ProcessStep::State::done)
            QCOMPARE(mark.rgb(), PLColor::ok().rgb());
        if (state == ProcessStep::State::failed)
            QCOMPARE(mark.rgb(), PLColor::warn().rgb());
        QCOMPARE(step->accessibleName(), u"Transcribing: queued"_s);
    }

    void pulseAndSpinnerSizes()
    {
        Column column;
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(10);
        auto *dot = new PulseDot(PLColorToken::rec, 8);
        auto *after = new QWidget;
        after->setFixedSize(10, 10);
        layout->addWidget(dot);
        layout->addWidget(after);
        layout->addStretch(1);
        column.add(row);
        column.show();
        QCOMPARE(dot->size(), QSize(14, 14));
        // Left margin 20, dot 14 and spacing 10 put the neighbour at 44: the halo overlaps its
        // surroundings and takes no layout space.
        QCOMPARE(after->x(), 20 + 14 + 10);
        // The full-grown halo reaches 21 pt across, centred on the dot.
        QCOMPARE(dot->haloGeometry().size(), QSize(21, 21));
        // Both rectangles are in the parent's coordinates. QRect::center() works in whole numbers:
        // the dot covers x 20 to 33, centre 26, and a halo 21 wide shares that centre when it
        // covers 16 to 36.
        QCOMPARE(dot->haloGeometry().center(), dot->geometry().center());
        QCOMPARE(PulseDot::haloScale(0), 1.0);
        QCOMPARE(PulseDot::haloOpacity(0), 1.0);
        // The final scale ties in with the size above, 14 * 1.5 = 21, and at that point the
        // opacity has reached 0.
        QCOMPARE(PulseDot::haloScale(1), 1.5);
        QCOMPARE(PulseDot::haloOpacity(1), 0.0);
        // At rest (animations off) neither moves.
        QVERIFY(!dot->isPulsing());
        Spinner spinner(12);
        QCOMPARE(spinner.ringSize(), 12.0);
        QVERIFY(spinner.width() >= 12 + 1); // room for the stroke around the ring
    }

    void pulseAndSpinnerRunWhileShown()
    {
        // Switched on before the widgets are created and shown, as they are expected to be running
        // right after show().
        PLMotion::setAnimationsEnabled(true);
        Column column;
        auto *dot = column.add(new PulseDot(PLColorToken::rec, 8));
        auto *spinner = column.add(new Spinner(8));
        column.show();
        QVERIFY(dot->isPulsing());
        QVERIFY(spinner->isSpinning());
        // Hiding the window hides its children as well, and that alone must stop both animations.
        column.window.hide();
        QVERIFY(!dot->isPulsing());
        QVERIFY(!spinner->isSpinning());
        PLMotion::setAnimationsEnabled(false);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class definition.
BREVICANTO_TEST_MAIN(TestPopoverComponents)
#include "TestPopoverComponents.moc"
