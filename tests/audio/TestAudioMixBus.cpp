#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>

#include "audio/AudioMixBus.h"
#include "audio/FloatRingBuffer.h"
#include "support/TestMain.h"

using namespace std::chrono_literals;

namespace {

constexpr double kRate = 16000;
const AudioMixBus::Format kMono16k{kRate, 1};

// A clock the test moves by hand.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::steady_clock::time_point{} + 1h};
    AudioMixBus::Clock fn()
    {
        return [this] { return now; };
    }
};

// Collects what the bus yields.
struct Collector {
    std::vector<std::vector<float>> buffers;
    AudioMixBus::Sink sink()
    {
        return [this](std::vector<float> &&frames) { buffers.push_back(std::move(frames)); };
    }
    size_t totalFrames(int channels = 1) const
    {
        size_t n = 0;
        for (const auto &b : buffers)
            n += b.size() / size_t(channels);
        return n;
    }
};

std::vector<float> constant(int count, float value)
{
    return std::vector<float>(size_t(count), value);
}

} // namespace

class TestAudioMixBus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ringKeepsNewestAndZeroFills()
    {
        // 6 "seconds" into a 5-second ring: the oldest second is lost.
        FloatRingBuffer ring(5);
        const float six[] = {1, 2, 3, 4, 5, 6};
        ring.write(six, 6);
        QCOMPARE(ring.available(), 5);
        float out[7] = {-1, -1, -1, -1, -1, -1, -1};
        QCOMPARE(ring.read(out, 7), 5);
        const float expected[] = {2, 3, 4, 5, 6, 0, 0};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(out[i], expected[i]);
        QCOMPARE(ring.available(), 0);
    }

    void ringWrapsAround()
    {
        FloatRingBuffer ring(4);
        const float a[] = {1, 2, 3};
        const float b[] = {4, 5};
        float out[4] = {};
        ring.write(a, 3);
        QCOMPARE(ring.read(out, 2), 2); // reads 1, 2; head at 3
        ring.write(b, 2);               // 4 at index 3, 5 wraps to index 0
        QCOMPARE(ring.read(out, 4), 3);
        QCOMPARE(out[0], 3.0f);
        QCOMPARE(out[1], 4.0f);
        QCOMPARE(out[2], 5.0f);
        QCOMPARE(out[3], 0.0f);
        QCOMPARE(ring.read(out, 0), 0);
    }

    void nothingFlowsWithoutAudio()
    {
        FakeClock clock;
        Collector sink;
        AudioMixBus bus(kMono16k, sink.sink(), clock.fn());
        for (int i = 0; i < 20; ++i) {
            clock.now += 100ms;
            bus.tick();
        }
        QVERIFY(sink.buffers.empty());
        QCOMPARE(bus.framesEmitted(), int64_t(0));
        bus.appendBuffer(nullptr, 0, kMono16k, false);
        const auto empty = constant(10, 0.5f);
        bus.appendBuffer(empty.data(), 0, kMono16k, true);
        QCOMPARE(bus.micRing().available(), 0);
        QCOMPARE(bus.sysRing().available(), 0);
    }

    void mixesAndClips_data()
    {
        QTest::addColumn<float>("mic");
        QTest::addColumn<float>("sys");
        QTest::addColumn<float>("expected");
        QTest::newRow("sum above one") << 0.8f << 0.7f << 1.0f;
        QTest::newRow("sum below minus one") << -0.9f << -0.6f << -1.0f;
        QTest::newRow("plain sum") << 0.25f << -0.5f << -0.25f;
        QTest::newRow("microphone alone") << 0.3f << 0.0f << 0.3f;
        QTest::newRow("microphone alone clipped") << 1.5f << 0.0f << 1.0f;
    }

    void mixesAndClips()
    {
        QFETCH(float, mic);
        QFETCH(float, sys);
        QFETCH(float, expected);
        FakeClock clock;
        Collector sink;
        AudioMixBus bus(kMono16k, sink.sink(), clock.fn());
        QVERIFY(!bus.hasOutputConverter());

        const auto micSamples = constant(1600, mic);
        bus.appendBuffer(micSamples.data(), 1600, kMono16k, false);
        if (sys != 0.0f) {
            const auto sysSamples = constant(1600, sys);
            bus.appendBuffer(sysSamples.data(), 1600, kMono16k, true);
        }
        bus.tick(); // the first tick with audio only starts the stream's clock
        QVERIFY(sink.buffers.empty());
        clock.now += 100ms;
        bus.tick();
        QCOMPARE(sink.buffers.size(), size_t(1));
        QCOMPARE(sink.buffers[0].size(), size_t(1600));
        for (float v : sink.buffers[0])
            QCOMPARE(v, expected);
    }

    void lateConsumerCatchesUpOneSecondAtATime()
    {
        FakeClock clock;
        Collector sink;
        AudioMixBus bus(kMono16k, sink.sink(), clock.fn());
        const auto samples = constant(160, 0.1f);
        bus.appendBuffer(samples.data(), 160, kMono16k, false);
        bus.tick();

        clock.now += 3s; // the consumer stalled for three seconds
        bus.tick();
        QCOMPARE(sink.totalFrames(), size_t(16000));
        bus.tick();
        bus.tick();
        QCOMPARE(sink.totalFrames(), size_t(48000));
        bus.tick(); // caught up: nothing more is due
        QCOMPARE(sink.totalFrames(), size_t(48000));
        // The real samples come first, the rest of the stalled time is silence.
        QCOMPARE(sink.buffers[0][0], 0.1f);
        QCOMPARE(sink.buffers[0][159], 0.1f);
        QCOMPARE(sink.buffers[0][160], 0.0f);
    }

    void sourceFormatChangeGetsNewConverter()
    {
        FakeClock clock;
        Collector sink;
        AudioMixBus bus(kMono16k, sink.sink(), clock.fn());
        // One second of 48 kHz stereo, then one second of 44.1 kHz mono on the microphone.
        const auto stereo48 = constant(48000 * 2, 0.2f);
        bus.appendBuffer(stereo48.data(), 48000, {48000, 2}, false);
        const auto mono44 = constant(44100, 0.2f);
        bus.appendBuffer(mono44.data(), 44100, {44100, 1}, false);
        const auto sys = constant(16000, 0.1f);
        bus.appendBuffer(sys.data(), 16000, kMono16k, true);
        // Resampling delays a few samples; both seconds land in the ring.
        QVERIFY2(std::abs(bus.micRing().available() - 32000) < 200,
                 qPrintable(QString::number(bus.micRing().available())));
        QCOMPARE(bus.sysRing().available(), 16000);
    }

    void outputConverterChangesOnlyLayout()
    {
        FakeClock clock;
        Collector sink;
        AudioMixBus bus({kRate, 2}, sink.sink(), clock.fn());
        QVERIFY(bus.hasOutputConverter());
        const auto samples = constant(1600, 0.5f);
        bus.appendBuffer(samples.data(), 1600, kMono16k, false);
        bus.tick();
        clock.now += 100ms;
        bus.tick();
        QCOMPARE(sink.buffers.size(), size_t(1));
        QCOMPARE(sink.totalFrames(2), size_t(1600));
        // Mono duplicated into both channels; swresample's default mix keeps the level close.
        QVERIFY(std::abs(sink.buffers[0][100] - sink.buffers[0][101]) < 1e-6f);
        QVERIFY(sink.buffers[0][100] > 0.3f);
    }

    void threadedProducersAndConsumer()
    {
        // Two producers at capture pace and the real consumer thread. Run under
        // ThreadSanitizer (scripts/tsan) as well as in the normal suite.
        Collector sink;
        std::mutex sinkLock;
        AudioMixBus bus(kMono16k, [&](std::vector<float> &&frames) {
            std::lock_guard guard(sinkLock);
            sink.buffers.push_back(std::move(frames));
        });
        bus.start();
        std::atomic<bool> stop{false};
        auto producer = [&](bool system, AudioMixBus::Format format) {
            const auto block = constant(int(format.sampleRate / 100) * format.channels, system ? 0.25f : 0.5f);
            while (!stop.load()) {
                bus.appendBuffer(block.data(), int(format.sampleRate / 100), format, system);
                std::this_thread::sleep_for(10ms);
            }
        };
        std::thread mic(producer, false, AudioMixBus::Format{48000, 1});
        std::thread sys(producer, true, AudioMixBus::Format{48000, 2});
        // Half a second of mixed audio, however long the threads take to get it through.
        const bool mixed = QTest::qWaitFor([&] {
            std::lock_guard guard(sinkLock);
            return sink.totalFrames() >= 8000;
        }, 60000);
        stop = true;
        mic.join();
        sys.join();
        bus.cancel();
        QVERIFY(mixed);
        std::lock_guard guard(sinkLock);
        for (const auto &b : sink.buffers)
            for (float v : b)
                QVERIFY(v >= -1.0f && v <= 1.0f);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestAudioMixBus)
#include "TestAudioMixBus.moc"
