// The footer's scrubber, its waveform bars and the speed menu, offscreen over
// a real player loaded with generated recordings.
#include <QAccessible>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "PlayerAudioFixtures.h"
#include "design/PLMotion.h"
#include "detail/MeetingPlayer.h"
#include "detail/PlaybackScrubber.h"
#include "detail/SpeedButton.h"
#include "detail/WaveformBars.h"
#include "support/TestMain.h"

using namespace PlayerAudioFixtures;
using namespace Qt::StringLiterals;

namespace {

// The spy is made before load() so that a signal sent during the call is caught. wait() only
// notices later ones, which is why the list is looked at first. False means 30 seconds went by
// without the signal.
bool waitForScrubberLoad(MeetingPlayer &player, const Meeting &meeting)
{
    QSignalSpy finished(&player, &MeetingPlayer::loadFinished);
    player.load(meeting);
    return !finished.isEmpty() || finished.wait(30000);
}

// Each value equals its index, so a resampled list shows directly which samples were picked.
QList<float> ramp(int n)
{
    QList<float> values;
    for (int i = 0; i < n; ++i)
        values.append(float(i));
    return values;
}

} // namespace

// Every test and every data row gets a new player and scrubber from init(). Tests that need a
// duration call loadMinute() first. The scrubber is 300 wide, so with a minute loaded 5 pixels are
// one second.
class TestPlaybackScrubber : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The scrubber is built on the player, so the player is declared first and destroyed last.
    std::unique_ptr<MeetingPlayer> m_player;
    std::unique_ptr<PlaybackScrubber> m_scrubber;

    // A minute of quiet tone at 16 kHz, loaded into the player.
    void loadMinute()
    {
        const QString mic =
            writeRecording(QDir(m_dir.path()), u"minute"_s, stretches({{440, 60.0, 0.1f}}, 16000), false, 16000);
        QVERIFY(!mic.isEmpty());
        QVERIFY(waitForScrubberLoad(*m_player, meetingWith(mic, QString())));
        QVERIFY(m_player->isReady());
        // The pointer and key tests compare exact seconds, which rests on the duration being
        // exactly 60.
        QCOMPARE(m_player->duration(), 60.0);
    }

    // Presses at the first x and moves through the others without releasing, so a test can look at
    // the state in the middle of a drag. The caller sends the release. At least one x is required.
    void drag(std::initializer_list<int> xs)
    {
        auto it = xs.begin();
        QTest::mousePress(m_scrubber.get(), Qt::LeftButton, {}, QPoint(*it, 14));
        for (++it; it != xs.end(); ++it)
            QTest::mouseMove(m_scrubber.get(), QPoint(*it, 14));
    }

private Q_SLOTS:
    // A transition still running could change pixels between two grabs, and
    // onlyKeyboardFocusIsRinged() compares whole images.
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    void init()
    {
        m_player = std::make_unique<MeetingPlayer>();
        m_scrubber = std::make_unique<PlaybackScrubber>(*m_player);
        // The width fixes the numbers used below: 100 bars, and x 150 as the halfway point.
        m_scrubber->resize(300, PlaybackScrubber::kHeight);
        m_scrubber->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_scrubber.get()));
    }

    void cleanup()
    {
        // The scrubber goes before the player it was built on. Qt Test runs this after a failed
        // test as well.
        m_scrubber.reset();
        m_player.reset();
    }

    void barCountFitsTheWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("count");
        // With bars 2 wide and gaps of 1, n bars need 3n − 1, so the count is (width + 1) / 3
        // rounded down, and at least 1. 299 gives exactly 100, 298 gives 99.67 and so 99, and 4.9
        // gives 1.97 and so 1.
        QTest::newRow("300 pt") << qreal(300) << 100;
        QTest::newRow("299 pt") << qreal(299) << 100;
        QTest::newRow("298 pt") << qreal(298) << 99;
        QTest::newRow("exactly two bars") << qreal(5) << 2;
        QTest::newRow("narrower than two bars") << qreal(4.9) << 1;
        QTest::newRow("no width") << qreal(0) << 1;
    }
    void barCountFitsTheWidth()
    {
        QFETCH(qreal, width);
        QFETCH(int, count);
        QCOMPARE(WaveformBars::barCount(width, 2, 1), count);
    }

    void resamplingPicksTheNearestLowerSample()
    {
        // 240 samples into 100 bars: indexes 0, 2, 4, 7, 9, ...
        const QList<float> picked = WaveformBars::resample(ramp(240), 100);
        QCOMPARE(picked.size(), 100);
        // Bar i takes sample i × 240 / 100 rounded down: bar 3 gives 7.2 and so 7, and bar 99
        // gives 237.6 and so 237.
        QCOMPARE(picked.mid(0, 6), (QList<float>{0, 2, 4, 7, 9, 12}));
        QCOMPARE(picked.last(), 237.0f);
        // 50 samples into 100 bars: each one twice.
        const QList<float> doubled = WaveformBars::resample(ramp(50), 100);
        // Integer division gives the expected pairs 0, 0, 1, 1, and so on up to 49.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(doubled.at(i), float(i / 2));
        // As many as bars: unchanged; none: the flat placeholder.
        QCOMPARE(WaveformBars::resample(ramp(7), 7), ramp(7));
        // With no samples there are still as many values as bars, so the row keeps its full width.
        QCOMPARE(WaveformBars::resample({}, 3), QList<float>(3, WaveformBars::kEmptyLevel));
    }

    void playedBarsFollowTheProgress_data()
    {
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<int>("played");
        QTest::newRow("start") << qreal(0) << 0;
        QTest::newRow("half") << qreal(0.5) << 50;
        // 99.9 bars round down to 99: the last bar counts as played only when the end is reached.
        QTest::newRow("just before the end") << qreal(0.999) << 99;
        QTest::newRow("end") << qreal(1) << 100;
        // Dividing a zero position by a zero duration gives this value, and it has to count as
        // nothing played.
        QTest::newRow("not a number") << qreal(std::nan("")) << 0;
    }
    void playedBarsFollowTheProgress()
    {
        QFETCH(qreal, progress);
        QFETCH(int, played);
        QCOMPARE(WaveformBars::playedCount(100, progress), played);
    }

    // The bars are painted where they belong: played ones in the accent colour
    // up to the playhead, the rest grey; an empty waveform stands at the
    // minimum height.
    void barsAreDrawnAsComputed()
    {
        QImage image(300, 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The painter has a block of its own so that painting has ended before the pixels are
            // read.
            QPainter painter(&image);
            WaveformBars(QList<float>(100, 1.0f), 0.5, 2, 1, 2).paint(painter, QRectF(0, 0, 300, 28));
        }
        // Bar i covers x 3i and 3i + 1, followed by a gap at 3i + 2. So x 1 is in bar 0, 148 in
        // bar 49, 151 in bar 50 and 298 in bar 99. At progress 0.5, bars 0 to 49 are played.
        const QColor played = image.pixelColor(1, 14);
        const QColor rest = image.pixelColor(298, 14); // the last bar
        QVERIFY(played != Qt::white && rest != Qt::white && played != rest);
        QCOMPARE(image.pixelColor(2, 14), QColor(Qt::white)); // the gap between bars
        QCOMPARE(image.pixelColor(148, 14), played);          // bar 49 is played
        QCOMPARE(image.pixelColor(151, 14), rest);            // bar 50 is not

        // Wipes the first drawing, whose full-height bars would otherwise still be there at y 10.
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            WaveformBars({}, 0, 2, 1, 2).paint(painter, QRectF(0, 0, 300, 28));
        }
        // A bar 2 high in the middle of 28 covers y 13 to 15, so y 14 is coloured and y 10 stays
        // white.
        QVERIFY(image.pixelColor(1, 14) != Qt::white);
        QCOMPARE(image.pixelColor(1, 10), QColor(Qt::white));
    }

    void dragFollowsThePointerAndSeeksOnRelease()
    {
        loadMinute();
        QCOMPARE(m_scrubber->barCount(), 100);
        // Created after loading, so only signals caused by the drag are counted.
        QSignalSpy times(m_player.get(), &MeetingPlayer::currentTimeChanged);

        drag({150, 60});
        QVERIFY(m_scrubber->isScrubbing());
        // The last move was to x 60, and 60 / 300 of 60 seconds is 12.
        QCOMPARE(m_scrubber->scrubTime(), 12.0);
        QCOMPARE(m_scrubber->displayedTime(), 12.0);
        QCOMPARE(m_scrubber->progress(), 0.2);
        // Nothing is sent to the player until the pointer comes up.
        QCOMPARE(m_player->currentTime(), 0.0);
        QVERIFY(times.isEmpty());

        // Released at a different x from the last move: the seek must use the release point, 150 /
        // 300 × 60 = 30 seconds, and not the 12 shown before.
        QTest::mouseRelease(m_scrubber.get(), Qt::LeftButton, {}, QPoint(150, 14));
        QVERIFY(!m_scrubber->isScrubbing());
        QCOMPARE(m_player->currentTime(), 30.0);
        // The whole drag gives one time change, the seek on release.
        QCOMPARE(times.size(), 1);
        QCOMPARE(m_scrubber->displayedTime(), 30.0);
        QCOMPARE(m_scrubber->scrubTime(), 30.0);
    }

    // A slider to the keyboard and to a screen reader: the keys seek from
    // where the player is, within the recording; the position is its value.
    void keysSeekAndTheValueFollows_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // An arrow key moves 5 seconds. From 2 the left key stops at 0 instead of −3, and from 58
        // the right key stops at 60 instead of 63.
        QTest::newRow("right") << int(Qt::Key_Right) << 20.0 << 25.0;
        QTest::newRow("left") << int(Qt::Key_Left) << 20.0 << 15.0;
        QTest::newRow("left at the start") << int(Qt::Key_Left) << 2.0 << 0.0;
        QTest::newRow("right at the end") << int(Qt::Key_Right) << 58.0 << 60.0;
        QTest::newRow("home") << int(Qt::Key_Home) << 20.0 << 0.0;
        QTest::newRow("end") << int(Qt::Key_End) << 20.0 << 60.0;
    }

    void keysSeekAndTheValueFollows()
    {
        QFETCH(int, key);
        QFETCH(double, from);
        QFETCH(double, to);
        loadMinute();
        QVERIFY(m_scrubber->focusPolicy() & Qt::TabFocus);
        m_player->seek(from);
        QTest::keyClick(m_scrubber.get(), Qt::Key(key));
        QCOMPARE(m_player->currentTime(), to);
        // Qt keeps and owns this interface, so the test must not delete it.
        QAccessibleInterface *slider = QAccessible::queryAccessibleInterface(m_scrubber.get());
        QCOMPARE(slider->role(), QAccessible::Slider);
        QCOMPARE(slider->text(QAccessible::Name), u"Playback position"_s);
        // The value is given in whole seconds. Each row lands on a whole second, so rounding down
        // leaves the number as it is.
        QCOMPARE(slider->valueInterface()->currentValue().toDouble(), std::floor(to));
        QCOMPARE(slider->valueInterface()->maximumValue().toDouble(), 60.0);
    }

    // The focus ring shows for focus reached by Tab, not after a click.
    void onlyKeyboardFocusIsRinged()
    {
        loadMinute();
        m_scrubber->activateWindow();
        // A widget has keyboard focus only while its window is active, so hasFocus() below depends
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_scrubber.get()));
        m_scrubber->clearFocus();
        const QImage plain = m_scrubber->grab().toImage();
        m_scrubber->setFocus(Qt::MouseFocusReason);
        QVERIFY(m_scrubber->hasFocus());
        QCOMPARE(m_scrubber->grab().toImage(), plain);
        // Setting focus on a widget that already has it sends no new focus event, so without this
        // the Tab reason would never arrive.
        m_scrubber->clearFocus();
        m_scrubber->setFocus(Qt::TabFocusReason);
        QVERIFY(m_scrubber->grab().toImage() != plain);
    }

    void dragBeyondTheEndsStopsAtThem_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<double>("seconds");
        // x 420 would be 84 seconds and −40 would be −8, so both are held to the recording's ends.
        // 75 is a quarter of the width and gives 15.
        QTest::newRow("beyond the right end") << 420 << 60.0;
        QTest::newRow("beyond the left end") << -40 << 0.0;
        QTest::newRow("a quarter") << 75 << 15.0;
    }
    void dragBeyondTheEndsStopsAtThem()
    {
        QFETCH(int, x);
        QFETCH(double, seconds);
        loadMinute();
        // 20 seconds is none of the expected results, so a drag that did nothing would fail.
        m_player->seek(20);
        drag({100, x});
        QTest::mouseRelease(m_scrubber.get(), Qt::LeftButton, {}, QPoint(x, 14));
        QCOMPARE(m_player->currentTime(), seconds);
    }

    // Before the player is ready there is nothing to scrub.
    void dragWithoutADurationDoesNothing()
    {
        drag({150, 200});
        QVERIFY(!m_scrubber->isScrubbing());
        QTest::mouseRelease(m_scrubber.get(), Qt::LeftButton, {}, QPoint(200, 14));
        QCOMPARE(m_scrubber->scrubTime(), 0.0);
        // Progress must be a plain 0 here, not the result of dividing by a zero duration.
        QCOMPARE(m_scrubber->progress(), 0.0);
        QCOMPARE(m_player->currentTime(), 0.0);
    }

    void speedLabels_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("label");
        // Labels carry only the decimals they need: 1 has none, 1.5 has one and 0.75 has two.
        QTest::newRow("0.75") << 0.75f << u"0.75×"_s;
        QTest::newRow("1") << 1.0f << u"1×"_s;
        QTest::newRow("1.25") << 1.25f << u"1.25×"_s;
        QTest::newRow("1.5") << 1.5f << u"1.5×"_s;
        QTest::newRow("2") << 2.0f << u"2×"_s;
        // The menu stops at 2×, but a rate outside it still needs a label.
        QTest::newRow("4") << 4.0f << u"4×"_s;
    }
    void speedLabels()
    {
        QFETCH(float, rate);
        QFETCH(QString, label);
        QCOMPARE(SpeedButton::rateLabel(rate), label);
    }

    // The speed menu lists the six speeds, checks the current one, and a
    // choice reaches the player.
    void speedMenuChangesTheRate()
    {
        SpeedButton button(*m_player);
        QCOMPARE(button.toolTip(), u"Playback speed"_s);
        // Reads the menu afresh on each call and adds a tick to checked entries, so one comparison
        // covers the texts, their order and which one is checked.
        const auto entries = [&] {
            QStringList texts;
            for (QAction *action : button.menu()->actions())
                texts << action->text() + (action->isChecked() ? u" ✓"_s : QString());
            return texts;
        };
        QCOMPARE(button.text(), u"1×"_s);
        QCOMPARE(entries(), (QStringList{u"0.75×"_s, u"1× ✓"_s, u"1.25×"_s, u"1.5×"_s, u"1.75×"_s, u"2×"_s}));

        // Entry 2 is 1.25×. Triggering the action stands in for a click, without opening the menu.
        button.menu()->actions().at(2)->trigger();
        QCOMPARE(m_player->playbackRate(), 1.25f);
        QCOMPARE(button.text(), u"1.25×"_s);
        QCOMPARE(entries(), (QStringList{u"0.75×"_s, u"1×"_s, u"1.25× ✓"_s, u"1.5×"_s, u"1.75×"_s, u"2×"_s}));

        // A rate set elsewhere, outside the list: nothing is checked.
        m_player->setPlaybackRate(3.0f);
        // The button follows the player's rate, not the last choice made in the menu.
        QCOMPARE(button.text(), u"3×"_s);
        // Joining the entries lets one search cover the whole menu, including the 1.25× checked
        // before.
        QVERIFY(!entries().join(QString()).contains(u"✓"_s));
    }
};

BREVICANTO_TEST_MAIN(TestPlaybackScrubber)
#include "TestPlaybackScrubber.moc"
