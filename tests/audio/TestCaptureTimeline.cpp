#include <QtTest>

#include "audio/CaptureTimeline.h"
#include "support/TestMain.h"

using namespace std::chrono_literals;

class TestCaptureTimeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The microphone's track begins once its stream is open, which is only
    // known after its first block may already have come: until then blocks
    // follow one another from the start, and from then on a stream that
    // starts late is placed by the clock from that moment.
    void aTimelineWithoutItsOriginYetPlacesBlocksFromTheStart()
    {
        using Clock = CaptureTimeline::Clock;
        constexpr double kRate = 48000;
        constexpr int kBlock = 480;
        CaptureTimeline timeline;
        timeline.reset(std::nullopt, kRate);
        QCOMPARE(timeline.place(kBlock, true), 0);
        timeline.advance(kBlock);
        QCOMPARE(timeline.place(kBlock, true), kBlock);
        timeline.advance(kBlock);

        // The origin set a second ago: a stream starting now begins about a second in.
        // (Bounded by the clock read after it, so a busy machine's pause between
        // the two lines can't fail it.)
        const Clock::time_point origin = Clock::now() - 1s;
        timeline.setOrigin(origin);
        const int64_t restarted = timeline.place(kBlock, true);
        const double upTo = std::chrono::duration<double>(Clock::now() - origin).count();
        QVERIFY2(restarted >= int64_t(kRate) - kBlock && restarted <= int64_t(upTo * kRate) - kBlock,
                 qPrintable(QString::number(restarted)));
        // Blocks that follow on are never moved by the clock.
        timeline.advance(kBlock);
        QCOMPARE(timeline.place(kBlock, false), restarted + kBlock);

        // An origin given at the reset counts from the first block.
        timeline.reset(Clock::now() - 1s, kRate);
        QVERIFY(timeline.place(kBlock, true) >= int64_t(kRate) - kBlock);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestCaptureTimeline)
#include "TestCaptureTimeline.moc"
