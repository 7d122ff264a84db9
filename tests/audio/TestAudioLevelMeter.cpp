#include <QtTest>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/AudioLevelMeter.h"
#include "support/TestMain.h"

namespace {

std::vector<float> sine(double frequency, float amplitude, int frames, int channels = 1, int onlyChannel = -1)
{
    std::vector<float> out(size_t(frames) * channels, 0.0f);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            if (onlyChannel < 0 || onlyChannel == c)
                out[size_t(f) * channels + c] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * f / 48000.0));
    return out;
}

// A band value that maps straight to level 1 everywhere: a loud full-band click.
std::vector<float> loudNoise(int frames)
{
    std::vector<float> out(frames);
    uint32_t state = 12345;
    for (float &s : out) {
        state = state * 1664525u + 1013904223u;
        s = float(int32_t(state)) / 2147483648.0f;
    }
    return out;
}

int loudestBand(const std::vector<float> &levels)
{
    return int(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

} // namespace

class TestAudioLevelMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bandEdgesFor24Bands()
    {
        AudioLevelMeter meter(24);
        const std::vector<AudioLevelMeter::BandRange> expected = {
            {1, 2}, {1, 2}, {1, 2}, {1, 2}, {2, 3}, {3, 4}, {3, 5}, {5, 6},
            {6, 7}, {7, 10}, {10, 12}, {12, 15}, {15, 20}, {20, 25}, {25, 31}, {31, 40},
            {40, 50}, {50, 63}, {63, 80}, {80, 101}, {101, 127}, {127, 160}, {160, 202}, {202, 254}};
        QCOMPARE(meter.bandRanges().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(meter.bandRanges()[i].start, expected[i].start);
            QCOMPARE(meter.bandRanges()[i].end, expected[i].end);
        }
    }

    void emptyAndInitialLevels()
    {
        AudioLevelMeter none(0);
        QVERIFY(none.bandRanges().empty());
        QVERIFY(none.levels().empty());
        none.process(nullptr, 0, 1);
        QVERIFY(none.levels().empty());

        AudioLevelMeter meter(24);
        QCOMPARE(meter.levels(), std::vector<float>(24, 0.0f));
        const std::vector<float> silence(1024, 0.0f);
        meter.process(silence.data(), 1024, 2);
        meter.process(silence.data(), 0, 1);
        QCOMPARE(meter.levels(), std::vector<float>(24, 0.0f));
    }

    void levelMapping_data()
    {
        QTest::addColumn<float>("bandValue");
        QTest::addColumn<float>("level");
        QTest::newRow("0.005 -> 0.2") << 0.005f << 0.2f;
        QTest::newRow("0.05 -> 0.6") << 0.05f << 0.6f;
        QTest::newRow("0.5 -> 1") << 0.5f << 1.0f;
        QTest::newRow("loud is capped") << 3.0f << 1.0f;
        QTest::newRow("0.0015 -> 0") << 0.0015f << 0.0f;
        QTest::newRow("zero -> 0") << 0.0f << 0.0f;
    }
    void levelMapping()
    {
        QFETCH(float, bandValue);
        QFETCH(float, level);
        QVERIFY2(std::abs(AudioLevelMeter::levelForBandValue(bandValue) - level) < 1e-5f,
                 qPrintable(QString::number(AudioLevelMeter::levelForBandValue(bandValue))));
    }

    void attackAndReleaseSteps()
    {
        AudioLevelMeter meter(24);
        const std::vector<float> loud = loudNoise(512);
        const std::vector<float> silence(512, 0.0f);
        // The top band sees broadband noise at full scale: its target level is 1.
        const float rising[] = {0.6f, 0.84f, 0.936f};
        for (float expected : rising) {
            meter.process(loud.data(), 512, 1);
            QVERIFY2(std::abs(meter.levels()[23] - expected) < 1e-4f, qPrintable(QString::number(meter.levels()[23])));
        }
        AudioLevelMeter fromFull(24);
        for (int i = 0; i < 60; ++i)
            fromFull.process(loud.data(), 512, 1);
        QVERIFY(std::abs(fromFull.levels()[23] - 1.0f) < 1e-4f);
        const float falling[] = {0.95f, 0.9025f, 0.857375f};
        for (float expected : falling) {
            fromFull.process(silence.data(), 512, 1);
            QVERIFY2(std::abs(fromFull.levels()[23] - expected) < 1e-4f, qPrintable(QString::number(fromFull.levels()[23])));
        }
    }

    void toneLandsInItsBand()
    {
        // 3 kHz at 48 kHz is bin 32, inside band 15 (31..40).
        AudioLevelMeter meter(24);
        const std::vector<float> tone = sine(3000.0, 0.5f, 512);
        meter.process(tone.data(), 512, 1);
        const std::vector<float> levels = meter.levels();
        QCOMPARE(loudestBand(levels), 15);
        QCOMPARE(levels[0], levels[3]); // the four lowest bands all read bin 1
        QCOMPARE(levels[1], levels[2]);
    }

    void blockLengthAndChannels()
    {
        // Only the first 512 frames count: a block whose tail is loud reads as silence.
        std::vector<float> block(1024, 0.0f);
        const std::vector<float> loud = loudNoise(512);
        std::copy(loud.begin(), loud.end(), block.begin() + 512);
        AudioLevelMeter longBlock(24);
        longBlock.process(block.data(), 1024, 1);
        QCOMPARE(longBlock.levels(), std::vector<float>(24, 0.0f));

        // A 256-frame block is padded with zeros, not rejected.
        AudioLevelMeter shortBlock(24);
        shortBlock.process(loud.data(), 256, 1);
        QVERIFY(shortBlock.levels()[23] > 0.3f);

        // A stereo block is averaged: one channel alone reads like half its amplitude in mono.
        AudioLevelMeter stereo(24);
        AudioLevelMeter mono(24);
        const std::vector<float> left = sine(3000.0, 0.5f, 512, 2, 0);
        const std::vector<float> half = sine(3000.0, 0.25f, 512);
        stereo.process(left.data(), 512, 2);
        mono.process(half.data(), 512, 1);
        for (int b = 0; b < 24; ++b)
            QVERIFY(std::abs(stereo.levels()[b] - mono.levels()[b]) < 1e-5f);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestAudioLevelMeter)
#include "TestAudioLevelMeter.moc"
