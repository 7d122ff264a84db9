/*
 * Pushes sample blocks of varying shape into a bounded queue and drains them through a callback,
 * checking contents, order, frame counts and rates. The first two tests run on one thread, so
 * their results are exact. The last runs a producer against a draining worker, where which blocks
 * get dropped depends on timing, so it checks only what holds for every interleaving.
 */
#include <QtTest>

#include <atomic>
#include <thread>

#include "audio/CaptureHandoff.h"
#include "support/TestMain.h"

// The hand-off between a capture thread and the live transcriber's mixer.
class TestCaptureHandoff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blocksArriveWholeInOrder()
    {
        CaptureHandoff handoff(64);
        const float stereo[] = {1, -1, 2, -2, 3, -3};
        const float mono[] = {7, 8};
        QVERIFY(handoff.push({stereo, 3, 2, 48000}));
        QVERIFY(handoff.push({mono, 2, 1, 16000}));
        QVERIFY(handoff.push({nullptr, 0, 1, 16000})); // nothing to carry
        std::vector<std::vector<float>> seen;
        std::vector<double> rates;
        QCOMPARE(handoff.drain([&](const PcmBuffer &b) {
                     seen.emplace_back(b.samples, b.samples + b.frames * b.channels);
                     rates.push_back(b.sampleRate);
                 }),
                 2);
        QCOMPARE(seen, (std::vector<std::vector<float>>{{1, -1, 2, -2, 3, -3}, {7, 8}}));
        QCOMPARE(rates, (std::vector<double>{48000, 16000}));
        QCOMPARE(handoff.drain([](const PcmBuffer &) {}), 0);
    }

    // A block that does not fit is dropped whole and counted; later ones still go through.
    void fullHandoffDropsWholeBlocks()
    {
        CaptureHandoff handoff(10);
        const std::vector<float> six(6, 0.5f);
        QVERIFY(handoff.push({six.data(), 6, 1, 16000}));
        // Room is counted in samples, not frames: 6 are held and 3 frames of 2 channels need 6
        // more, 12 against 10. The drop is still reported as 3 frames.
        QVERIFY(!handoff.push({six.data(), 3, 2, 16000}));
        QCOMPARE(handoff.takeDroppedFrames(), int64_t(3));
        // Taking the count resets it.
        QCOMPARE(handoff.takeDroppedFrames(), int64_t(0));
        int frames = 0;
        handoff.drain([&](const PcmBuffer &b) { frames += b.frames; });
        QCOMPARE(frames, 6);
        QVERIFY(handoff.push({six.data(), 3, 2, 16000}));
    }

    // A capture thread and a worker at full speed: every block either arrives
    // intact and in order or is counted as dropped (run under ThreadSanitizer too).
    void captureAndWorkerThreads()
    {
        CaptureHandoff handoff(4096);
        constexpr int kBlocks = 20000;
        std::atomic_bool producing{true};
        std::thread capture([&] {
            std::vector<float> block(512);
            for (int n = 0; n < kBlocks; ++n) {
                // Shape and rate follow from n, so the worker can rebuild them from a sample's
                // value: n = 5 gives 2 channels, 37 frames and 16002 Hz. The largest block is 231
                // * 2 = 462 samples, within the 512 allocated.
                const int channels = 1 + n % 2;
                const int frames = 32 + n % 200;
                for (int i = 0; i < frames * channels; ++i)
                    block[size_t(i)] = float(n);
                handoff.push({block.data(), frames, channels, double(16000 + n % 3)});
            }
            producing = false;
        });
        int last = -1;
        int64_t receivedFrames = 0;
        bool intact = true;
        auto check = [&](const PcmBuffer &b) {
            const int n = int(b.samples[0]);
            // Gaps in n are allowed, since blocks may be dropped; a repeated or reordered block
            // fails.
            intact = intact && n > last && b.channels == 1 + n % 2 && b.frames == 32 + n % 200 &&
                     b.sampleRate == double(16000 + n % 3);
            for (int i = 0; i < b.frames * b.channels; ++i)
                intact = intact && b.samples[i] == float(n);
            last = n;
            receivedFrames += b.frames;
        };
        while (producing)
            handoff.drain(check);
        capture.join();
        // The loop can end with blocks still queued; after the join no more can arrive, so this
        // drain takes the rest.
        handoff.drain(check);
        QVERIFY(intact);
        int64_t allFrames = 0;
        for (int n = 0; n < kBlocks; ++n)
            allFrames += 32 + n % 200;
        QCOMPARE(receivedFrames + handoff.takeDroppedFrames(), allFrames);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestCaptureHandoff)
#include "TestCaptureHandoff.moc"
