/*
 * Renders PlaybackMix into memory and measures what comes out: the sample a seek lands on, gains
 * and peaks, length, pitch at other speeds, and the ends of imported files. Most tests write a
 * recording, open a mix over path and gain pairs, call start() with a frame and a rate, then pull
 * blocks until nothing is left. Output is interleaved stereo, while positions and lengths are
 * frames of the recording at the mix's sample rate. A mix stays where rendering stopped, so a
 * second pass needs another start().
 */
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "PlayerAudioFixtures.h"
#include "detail/PlaybackMix.h"
#include "platform/AudioDecoder.h"
#include "support/SpokenAudio.h"
#include "support/TestMain.h"
#include "support/ToneAnalysis.h"

using namespace PlayerAudioFixtures;

namespace {

// Seconds become frames through this rate. The reference decodes ask for it too, so index n in
// decoded samples and frame n of the mix are the same moment.
constexpr int kMixRate = PlaybackMix::kSampleRate;

// Everything the mix plays from its current position, interleaved stereo.
std::vector<float> renderAll(PlaybackMix &mix)
{
    std::vector<float> out;
    // render() counts frames, not floats, so 1000 frames need 1000 times the channel count in
    // room.
    std::vector<float> block(1000 * PlaybackMix::kChannels);
    // The last block may be short, so only the floats it filled are copied: 500 stereo frames add
    // 1000 floats. Zero or less ends the loop.
    for (int got = mix.render(block.data(), 1000); got > 0; got = mix.render(block.data(), 1000))
        out.insert(out.end(), block.begin(), block.begin() + got * PlaybackMix::kChannels);
    return out;
}

// Gives 0 for no samples, so an upper bound alone would also pass on a mix that played nothing.
// Callers check for a level as well.
float largestMagnitude(const std::vector<float> &samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

} // namespace

// The tests share one temporary directory for the life of the object, so each test uses file names
// of its own.
class TestPlaybackMix : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // A seek lands on the sample asked for, each file raised by its gain on both sides.
    void seekLandsOnItsSample_data()
    {
        QTest::addColumn<bool>("aac");
        // The bound applies after the gain of 2, so 3e-3 allows a difference of 1.5e-3 in the
        // file's own samples.
        QTest::addColumn<float>("tolerance");
        QTest::newRow("wav") << false << 1e-6f;
        QTest::newRow("aac") << true << 3e-3f;
    }
    void seekLandsOnItsSample()
    {
        QFETCH(bool, aac);
        QFETCH(float, tolerance);
        // A steady tone would match itself again one period later, which could hide a wrong
        // offset; a chirp does not repeat that way.
        const QString path = writeRecording(QDir(m_dir.path()), QStringLiteral("chirp"), chirp(3.0, 0.3f), aac);
        QVERIFY(!path.isEmpty());
        // What the file itself holds, for comparison.
        auto reference = AudioDecoder::open(path);
        QVERIFY(reference && reference->seekStream(kMixRate, 0));
        // Four seconds' worth of samples is more than the three second chirp, so one read can hold
        // all of it.
        const DecodedAudio whole = reference->readStream(kMixRate * 4);
        QVERIFY(whole.ok());

        QString error;
        auto mix = PlaybackMix::open({{path, 2.0f}}, &error);
        QVERIFY2(mix, qPrintable(error));
        // The same mix goes forward, back almost to the start, then forward again, so nothing left
        // from one position may leak into the next.
        for (const double seconds : {1.2345, 0.0005, 2.5}) {
            const auto frame = int64_t(std::llround(seconds * kMixRate));
            mix->start(frame, 1.0);
            // The position is exact straight after start(), before anything is rendered. At rate 1
            // it then moves by as many frames as were played.
            QCOMPARE(mix->position(), double(frame));
            std::vector<float> out(2400 * 2);
            QCOMPARE(mix->render(out.data(), 2400), 2400);
            QCOMPARE(mix->position(), double(frame + 2400));
            float worst = 0;
            for (size_t i = 0; i < 2400; ++i) {
                // The chirp peaks at 0.3, so doubled it reaches 0.6, below the 0.98 ceiling
                // checked in the next test, and limiting should not alter it. The file has one
                // sample per frame, which must appear on both sides, at 2i and 2i + 1.
                const float expected = 2.0f * whole.samples[size_t(frame) + i];
                worst = std::max({worst, std::fabs(out[2 * i] - expected), std::fabs(out[2 * i + 1] - expected)});
            }
            QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("at %1 s: off by %2").arg(seconds).arg(worst)));
        }
    }

    // Tracks add up with their gains; only a sum beyond full scale is limited.
    void tracksAddAndTheSumNeverClips_data()
    {
        QTest::addColumn<float>("micAmplitude");
        QTest::addColumn<float>("micGain");
        QTest::addColumn<float>("systemAmplitude");
        QTest::addColumn<float>("systemGain");
        QTest::addColumn<float>("expectedPeak");
        // 0.1 × 2 + 0.2 × 1 = 0.4, which is under the ceiling. The next row adds up to 1.4 and the
        // last to 4.0, so both must come out at 0.98.
        QTest::newRow("quiet sum passes untouched") << 0.1f << 2.0f << 0.2f << 1.0f << 0.4f;
        QTest::newRow("two loud tracks") << 0.7f << 1.0f << 0.7f << 1.0f << 0.98f;
        QTest::newRow("a raised track gets loud") << 0.5f << 8.0f << 0.0f << 1.0f << 0.98f;
    }
    void tracksAddAndTheSumNeverClips()
    {
        QFETCH(float, micAmplitude);
        QFETCH(float, micGain);
        QFETCH(float, systemAmplitude);
        QFETCH(float, systemGain);
        QFETCH(float, expectedPeak);
        const QDir dir(m_dir.path());
        // The same tone in phase on both tracks: the peaks add.
        const QString mic = writeRecording(dir, QStringLiteral("mic"), stretches({{440, 1.0, micAmplitude}}));
        const QString system = writeRecording(dir, QStringLiteral("system"), stretches({{440, 1.0, systemAmplitude}}));
        auto mix = PlaybackMix::open({{mic, micGain}, {system, systemGain}});
        QVERIFY(mix);
        // Rendering leaves the mix at its end, so each rate starts again from frame 0. The ceiling
        // has to hold with the speed changed too.
        for (const double rate : {1.0, 1.5}) {
            mix->start(0, rate);
            const std::vector<float> out = renderAll(*mix);
            const float peak = largestMagnitude(out);
            QVERIFY2(peak <= 0.98f, qPrintable(QString::number(peak)));
            // The peak may not be too low either: a loud sum turned down to 0.96 would fail here.
            QVERIFY2(std::fabs(peak - expectedPeak) < 0.01f, qPrintable(QStringLiteral("rate %1: %2").arg(rate).arg(peak)));
        }
    }

    // The longest file sets the length; a shorter one falls silent at its end.
    void theLongestFileSetsTheLength()
    {
        const QDir dir(m_dir.path());
        const QString mic = writeRecording(dir, QStringLiteral("short"), stretches({{440, 1.0, 0.2f}}));
        const QString system = writeRecording(dir, QStringLiteral("long"), stretches({{660, 1.5, 0.1f}}));
        auto mix = PlaybackMix::open({{mic, 1.0f}, {system, 1.0f}});
        QVERIFY(mix);
        QCOMPARE(mix->lengthFrames(), int64_t(1.5 * kMixRate));
        // There is no start() before this: a mix just opened plays from frame 0 at rate 1.
        const std::vector<float> left = ToneAnalysis::channel(renderAll(*mix), 2, 0);
        QCOMPARE(left.size(), size_t(1.5 * kMixRate));
        QVERIFY(mix->atEnd());
        QCOMPARE(mix->position(), 1.5 * kMixRate);
        // Skips 4800 frames past the end of the short file, so the moment where it stops is not
        // measured.
        const std::vector<float> tail(left.begin() + kMixRate + 4800, left.end());
        // A sine of amplitude 0.1 has an RMS of 0.1 / √2, about 0.071. With the 0.2 tone still
        // sounding it would be about 0.158.
        QVERIFY(std::fabs(ToneAnalysis::rms(tail) - 0.1 / std::sqrt(2.0)) < 0.005);
        QVERIFY(std::fabs(ToneAnalysis::frequency(tail, kMixRate) - 660) < 5);
        // Starting past the end plays nothing.
        mix->start(int64_t(9 * kMixRate), 1.0);
        QVERIFY(renderAll(*mix).empty());
        QVERIFY(mix->atEnd());
    }

    // A faster or slower rate changes the time taken, never the pitch or the level.
    void rateChangesTimeNotPitch_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("0.5x") << 0.5;
        QTest::newRow("1x") << 1.0;
        QTest::newRow("1.5x") << 1.5;
        QTest::newRow("2x") << 2.0;
        QTest::newRow("4x") << 4.0;
    }
    void rateChangesTimeNotPitch()
    {
        QFETCH(double, rate);
        const QString path = writeRecording(QDir(m_dir.path()), QStringLiteral("tone"), stretches({{440, 2.0, 0.3f}}));
        auto mix = PlaybackMix::open({{path, 1.0f}});
        QVERIFY(mix);
        mix->start(0, rate);
        const std::vector<float> left = ToneAnalysis::channel(renderAll(*mix), 2, 0);
        // Two seconds take four at 0.5x and half a second at 4x. The count may be off by one frame
        // at most.
        const double expectedFrames = 2.0 * kMixRate / rate;
        QVERIFY2(std::fabs(double(left.size()) - expectedFrames) <= 1.0, qPrintable(QString::number(left.size())));
        // Position counts frames of the recording, not frames played, so it ends at two seconds
        // whatever the rate.
        QCOMPARE(mix->position(), 2.0 * kMixRate);
        // Merely playing the samples faster would raise the tone with the rate, to 880 Hz at 2x.
        QVERIFY2(std::fabs(ToneAnalysis::frequency(left, kMixRate) - 440) < 4,
                 qPrintable(QString::number(ToneAnalysis::frequency(left, kMixRate))));
        QVERIFY2(std::fabs(ToneAnalysis::typicalRms(left) - 0.3 / std::sqrt(2.0)) < 0.02,
                 qPrintable(QString::number(ToneAnalysis::typicalRms(left))));
    }

    // An imported recording plays to its end, whatever length its container
    // guessed: the mix is as long as the file decodes, and from a second
    // before that end it plays that second, as the file holds it.
    void playsAnImportedFileToItsEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codecArgs");
        QTest::newRow("wav") << "speech.wav" << QStringList{};
        // An ADTS stream carries no total length, and neither does a variable bit rate MP3 without
        // a Xing header, so a duration for these can only be estimated before the file is read
        // through.
        QTest::newRow("adts aac") << "speech.aac" << QStringList{"-c:a", "aac", "-f", "adts"};
        QTest::newRow("vbr mp3 without xing header")
            << "speech.mp3" << QStringList{"-c:a", "libmp3lame", "-q:a", "5", "-write_xing", "0"};
    }
    void playsAnImportedFileToItsEnd()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codecArgs);
        const QString path = m_dir.filePath(name);
        QString why;
        QVERIFY2(SpokenAudio::writeMeetingRecording(path, codecArgs, 1, &why) > 0, qPrintable(why));
        // A full decode supplies the true length, counted in samples instead of taken from the
        // container.
        const DecodedAudio decoded = AudioDecoder::decodeMono(path, kMixRate);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        const int64_t end = decoded.frameCount();

        auto mix = PlaybackMix::open({{path, 1.0f}});
        QVERIFY(mix);
        // A twentieth of a second, 50 ms, is the margin here and for the count below.
        QVERIFY2(std::abs(mix->lengthFrames() - end) < kMixRate / 20,
                 qPrintable(QStringLiteral("plays %1 of %2 frames").arg(mix->lengthFrames()).arg(end)));
        // The recording has to be longer than a second, or this frame would be negative.
        mix->start(end - kMixRate, 1.0);
        const std::vector<float> left = ToneAnalysis::channel(renderAll(*mix), 2, 0);
        QVERIFY2(std::abs(int64_t(left.size()) - kMixRate) < kMixRate / 20, qPrintable(QString::number(left.size())));
        QVERIFY(mix->atEnd());
        float worst = 0;
        // The mix may play slightly more than a second within the margin, so the second condition
        // stops before reading past the decoded samples.
        for (size_t i = 0; i < left.size() && end - kMixRate + int64_t(i) < end; ++i)
            worst = std::max(worst, std::fabs(left[i] - decoded.samples[size_t(end - kMixRate) + i]));
        // Silence on both sides would pass the comparison below, so the last second must hold real
        // sound.
        QVERIFY2(largestMagnitude(left) > 0.1f, qPrintable(QString::number(largestMagnitude(left))));
        QVERIFY2(worst < 0.01f, qPrintable(QString::number(worst)));
    }

    void aFileThatCannotBeReadIsRefused()
    {
        const QString garbage = m_dir.filePath(QStringLiteral("garbage.m4a"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no audio in here");
        // Closing writes the buffered text out, so the file has its content when the mix opens it.
        file.close();
        QString error;
        QVERIFY(!PlaybackMix::open({{garbage, 1.0f}}, &error));
        QVERIFY2(error.contains(QLatin1String("garbage.m4a")), qPrintable(error));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestPlaybackMix)
#include "TestPlaybackMix.moc"
