#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "platform/AudioDecoder.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

namespace {

double rms(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

float peak(const std::vector<float> &samples)
{
    float p = 0;
    for (float s : samples)
        p = std::max(p, std::fabs(s));
    return p;
}

int zeroCrossings(const std::vector<float> &samples)
{
    int count = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        count += (samples[i - 1] < 0) != (samples[i] < 0);
    return count;
}

std::vector<float> interleave(const std::vector<float> &left, const std::vector<float> &right)
{
    std::vector<float> out;
    for (size_t i = 0; i < left.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

} // namespace

class TestAudioDecoder : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // A 2 s 440 Hz tone at amplitude 0.5, in the given container made by ffmpeg from a WAV.
    QString makeTone(const QString &name, int rate, int channels, const QStringList &codecArgs)
    {
        const auto tone = TestAudioFiles::sine(440, 2.0, rate, 0.5f);
        const auto samples = channels == 2 ? interleave(tone, tone) : tone;
        const QString wav = path(name + QStringLiteral(".source.wav"));
        if (!TestAudioFiles::writeWav(wav, samples, rate, channels))
            return {};
        if (codecArgs.isEmpty())
            return wav;
        const QString out = path(name);
        QString why;
        if (!TestAudioFiles::runFfmpeg(QStringList{QStringLiteral("-i"), wav} + codecArgs + QStringList{out}, &why)) {
            qWarning() << why;
            return {};
        }
        return out;
    }

private Q_SLOTS:
    // Every kind of file the import dialog offers reads whole: the length it
    // reports is the length that decodes, and its last second plays. Rows
    // with `speechRepeats` hold speech with pauses (repeated that many
    // times), whose bitrate varies as real recordings' does; the others a 2 s
    // tone, whose pitch and level must survive.
    void decodesEveryImportFormatToMono16k_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("codecArgs");
        QTest::addColumn<int>("speechRepeats");

        QTest::newRow("wav 48k stereo") << "tone.wav" << 48000 << 2 << QStringList{} << 0;
        QTest::newRow("m4a aac 48k mono") << "tone.m4a" << 48000 << 1 << QStringList{"-c:a", "aac"} << 0;
        QTest::newRow("fragmented m4a")
            << "frag.m4a" << 48000 << 1
            << QStringList{"-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof"} << 0;
        QTest::newRow("mp3 44.1k stereo") << "tone.mp3" << 44100 << 2 << QStringList{"-c:a", "libmp3lame"} << 0;
        QTest::newRow("aiff 44.1k mono") << "tone.aiff" << 44100 << 1 << QStringList{} << 0;
        QTest::newRow("caf 22.05k mono") << "tone.caf" << 22050 << 1 << QStringList{"-c:a", "pcm_s16le"} << 0;
        // Raw ADTS and Xing-less VBR MP3 carry no length: FFmpeg guesses one
        // from the first frames' bitrate, a fifth short for speech.
        QTest::newRow("adts aac speech 31 s") << "speech.aac" << 48000 << 1 << QStringList{"-c:a", "aac", "-f", "adts"} << 1;
        QTest::newRow("adts aac speech 10 min")
            << "ten.aac" << 48000 << 1 << QStringList{"-c:a", "aac", "-b:a", "96k", "-ac", "1", "-f", "adts"} << 20;
        QTest::newRow("vbr mp3 speech without xing header")
            << "vbr.mp3" << 44100 << 2
            << QStringList{"-c:a", "libmp3lame", "-q:a", "5", "-ar", "44100", "-ac", "2", "-write_xing", "0"} << 1;
    }

    void decodesEveryImportFormatToMono16k()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QStringList, codecArgs);
        QFETCH(int, speechRepeats);
        // aiff needs a conversion too, but with the container's default codec.
        if (name.endsWith(QLatin1String(".aiff")))
            codecArgs = QStringList{QStringLiteral("-f"), QStringLiteral("aiff")};

        QString file = path(name);
        double sourceSeconds = 2.0;
        QString why;
        if (speechRepeats > 0)
            sourceSeconds = SpokenAudio::writeMeetingRecording(file, codecArgs, speechRepeats, &why);
        else
            file = makeTone(name, rate, channels, codecArgs);
        QVERIFY2(sourceSeconds > 0 && !file.isEmpty(), qPrintable(why));

        QString error;
        const auto info = AudioDecoder::probe(file, &error);
        QVERIFY2(info, qPrintable(error));
        QCOMPARE(info->sampleRate, rate);
        QCOMPARE(info->channels, channels);

        const DecodedAudio audio = AudioDecoder::decodeMono(file, 16000);
        QVERIFY2(audio.ok(), qPrintable(audio.error));
        QCOMPARE(audio.sampleRate, 16000);
        QCOMPARE(audio.channels, 1);
        // The length reported is the length decoded, and that is the source's
        // (an encoder's priming and padding add a few hundredths).
        QVERIFY2(std::fabs(info->durationSeconds - audio.durationSeconds()) < 0.05,
                 qPrintable(QStringLiteral("reported %1 s, decoded %2 s").arg(info->durationSeconds).arg(audio.durationSeconds())));
        QVERIFY2(std::fabs(audio.durationSeconds() - sourceSeconds) < 0.1,
                 qPrintable(QStringLiteral("decoded %1 s of %2 s").arg(audio.durationSeconds()).arg(sourceSeconds)));
        if (speechRepeats == 0) {
            // Pitch and level survive the resampling: 440 Hz crosses zero 880 times a second.
            const int crossings = zeroCrossings(audio.samples);
            QVERIFY2(std::abs(crossings - 1760) < 40, qPrintable(QString::number(crossings)));
            QVERIFY2(std::fabs(rms(audio.samples) - 0.5 / std::sqrt(2.0)) < 0.03, qPrintable(QString::number(rms(audio.samples))));
        }

        // Playback from a second before the reported end plays that second,
        // the voice or the tone in it included.
        auto reader = AudioDecoder::open(file, &error);
        QVERIFY2(reader, qPrintable(error));
        const int outRate = 48000;
        const auto end = int64_t(std::llround(reader->info().durationSeconds * outRate));
        QVERIFY(reader->seekStream(outRate, end - outRate, &error));
        const DecodedAudio last = reader->readStream(2 * outRate);
        QVERIFY2(last.ok(), qPrintable(last.error));
        QVERIFY2(std::abs(last.frameCount() - outRate) < outRate / 20, qPrintable(QString::number(last.frameCount())));
        QVERIFY2(peak(last.samples) > 0.1f, qPrintable(QString::number(peak(last.samples))));
    }

    void downmixAveragesTheChannels()
    {
        const std::vector<float> left(1600, 0.6f), right(1600, 0.2f);
        const QString file = path(QStringLiteral("dc.wav"));
        QVERIFY(TestAudioFiles::writeWav(file, interleave(left, right), 16000, 2));
        const DecodedAudio audio = AudioDecoder::decodeMono(file, 16000);
        QVERIFY2(audio.ok(), qPrintable(audio.error));
        QCOMPARE(audio.frameCount(), 1600);
        for (float s : audio.samples)
            QVERIFY(std::fabs(s - 0.4f) < 1e-3f);
    }

    // One second of silence, half a second of tone at 0.5, then silence to 3 s.
    void readFramesFindsTheWindowAtItsPosition_data()
    {
        QTest::addColumn<QStringList>("codecArgs");
        QTest::addColumn<float>("tolerance");
        QTest::newRow("wav") << QStringList{} << 0.001f;
        QTest::newRow("m4a") << QStringList{"-c:a", "aac", "-b:a", "128k"} << 0.05f;
    }

    void readFramesFindsTheWindowAtItsPosition()
    {
        QFETCH(QStringList, codecArgs);
        QFETCH(float, tolerance);
        const int rate = 48000;
        std::vector<float> samples(size_t(3 * rate), 0.0f);
        const auto tone = TestAudioFiles::sine(440, 0.5, rate, 0.5f);
        std::copy(tone.begin(), tone.end(), samples.begin() + rate);
        const QString wav = path(QStringLiteral("burst.wav"));
        QVERIFY(TestAudioFiles::writeWav(wav, samples, rate));
        QString file = wav;
        if (!codecArgs.isEmpty()) {
            file = path(QStringLiteral("burst.m4a"));
            QString why;
            QVERIFY2(TestAudioFiles::runFfmpeg(QStringList{"-i", wav} + codecArgs + QStringList{file}, &why), qPrintable(why));
        }

        QString error;
        auto reader = AudioDecoder::open(file, &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(reader->info().sampleRate, rate);
        QVERIFY(std::abs(reader->info().frameCount - 3 * rate) < rate / 20);

        // Out of order on purpose: every read seeks on its own.
        const DecodedAudio loud = reader->readFrames(int64_t(rate * 1.1), rate / 4);
        QVERIFY2(loud.ok(), qPrintable(loud.error));
        QCOMPARE(loud.frameCount(), rate / 4);
        QVERIFY2(std::fabs(peak(loud.samples) - 0.5f) < tolerance, qPrintable(QString::number(peak(loud.samples))));

        const DecodedAudio before = reader->readFrames(rate / 5, rate / 2);
        QCOMPARE(before.frameCount(), rate / 2);
        QVERIFY2(peak(before.samples) < tolerance, qPrintable(QString::number(peak(before.samples))));

        const DecodedAudio after = reader->readFrames(int64_t(rate * 1.6), rate / 2);
        QVERIFY2(peak(after.samples) < tolerance, qPrintable(QString::number(peak(after.samples))));

        // A window that runs past the end comes back short; one past the end is empty.
        const int64_t end = reader->info().frameCount;
        const DecodedAudio tail = reader->readFrames(end - rate / 2, rate);
        QVERIFY(std::abs(tail.frameCount() - rate / 2) < rate / 20);
        QCOMPARE(reader->readFrames(end + rate, rate).frameCount(), 0);
    }

    // A read that begins at or past the end returns no frames, however often
    // it is asked; one that begins before the end stops there.
    void readingPastTheEndReturnsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("codecArgs");
        QTest::newRow("wav") << "end.wav" << 48000 << 2 << QStringList{};
        QTest::newRow("ogg vorbis") << "end.ogg" << 44100 << 2 << QStringList{"-c:a", "libvorbis"};
        QTest::newRow("ogg vorbis mono 48k") << "end-mono.ogg" << 48000 << 1 << QStringList{"-c:a", "libvorbis"};
        QTest::newRow("opus") << "end.opus" << 48000 << 2 << QStringList{"-c:a", "libopus"};
        QTest::newRow("flac") << "end.flac" << 44100 << 1 << QStringList{"-c:a", "flac"};
        QTest::newRow("mp3") << "end.mp3" << 44100 << 2 << QStringList{"-c:a", "libmp3lame"};
        QTest::newRow("m4a") << "end.m4a" << 48000 << 1 << QStringList{"-c:a", "aac"};
        QTest::newRow("fragmented m4a")
            << "end-frag.m4a" << 48000 << 2
            << QStringList{"-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof"};
    }

    void readingPastTheEndReturnsNothing()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QStringList, codecArgs);
        const QString file = makeTone(name, rate, channels, codecArgs);
        QVERIFY(!file.isEmpty());
        QString error;
        auto reader = AudioDecoder::open(file, &error);
        QVERIFY2(reader, qPrintable(error));
        const int64_t end = reader->info().frameCount;
        QVERIFY2(std::abs(end - 2 * rate) < rate / 10, qPrintable(QString::number(end)));

        for (const int64_t start : {end, end + 1, end + rate / 10, end + rate, 3 * end, end}) {
            const DecodedAudio past = reader->readFrames(start, rate);
            QVERIFY2(past.ok(), qPrintable(past.error));
            QVERIFY2(past.frameCount() == 0, qPrintable(QStringLiteral("from frame %1 of %2: %3 frames")
                                                            .arg(start).arg(end).arg(past.frameCount())));
        }
        const DecodedAudio tail = reader->readFrames(end - rate / 2, rate);
        QVERIFY2(tail.ok(), qPrintable(tail.error));
        QVERIFY2(std::abs(tail.frameCount() - rate / 2) < rate / 20, qPrintable(QString::number(tail.frameCount())));
        QVERIFY2(peak(tail.samples) > 0.4f, qPrintable(QString::number(peak(tail.samples))));
    }

    // Streaming reads the file once, whatever the block size, and a seek lands on
    // the very frame asked for (the reference is the same file streamed whole).
    void streamedBlocksAreSeamlessAndSeeksExact_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("codecArgs");
        QTest::addColumn<float>("seekTolerance");
        QTest::newRow("wav 48k stereo") << 48000 << 2 << QStringList{} << 0.0f;
        QTest::newRow("m4a aac 48k mono") << 48000 << 1 << QStringList{"-c:a", "aac", "-b:a", "128k"} << 5e-3f;
        QTest::newRow("fragmented m4a 44.1k, resampled")
            << 44100 << 1 << QStringList{"-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof"} << 5e-3f;
        QTest::newRow("wav 16k, resampled") << 16000 << 1 << QStringList{} << 1e-3f;
    }

    void streamedBlocksAreSeamlessAndSeeksExact()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QStringList, codecArgs);
        QFETCH(float, seekTolerance);
        // A rising chirp: no stretch of it looks like another, so any offset shows.
        std::vector<float> mono(size_t(rate * 2));
        for (size_t i = 0; i < mono.size(); ++i) {
            const double t = double(i) / rate;
            mono[i] = float(0.5 * std::sin(2 * M_PI * (200 * t + 400 * t * t)));
        }
        const QString wav = path(QStringLiteral("chirp%1.wav").arg(rate));
        QVERIFY(TestAudioFiles::writeWav(wav, channels == 2 ? interleave(mono, mono) : mono, rate, channels, true));
        QString file = wav;
        if (!codecArgs.isEmpty()) {
            file = path(QStringLiteral("chirp%1.m4a").arg(rate));
            QString why;
            QVERIFY2(TestAudioFiles::runFfmpeg(QStringList{"-i", wav} + codecArgs + QStringList{file}, &why), qPrintable(why));
        }
        const int outRate = 48000;
        QString error;
        auto reader = AudioDecoder::open(file, &error);
        QVERIFY2(reader, qPrintable(error));
        QVERIFY2(reader->seekStream(outRate, 0, &error), qPrintable(error));
        const DecodedAudio whole = reader->readStream(outRate * 10);
        QVERIFY2(whole.ok(), qPrintable(whole.error));
        QCOMPARE(whole.sampleRate, outRate);
        QCOMPARE(whole.channels, channels);
        // (A fragmented file keeps the encoder's priming: a few hundredths more.)
        QVERIFY2(std::abs(whole.frameCount() - 2 * outRate) < outRate / 20, qPrintable(QString::number(whole.frameCount())));
        QCOMPARE(reader->readStream(100).frameCount(), 0); // past the end

        // Compared with the whole read; an AAC decoder restarted after a seek
        // differs a little in its first frame, whatever else it did before.
        const auto worstDifference = [&](const std::vector<float> &samples, int64_t fromFrame) {
            float worst = 0;
            for (size_t i = 0; i < samples.size(); ++i)
                worst = std::max(worst, std::fabs(samples[i] - whole.samples[size_t(fromFrame) * channels + i]));
            return worst;
        };

        QVERIFY(reader->seekStream(outRate, 0));
        std::vector<float> blocks;
        for (DecodedAudio block = reader->readStream(1000); block.frameCount() > 0; block = reader->readStream(1000)) {
            QVERIFY(block.frameCount() == 1000 || blocks.size() + block.samples.size() == whole.samples.size());
            blocks.insert(blocks.end(), block.samples.begin(), block.samples.end());
        }
        QCOMPARE(blocks.size(), whole.samples.size());
        QVERIFY2(worstDifference(blocks, 0) <= seekTolerance, qPrintable(QString::number(worstDifference(blocks, 0))));

        // Seek, then seek again after a read elsewhere: both land on their frame.
        for (const int64_t target : {int64_t(31234), int64_t(70001), int64_t(7)}) {
            QVERIFY(reader->readFrames(1000, 10).ok());
            QVERIFY(reader->seekStream(outRate, target));
            const DecodedAudio part = reader->readStream(2000);
            QCOMPARE(part.frameCount(), 2000);
            const float worst = worstDifference(part.samples, target);
            QVERIFY2(worst <= seekTolerance, qPrintable(QStringLiteral("at %1: %2").arg(target).arg(worst)));
        }
        QVERIFY(!reader->readFrames(0, 10).samples.empty());
        QVERIFY(!reader->readStream(10).ok()); // a window read unplaces the stream
    }

    void failuresCarryAReadableError()
    {
        const QString missing = path(QStringLiteral("missing.wav"));
        QString error;
        QVERIFY(!AudioDecoder::open(missing, &error));
        QCOMPARE(error, QStringLiteral("Audio file not found at ") + missing);

        const QString garbage = path(QStringLiteral("notes.mp3"));
        QFile f(garbage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not audio at all, only some text\n");
        f.close();
        const DecodedAudio audio = AudioDecoder::decodeMono(garbage, 16000);
        QVERIFY(!audio.ok());
        QVERIFY2(audio.error.contains(QLatin1String("notes.mp3")), qPrintable(audio.error));
        QVERIFY(audio.samples.empty());
    }

    // A whole-file decode and a window read both stop between decoded frames
    // once their work is no longer wanted.
    void decodingCanBeCancelled_data()
    {
        QTest::addColumn<bool>("window");
        QTest::newRow("whole file") << false;
        QTest::newRow("window") << true;
    }

    void decodingCanBeCancelled()
    {
        QFETCH(bool, window);
        const QString file = makeTone(QStringLiteral("cancel.m4a"), 16000, 1, {"-c:a", "aac"});
        QVERIFY(!file.isEmpty());
        int checks = 0;
        const auto cancelled = [&] { return ++checks > 2; };
        DecodedAudio audio;
        if (window) {
            const auto reader = AudioDecoder::open(file);
            QVERIFY(reader);
            audio = reader->readFrames(0, reader->info().frameCount, cancelled);
        } else {
            audio = AudioDecoder::decodeMono(file, 16000, cancelled);
        }
        QCOMPARE(audio.error, AudioDecoder::kCancelledError);
        QVERIFY(audio.samples.empty());
        QCOMPARE(checks, 3); // not asked again once it said stop
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestAudioDecoder)
#include "TestAudioDecoder.moc"
