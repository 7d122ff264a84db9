#include <QtTest>

#include <vector>

#include "audio/StreamMix.h"
#include "support/TestMain.h"

namespace {

// One block delivered: every sample `value`; `clock` where the clock stood.
// An `emitAt` step hands on what is ready at that clock instead; an
// `openedAt` step tells of a record stream opened for the slot.
struct Step {
    int slot = 0;
    float value = 0.0f;
    int frames = 0;
    bool start = false;
    int64_t clock = 0;
    bool emitAt = false;
    bool opened = false;
};
// Positions [from, to) of the mix hold `value`.
struct Stretch {
    int64_t from;
    int64_t to;
    float value;
};

Step block(int slot, float value, int frames, bool start, int64_t clock) { return {slot, value, frames, start, clock, false}; }
Step emitAt(int64_t clock) { return {0, 0.0f, 0, false, clock, true, false}; }
Step openedAt(int slot, int64_t clock) { return {slot, 0.0f, 0, false, clock, false, true}; }

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(std::vector<Stretch>)

// Mono mix, ring of 1000 frames, waits 200 frames for a late stream, handed on 10 behind the clock.
class TestStreamMix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamsLandOnOneTimeline_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<int64_t>("flushTo");
        QTest::addColumn<std::vector<Stretch>>("expected");
        QTest::newRow("blocks follow one another whenever they come")
            << std::vector<Step>{block(0, 1, 100, true, 100), block(0, 2, 100, false, 350)} << int64_t(400)
            << std::vector<Stretch>{{0, 100, 1}, {100, 200, 2}, {200, 400, 0}};
        QTest::newRow("a first block is placed by the clock")
            << std::vector<Step>{block(0, 1, 100, true, 300)} << int64_t(300) << std::vector<Stretch>{{0, 200, 0}, {200, 300, 1}};
        QTest::newRow("two streams add up") << std::vector<Step>{block(0, 1, 100, true, 100), block(1, 2, 100, true, 100)}
                                            << int64_t(100) << std::vector<Stretch>{{0, 100, 3}};
        QTest::newRow("a handover never steps back, so nothing doubles")
            << std::vector<Step>{block(0, 1, 100, true, 100), block(0, 2, 100, true, 150)} << int64_t(200)
            << std::vector<Stretch>{{0, 100, 1}, {100, 200, 2}};
        QTest::newRow("a handover after a loss goes by the clock")
            << std::vector<Step>{block(0, 1, 100, true, 100), block(0, 2, 100, true, 240)} << int64_t(240)
            << std::vector<Stretch>{{0, 100, 1}, {100, 140, 0}, {140, 240, 2}};
        QTest::newRow("a stream back after a pause is placed by the clock again")
            << std::vector<Step>{block(0, 1, 100, true, 100), emitAt(600), block(0, 2, 100, false, 700)} << int64_t(700)
            << std::vector<Stretch>{{0, 100, 1}, {100, 600, 0}, {600, 700, 2}};
        QTest::newRow("a first block held back by the server is waited for")
            << std::vector<Step>{openedAt(0, 100), emitAt(290), block(0, 1, 200, true, 300)} << int64_t(300)
            << std::vector<Stretch>{{0, 100, 0}, {100, 300, 1}};
        QTest::newRow("a block beyond the ring loses what does not fit")
            << std::vector<Step>{block(0, 1, 1500, true, 1500)} << int64_t(1500)
            << std::vector<Stretch>{{0, 1000, 1}, {1000, 1500, 0}};
    }
    void streamsLandOnOneTimeline()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(int64_t, flushTo);
        QFETCH(std::vector<Stretch>, expected);
        StreamMix mix(1, 1000, 200, 10);
        mix.reset(0);
        std::vector<float> out(size_t(flushTo), -1.0f);
        const auto keep = [&](const float *samples, int frames, int64_t position) {
            QVERIFY(frames <= 64);
            for (int i = 0; i < frames; ++i)
                out[size_t(position + i)] = samples[i];
        };
        for (const Step &step : steps) {
            if (step.emitAt) {
                mix.emit(step.clock, 64, keep);
                continue;
            }
            if (step.opened) {
                mix.expect(step.slot, step.clock);
                continue;
            }
            const std::vector<float> samples(size_t(step.frames), step.value);
            mix.add(step.slot, samples.data(), step.frames, step.start, step.clock);
        }
        mix.flush(flushTo, 64, keep);
        QCOMPARE(mix.emitted(), flushTo);
        for (const Stretch &stretch : expected)
            for (int64_t p = stretch.from; p < stretch.to; ++p)
                QVERIFY2(out[size_t(p)] == stretch.value, qPrintable(QStringLiteral("at %1: %2, not %3").arg(p).arg(out[size_t(p)]).arg(stretch.value)));
    }

    // The mix is handed on as far as every stream delivering lately has come,
    // waiting for a late one no longer than the wait, and for a silent one not at all.
    void theMixWaitsForLateStreamsOnlySoLong_data()
    {
        // A second stream delivers 100 frames at `firstAt` (ending there) and
        // 10 more at `laterAt` (0: never); the mix is handed on at `emitClock`.
        QTest::addColumn<int64_t>("firstAt");
        QTest::addColumn<int64_t>("laterAt");
        QTest::addColumn<int64_t>("emitClock");
        QTest::addColumn<int64_t>("handedOn");
        QTest::newRow("both delivering: up to where the later has come") << int64_t(150) << int64_t(0) << int64_t(300) << int64_t(150);
        QTest::newRow("one lagging more than the wait: the wait behind the clock")
            << int64_t(100) << int64_t(290) << int64_t(340) << int64_t(140);
        QTest::newRow("one silent longer than the wait: not waited for") << int64_t(100) << int64_t(0) << int64_t(330) << int64_t(300);
    }
    void theMixWaitsForLateStreamsOnlySoLong()
    {
        QFETCH(int64_t, firstAt);
        QFETCH(int64_t, laterAt);
        QFETCH(int64_t, emitClock);
        QFETCH(int64_t, handedOn);
        StreamMix mix(1, 1000, 200, 10);
        mix.reset(0);
        const std::vector<float> samples(300, 1.0f);
        mix.add(0, samples.data(), 300, true, 300); // [0, 300), delivered at 300
        mix.add(1, samples.data(), 100, true, firstAt);
        if (laterAt)
            mix.add(1, samples.data(), 10, false, laterAt);
        mix.emit(emitClock, 64, [](const float *, int, int64_t) {});
        QCOMPARE(mix.emitted(), handedOn);
    }
};

BREVICANTO_TEST_MAIN(TestStreamMix)
#include "TestStreamMix.moc"
