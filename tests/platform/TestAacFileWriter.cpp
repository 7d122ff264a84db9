#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "platform/AacFileWriter.h"
#include "platform/AudioDecoder.h"
#include "support/FileSizeLimit.h"
#include "support/Mp4Boxes.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/ToneAnalysis.h"

using namespace Qt::StringLiterals;

namespace {

// Feeds a tone in blocks the way a capture callback does, waiting when the ring is full.
void feedTone(AacFileWriter &writer, double frequency, double seconds, int block, int64_t startPosition = 0)
{
    const AacFileWriter::Settings &s = writer.settings();
    const int total = int(seconds * s.inputSampleRate);
    for (int done = 0; done < total; done += block) {
        const int n = std::min(block, total - done);
        const std::vector<float> samples = ToneAnalysis::tone(frequency, s.inputSampleRate, n, s.channels, 0.5f, done);
        while (!writer.append(samples.data(), n, startPosition + done))
            QThread::msleep(1);
    }
}

// Spectral purity of a tone: the share of its energy that a sine fitted at `frequency` explains.
double toneShare(const std::vector<float> &mono, int rate, double frequency)
{
    double re = 0, im = 0, energy = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / rate;
        re += mono[i] * std::cos(phase);
        im += mono[i] * std::sin(phase);
        energy += double(mono[i]) * mono[i];
    }
    const double fitted = 2.0 * (re * re + im * im) / double(mono.size());
    return energy > 0 ? fitted / energy : 0.0;
}

} // namespace

class TestAacFileWriter : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void writesFragmentedAacAtTheRequestedFormat_data()
    {
        QTest::addColumn<int>("inputRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("bitRate");
        QTest::newRow("48 kHz stereo, 512-frame blocks") << 48000 << 2 << 512 << 128000;
        QTest::newRow("44.1 kHz resampled, 441-frame blocks") << 44100 << 2 << 441 << 128000;
        QTest::newRow("mono") << 48000 << 1 << 1024 << 128000;
        QTest::newRow("mono, the writer's own quality") << 48000 << 1 << 1024 << 0;
        QTest::newRow("stereo, the writer's own quality") << 44100 << 2 << 441 << 0;
    }
    void writesFragmentedAacAtTheRequestedFormat()
    {
        QFETCH(int, inputRate);
        QFETCH(int, channels);
        QFETCH(int, block);
        QFETCH(int, bitRate);
        const QString path = m_dir.filePath(QStringLiteral("tone-%1-%2-%3.m4a").arg(inputRate).arg(channels).arg(bitRate));
        QString error;
        auto writer = AacFileWriter::create(path, {inputRate, channels, 48000, bitRate}, &error);
        QVERIFY2(writer, qPrintable(error));
        QVERIFY(writer->startWriting());
        feedTone(*writer, 1000.0, 3.0, block);
        QCOMPARE(writer->finish(), AacFileWriter::FinishResult::Completed);
        QCOMPARE(writer->status(), AacFileWriter::Status::Completed);

        const auto info = AudioDecoder::probe(path);
        QVERIFY(info);
        QCOMPARE(info->sampleRate, 48000);
        QCOMPARE(info->channels, channels);
        QVERIFY(ToneAnalysis::boxCount(path, "moof") >= 2);

        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        QVERIFY2(std::abs(decoded.durationSeconds() - 3.0) < 0.1, qPrintable(QString::number(decoded.durationSeconds())));
        const std::vector<float> middle(decoded.samples.begin() + 4800, decoded.samples.end() - 4800);
        QVERIFY(std::abs(ToneAnalysis::frequency(middle, 48000) - 1000.0) < 1.0);
        QVERIFY(std::abs(ToneAnalysis::rms(middle) - 0.5 / std::sqrt(2.0)) < 0.03);
        // A resampler restarted per block would click at every block edge.
        // The fast AAC coder leaves 0.12 % of the energy beside the tone
        // whatever the block size or input rate; clicks would add to that.
        QVERIFY2(toneShare(middle, 48000, 1000.0) > 0.998, qPrintable(QString::number(toneShare(middle, 48000, 1000.0))));
    }

    // With a bit rate the encoder holds its level over the silence instead of
    // chasing the rate; the tone after it must come back whole either way.
    void gapsBecomeSilenceAndOverlapsAreTrimmed_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::newRow("the writer's own quality") << 0;
        QTest::newRow("128 kbit/s") << 128000;
    }
    void gapsBecomeSilenceAndOverlapsAreTrimmed()
    {
        QFETCH(int, bitRate);
        const QString path = m_dir.filePath(QStringLiteral("gap-%1.m4a").arg(bitRate));
        auto writer = AacFileWriter::create(path, {48000, 1, 48000, bitRate}, nullptr);
        QVERIFY(writer);
        QVERIFY(writer->startWriting());
        feedTone(*writer, 500.0, 1.0, 480);
        // Nothing for a second, then a block that reaches 0.1 s back into the past.
        feedTone(*writer, 500.0, 1.0, 480, 96000);
        const std::vector<float> late = ToneAnalysis::tone(500.0, 48000, 9600, 1, 0.5f);
        QVERIFY(writer->append(late.data(), 9600, 144000 - 4800));
        QCOMPARE(writer->nextPosition(), qint64(144000 + 4800));
        QCOMPARE(writer->finish(), AacFileWriter::FinishResult::Completed);

        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY(decoded.ok());
        QVERIFY2(std::abs(decoded.durationSeconds() - 3.1) < 0.06, qPrintable(QString::number(decoded.durationSeconds())));
        QVERIFY(ToneAnalysis::rms(decoded.samples, 4800, 43200) > 0.3);
        QVERIFY(ToneAnalysis::rms(decoded.samples, 52800, 91200) < 0.01);
        QVERIFY(ToneAnalysis::rms(decoded.samples, 100800, 139200) > 0.3);
        const std::vector<float> after(decoded.samples.begin() + 100800, decoded.samples.begin() + 139200);
        QVERIFY2(toneShare(after, 48000, 500.0) > 0.998, qPrintable(QString::number(toneShare(after, 48000, 500.0))));
    }

    void neverOverwritesAnExistingFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("taken.m4a"));
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        QString error;
        QVERIFY(!AacFileWriter::create(path, {}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep me"));
    }

    // Recordings are as private as the library files beside them, whatever the umask.
    void recordingsAreTheOwnersAlone()
    {
        const QString path = m_dir.filePath(QStringLiteral("private.m4a"));
        const mode_t previous = ::umask(022);
        auto writer = AacFileWriter::create(path, {48000, 1, 48000, 0}, nullptr);
        ::umask(previous);
        QVERIFY(writer);
        QVERIFY(writer->startWriting());
        feedTone(*writer, 440, 0.2, 480);
        QCOMPARE(writer->finish(), AacFileWriter::FinishResult::Completed);
        QCOMPARE(QFile::permissions(path) & QFileDevice::Permissions(0x7077), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void cancelRemovesTheFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("cancelled.m4a"));
        auto writer = AacFileWriter::create(path, {}, nullptr);
        QVERIFY(writer);
        QVERIFY(writer->startWriting());
        feedTone(*writer, 440.0, 0.5, 512);
        writer->cancel();
        QCOMPARE(writer->status(), AacFileWriter::Status::Cancelled);
        QVERIFY(!QFile::exists(path));
    }

    void fragmentsOnDiskArePlayableBeforeTheFinish()
    {
        // What a crash would leave: the file as it is while the writer still runs.
        const QString path = m_dir.filePath(QStringLiteral("running.m4a"));
        auto writer = AacFileWriter::create(path, {48000, 2, 48000, 128000}, nullptr);
        QVERIFY(writer);
        QVERIFY(writer->startWriting());
        feedTone(*writer, 1000.0, 3.5, 512);
        QTRY_VERIFY(writer->framesWritten() >= 3 * 48000);
        // The encoded fragments reach the disk a little after the count: the
        // copy is taken again until two seconds of them are there.
        const QString snapshot = m_dir.filePath(QStringLiteral("snapshot.m4a"));
        const auto takeSnapshot = [&] {
            QFile::remove(snapshot);
            return QFile::copy(path, snapshot) ? AudioDecoder::decodeMono(snapshot, 48000) : DecodedAudio{};
        };
        QTRY_VERIFY_WITH_TIMEOUT(takeSnapshot().durationSeconds() >= 2.0, 60000);
        const DecodedAudio decoded = takeSnapshot();
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        QVERIFY2(decoded.durationSeconds() >= 2.0, qPrintable(QString::number(decoded.durationSeconds())));
        QCOMPARE(writer->finish(), AacFileWriter::FinishResult::Completed);
    }

    // Where a full disk, a kill or a power cut can end a file: between two
    // fragments, inside each box of a fragment's moof, inside its mdat, or
    // inside the mfra at the end. The file a writer leaves when its write
    // fails there, and a copy cut at the same place read as it is, both play
    // at least the fragments that were complete before the cut.
    void aFileCutShortPlaysItsCompleteFragments_data()
    {
        QTest::addColumn<QByteArray>("box"); // the box the cut falls in; empty between two fragments
        QTest::addColumn<int>("into");       // bytes into that box
        QTest::newRow("between two fragments") << QByteArray() << 0;
        QTest::newRow("inside tfhd") << "tfhd"_ba << 10;
        QTest::newRow("inside tfdt") << "tfdt"_ba << 16;
        QTest::newRow("inside trun") << "trun"_ba << 60;
        QTest::newRow("in the header of a moof") << "moof"_ba << 4;
        QTest::newRow("inside mdat") << "mdat"_ba << 3000;
        QTest::newRow("inside mfra") << "mfra"_ba << 20;
    }
    void aFileCutShortPlaysItsCompleteFragments()
    {
        QFETCH(QByteArray, box);
        QFETCH(int, into);
        // The writer's own quality codes every frame alike: a second file of
        // the same audio is the same bytes, so the first one shows where the
        // second one's boxes lie.
        const AacFileWriter::Settings settings{48000, 2, 48000, 0};
        const QString whole = m_dir.filePath(QStringLiteral("whole.m4a"));
        if (!QFile::exists(whole)) {
            auto writer = AacFileWriter::create(whole, settings, nullptr);
            QVERIFY(writer && writer->startWriting());
            feedTone(*writer, 1000.0, 4.5, 480);
            QCOMPARE(writer->finish(), AacFileWriter::FinishResult::Completed);
        }
        const QByteArray bytes = TestAudioFiles::fileBytes(whole);
        const QList<Mp4Boxes::Box> boxes = Mp4Boxes::list(bytes);
        // The cut falls into the third fragment, or into the mfra after the last one.
        const std::optional<Mp4Boxes::Box> fragment = Mp4Boxes::nth(boxes, "moof", 2);
        const std::optional<Mp4Boxes::Box> mfra = Mp4Boxes::first(boxes, "mfra");
        QVERIFY(fragment && mfra && Mp4Boxes::nth(boxes, "moof", 3));
        const std::optional<Mp4Boxes::Box> target =
            box.isEmpty() ? fragment : Mp4Boxes::first(boxes, box, box == "mfra" ? 0 : fragment->offset);
        QVERIFY(target && into < target->size);
        const qint64 cut = target->offset + into;
        const qint64 complete = box == "mfra" ? mfra->offset : fragment->offset;

        // What the complete fragments hold.
        const QString clean = m_dir.filePath(QStringLiteral("complete.m4a"));
        QVERIFY(TestAudioFiles::writeFileBytes(clean, bytes.left(complete)));
        const double completeSeconds = AudioDecoder::decodeMono(clean, 48000).durationSeconds();
        QVERIFY2(completeSeconds >= (box == "mfra" ? 4.4 : 1.9), qPrintable(QString::number(completeSeconds)));

        // Cut by a kill: the file stays as it is, and reads up to the cut.
        const QString killed = m_dir.filePath(QStringLiteral("killed.m4a"));
        QVERIFY(TestAudioFiles::writeFileBytes(killed, bytes.left(cut)));
        const DecodedAudio readCut = AudioDecoder::decodeMono(killed, 48000);
        QVERIFY2(readCut.ok(), qPrintable(readCut.error));
        QVERIFY2(readCut.durationSeconds() >= completeSeconds, qPrintable(QString::number(readCut.durationSeconds())));

        // Cut by a full disk: the writer takes the file back to its complete fragments.
        const QString full = m_dir.filePath(QStringLiteral("cut-by-a-full-disk.m4a"));
        QFile::remove(full);
        auto writer = AacFileWriter::create(full, settings, nullptr);
        QVERIFY(writer);
        {
            FileSizeLimit limit{rlim_t(cut)};
            QVERIFY(limit.ok());
            QVERIFY(writer->startWriting());
            const int total = int(4.5 * 48000);
            for (int done = 0; done < total && writer->status() == AacFileWriter::Status::Writing; done += 480) {
                const std::vector<float> block = ToneAnalysis::tone(1000.0, 48000, 480, 2, 0.5f, done);
                while (!writer->append(block.data(), 480, done) && writer->status() == AacFileWriter::Status::Writing)
                    QThread::msleep(1);
            }
            QCOMPARE(writer->finish(), AacFileWriter::FinishResult::Failed);
        }
        QVERIFY(writer->writeFailures() >= 1);
        const DecodedAudio kept = AudioDecoder::decodeMono(full, 48000);
        QVERIFY2(kept.ok(), qPrintable(kept.error));
        QCOMPARE(kept.durationSeconds(), completeSeconds);
        QCOMPARE(QFileInfo(full).size(), complete);
        QVERIFY(TestAudioFiles::fileBytes(full) == bytes.left(complete));
    }

    void aFullDiskFailsTheFileAndKeepsWhatWasWritten()
    {
        // The file-size limit makes write() fail like a full disk does.
        FileSizeLimit limit(20000);
        QVERIFY(limit.ok());

        const QString path = m_dir.filePath(QStringLiteral("full.m4a"));
        auto writer = AacFileWriter::create(path, {48000, 2, 48000, 128000}, nullptr);
        QVERIFY(writer);
        std::atomic<int> reported{0};
        QString reportedText;
        writer->setFailureHandler([&](const QString &text) { reportedText = text; reported.fetch_add(1); });
        QVERIFY(writer->startWriting());
        const std::vector<float> block = ToneAnalysis::tone(1000.0, 48000, 512, 2, 0.5f);
        int64_t position = 0;
        // Fed at capture pace until the limit is hit, however slowly the encoder runs.
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && writer->status() == AacFileWriter::Status::Writing) {
            if (writer->append(block.data(), 512, position))
                position += 512;
            QThread::usleep(200);
        }
        QTRY_COMPARE(writer->status(), AacFileWriter::Status::Failed);
        limit.lift();

        QTRY_COMPARE(reported.load(), 1);
        QVERIFY2(reportedText.startsWith(QStringLiteral("Could not write the audio file: ")), qPrintable(reportedText));
        QVERIFY(writer->writeFailures() >= 1);
        QVERIFY(!writer->append(block.data(), 512, position));
        QCOMPARE(writer->finish(), AacFileWriter::FinishResult::Failed);
        QVERIFY(QFileInfo(path).size() > 10000);
        const DecodedAudio decoded = AudioDecoder::decodeMono(path, 48000);
        QVERIFY2(decoded.ok() && decoded.durationSeconds() > 0.5, qPrintable(decoded.error));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestAacFileWriter)
#include "TestAacFileWriter.moc"
