/*
 * Checks a level meter that draws a microphone row and a system audio row: bar heights, row
 * placement, the text for screen readers, blending where bars overlap, and the area repainted on
 * new levels. Tests call setLevels, usually size the view to its sizeHint, and then read bar
 * rectangles, grabbed pixels or recorded paint events. Animation is a shared switch turned off
 * before the first test, so heights are final as soon as levels are set; the spring test turns it
 * on for itself and off again at its end.
 */
#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QtTest>
#include <cmath>
#include <limits>

#include "design/AudioWaveformView.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLMotion.h"
#include "support/TestMain.h"

namespace {

// Bars are 2 wide with gaps of 2, and between 2 and 22 tall.
const AudioWaveformView::Geometry kMeter{2, 2, 2, 22};

// Records the region of every paint event of the widgets it watches.
class PaintRecorder : public QObject
{
public:
    // Qt drops a filter object that is destroyed, so the recorder may go out of scope before the
    // widgets it watches.
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    // A widget that was not painted has no entry, which is how the tests tell an untouched
    // neighbour.
    QHash<QWidget *, QRegion> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Regions are united, so several partial paints of one widget add up to the whole area it
        // redrew.
        if (event->type() == QEvent::Paint)
            painted[static_cast<QWidget *>(watched)] += static_cast<QPaintEvent *>(event)->region();
        // Returning false passes the event on, so the widget still paints itself.
        return false;
    }
};

} // namespace

class TestAudioWaveformView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // With springs running, a height read right after setLevels would be somewhere between the
        // old and the new one.
        PLMotion::setAnimationsEnabled(false);
        // A fixed scheme keeps the pixel colours independent of the desktop's own setting.
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Dark);
    }

    void barHeightFollowsTheClampedLevel_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<qreal>("height");
        QTest::newRow("below 0") << -1.0f << 2.0;
        QTest::newRow("0") << 0.0f << 2.0;
        // Height grows linearly from the minimum to the maximum: 2 + 0.5 * (22 - 2) = 12.
        QTest::newRow("0.5") << 0.5f << 12.0;
        QTest::newRow("1") << 1.0f << 22.0;
        QTest::newRow("2") << 2.0f << 22.0;
        // NaN gives the full height, the same as infinity, so the bar still has a finite
        // rectangle.
        QTest::newRow("not a number") << std::nanf("") << 22.0;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 22.0;
        QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << 2.0;
    }

    void barHeightFollowsTheClampedLevel()
    {
        QFETCH(float, level);
        QFETCH(qreal, height);
        QCOMPARE(AudioWaveformView::barHeight(level, 2, 22), height);

        AudioWaveformView view(kMeter, PLColorToken::info, PLColorToken::spk4);
        view.setLevels({level}, {});
        view.resize(view.sizeHint());
        // value(0) returns an empty rectangle if there is no bar, so a missing bar fails the
        // height check instead of reading out of range.
        const QRectF bar = view.micBarRects().value(0);
        QCOMPARE(bar.height(), height);
        QCOMPARE(bar.center().y(), 11.0); // centred on the middle line
    }

    // The meter's value for a screen reader: each source's loudest band, in
    // steps of ten percent, clamped like the bars.
    void levelsAreReadAsPercentages_data()
    {
        QTest::addColumn<QList<float>>("mic");
        QTest::addColumn<QList<float>>("system");
        QTest::addColumn<QString>("text");
        QTest::newRow("silence") << QList<float>{0, 0} << QList<float>{} << "Microphone 0%, system audio 0%";
        // The microphone's loudest band is 0.44, which rounds down to 40%; 0.96 rounds up to 100%.
        QTest::newRow("loudest band, rounded") << QList<float>{0.1f, 0.44f, 0.2f} << QList<float>{0.96f}
                                               << "Microphone 40%, system audio 100%";
        // 1.7 is held at 100%, and a row with only a negative level and NaN reads as 0%, as an
        // empty row does.
        QTest::newRow("out of range") << QList<float>{1.7f} << QList<float>{-0.5f, std::numeric_limits<float>::quiet_NaN()}
                                      << "Microphone 100%, system audio 0%";
    }

    void levelsAreReadAsPercentages()
    {
        QFETCH(QList<float>, mic);
        QFETCH(QList<float>, system);
        QFETCH(QString, text);
        AudioWaveformView view({2, 2, 2, 22}, PLColorToken::info, PLColorToken::spk4);
        view.setAccessibleName(QStringLiteral("Input levels"));
        view.setLevels(mic, system);
        // Qt keeps the interface in its own cache, so the test must not delete it.
        QAccessibleInterface *meter = QAccessible::queryAccessibleInterface(&view);
        QCOMPARE(meter->role(), QAccessible::StaticText);
        QCOMPARE(meter->text(QAccessible::Name), QStringLiteral("Input levels"));
        QCOMPARE(meter->text(QAccessible::Value), text);
    }

    void rowsAreCentredAndTheViewTakesTheLongerRow()
    {
        AudioWaveformView view(kMeter, PLColorToken::info, PLColorToken::spk4);
        QCOMPARE(view.sizeHint(), QSize(0, 22)); // no bars, still maxHeight tall
        // The rows differ in both length and level, so mixing them up would break the checks on
        // width, position and height alike.
        view.setLevels(QList<float>(24, 0.0f), QList<float>(12, 1.0f));
        QCOMPARE(view.sizeHint(), QSize(24 * 2 + 23 * 2, 22));
        view.resize(view.sizeHint());

        const QList<QRectF> mic = view.micBarRects();
        const QList<QRectF> system = view.systemBarRects();
        QCOMPARE(mic.size(), 24);
        QCOMPARE(system.size(), 12);
        QCOMPARE(mic.first().left(), 0.0);
        QCOMPARE(mic.last().right(), 94.0);
        QCOMPARE(mic[1].left() - mic[0].right(), 2.0);
        // The shorter row (46 wide) sits in the middle of the 94.
        QCOMPARE(system.first().left(), 24.0);
        // 12 bars take 12 * 2 + 11 * 2 = 46, which leaves (94 - 46) / 2 = 24 on each side, so the
        // row ends at 24 + 46 = 70.
        QCOMPARE(system.last().right(), 70.0);
        QCOMPARE(system.first().height(), 22.0);
        QCOMPARE(mic.first().height(), 2.0);
    }

    void overlapShowsBrighterThanEitherBar()
    {
        AudioWaveformView view(kMeter, PLColorToken::info, PLColorToken::spk4);
        // Bar 0 is full in both rows, bar 1 only for the microphone and bar 2 only for system
        // audio.
        view.setLevels({1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f});
        view.resize(view.sizeHint());
        const QImage image = view.grab().toImage();
        // Minimum bars are centred on 11 and span 10 to 12, so at this height a silent source adds
        // no colour.
        const int y = 3; // above the 2 pt minimum bars, inside the full ones
        // Bars start at x = 0, 4 and 8, so 1, 5 and 9 each fall inside one.
        const QColor both = image.pixelColor(1, y);  // bar 0: mic over system
        const QColor micOnly = image.pixelColor(5, y);
        const QColor systemOnly = image.pixelColor(9, y);
        QVERIFY(both.lightness() > micOnly.lightness());
        QVERIFY(both.lightness() > systemOnly.lightness());
        QVERIFY(micOnly != systemOnly);
    }

    void newLevelsRepaintOnlyTheViewsOwnRectangle()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *before = new QLabel(QStringLiteral("Mic"));
        auto *view = new AudioWaveformView(kMeter, PLColorToken::info, PLColorToken::spk4);
        auto *after = new QLabel(QStringLiteral("00:42"));
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        // The bar counts stay the same in the later update, so the size hint does not change and
        // no new layout repaints the neighbours.
        view->setLevels(QList<float>(24, 0.2f), QList<float>(24, 0.1f));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        PaintRecorder recorder;
        for (QWidget *w : {static_cast<QWidget *>(&window), static_cast<QWidget *>(before), static_cast<QWidget *>(view),
                           static_cast<QWidget *>(after)})
            recorder.watch(w);
        // Delivers paints still pending from showing the window, so that clear() discards them and
        // only the next update is recorded.
        QCoreApplication::processEvents();
        recorder.painted.clear();

        view->setLevels(QList<float>(24, 0.9f), QList<float>(24, 0.5f));
        // The repaint arrives through the event loop, so the check has to poll for it.
        QTRY_VERIFY(recorder.painted.contains(view));
        QCOMPARE(recorder.painted.value(view), QRegion(view->rect()));
        QVERIFY(!recorder.painted.contains(before));
        QVERIFY(!recorder.painted.contains(after));
        // The window only repaints the background under the view.
        const QRegion windowPart = recorder.painted.value(&window);
        QVERIFY(QRegion(view->geometry()).contains(windowPart.boundingRect()) || windowPart.isEmpty());
    }

    void springsSettleOnTheNewHeights()
    {
        PLMotion::setAnimationsEnabled(true);
        AudioWaveformView view(kMeter, PLColorToken::info, PLColorToken::spk4);
        view.resize(20, 22);
        view.setLevels({0.0f}, {});
        // The first call created the bar at its minimum; this one keeps the same count, so the bar
        // has a height to move from.
        view.setLevels({1.0f}, {});
        // Same bar, new height: it moves rather than jumps.
        QVERIFY(view.isAnimating());
        QVERIFY(view.micBarRects().first().height() < 22);
        // The polling also runs the event loop that the animation needs in order to advance.
        QTRY_VERIFY_WITH_TIMEOUT(!view.isAnimating(), 5000);
        QCOMPARE(view.micBarRects().first().height(), 22.0);
        // The switch is shared, so it goes back to the state initTestCase set up.
        PLMotion::setAnimationsEnabled(false);
    }
};

BREVICANTO_TEST_MAIN(TestAudioWaveformView)
#include "TestAudioWaveformView.moc"
