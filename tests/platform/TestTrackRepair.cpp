#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "platform/AacFileWriter.h"
#include "platform/FragmentedMp4.h"
#include "platform/TrackRepair.h"
#include "support/Mp4Boxes.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double kSeconds = 10.0;

// A tone recorded the way the recorders write it: fragments of about a second.
bool recordFragmented(const QString &path)
{
    auto writer = AacFileWriter::create(path, {48000, 1, 48000, 0}, nullptr);
    if (!writer || !writer->startWriting())
        return false;
    const std::vector<float> tone = TestAudioFiles::sine(440.0, kSeconds, 48000, 0.5f);
    for (int done = 0; done < int(tone.size()); done += 480) {
        while (!writer->append(tone.data() + done, 480, done))
            QThread::msleep(1);
    }
    return writer->finish() == AacFileWriter::FinishResult::Completed;
}

// How the file is damaged, from its whole bytes.
QByteArray damaged(const QByteArray &whole, const QString &damage)
{
    const QList<Mp4Boxes::Box> boxes = Mp4Boxes::list(whole);
    const auto boxIn = [&](const QByteArray &type, int moof) {
        const std::optional<Mp4Boxes::Box> fragment = Mp4Boxes::nth(boxes, "moof", moof);
        return fragment ? Mp4Boxes::first(boxes, type, fragment->offset) : std::nullopt;
    };
    if (damage == u"none")
        return whole;
    if (damage == u"cut inside the 6th trun") {
        const auto trun = boxIn("trun", 5);
        return trun ? whole.left(trun->offset + trun->size / 2) : QByteArray();
    }
    if (damage == u"cut inside the first trun") {
        const auto trun = boxIn("trun", 0);
        return trun ? whole.left(trun->offset + trun->size / 2) : QByteArray();
    }
    if (damage == u"cut inside the 6th mdat") {
        const auto mdat = boxIn("mdat", 5);
        return mdat ? whole.left(mdat->offset + mdat->size / 2) : QByteArray();
    }
    if (damage == u"zeros from inside the 6th trun") {
        const auto trun = boxIn("trun", 5);
        const qint64 kept = trun ? trun->offset + trun->size / 2 : 0;
        return trun ? whole.left(kept) + QByteArray(whole.size() - kept, '\0') : QByteArray();
    }
    if (damage == u"zeros after the 6th moof") {
        const std::optional<Mp4Boxes::Box> moof = Mp4Boxes::nth(boxes, "moof", 5);
        return moof ? whole.left(moof->end()) + QByteArray(whole.size() - moof->end(), '\0') : QByteArray();
    }
    if (damage == u"header only") {
        const std::optional<Mp4Boxes::Box> moof = Mp4Boxes::first(boxes, "moof");
        return moof ? whole.left(moof->offset) : QByteArray();
    }
    if (damage == u"cut at 50 %")
        return whole.left(whole.size() / 2);
    if (damage == u"cut at 95 %")
        return whole.left(whole.size() * 95 / 100);
    if (damage == u"mdat 5,000 bytes too long") {
        const std::optional<Mp4Boxes::Box> mdat = Mp4Boxes::first(boxes, "mdat");
        if (!mdat)
            return {};
        QByteArray bytes = whole;
        qToBigEndian(quint32(mdat->size + 5000), bytes.data() + mdat->offset);
        return bytes;
    }
    return {};
}

} // namespace

// The launch repair of a track whose recording was cut off: it shortens a
// file only when that makes another player play more of it, and never one
// that plays as it is. FFmpeg's own decode is the judge.
class TestTrackRepair : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_recording; // fragmented, as recorded
    QByteArray m_faststart; // plain, its index first

private Q_SLOTS:
    void initTestCase()
    {
        const QString recording = m_dir.filePath(u"recording.m4a"_s);
        QVERIFY(recordFragmented(recording));
        m_recording = TestAudioFiles::fileBytes(recording);

        const QString wav = m_dir.filePath(u"tone.wav"_s);
        QVERIFY(TestAudioFiles::writeWav(wav, TestAudioFiles::sine(440.0, kSeconds, 48000, 0.5f), 48000));
        const QString faststart = m_dir.filePath(u"faststart.m4a"_s);
        QString why;
        QVERIFY2(TestAudioFiles::runFfmpeg({u"-i"_s, wav, u"-c:a"_s, u"aac"_s, u"-movflags"_s, u"+faststart"_s, faststart},
                                           &why),
                 qPrintable(why));
        m_faststart = TestAudioFiles::fileBytes(faststart);
    }

    void cutsBackOnlyWhatPlaysLonger_data()
    {
        QTest::addColumn<bool>("fragmented");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a whole recording") << true << u"none"_s << false;
        QTest::newRow("a recording cut inside a trun") << true << u"cut inside the 6th trun"_s << true;
        QTest::newRow("a recording cut inside an mdat") << true << u"cut inside the 6th mdat"_s << false;
        QTest::newRow("a recording cut inside its first fragment") << true << u"cut inside the first trun"_s << false;
        // A power cut can leave the file's length but not its last writes:
        // zeros. After a whole moof FFmpeg plays up to it; inside one it
        // refuses the file.
        QTest::newRow("moof, then zeros to the end") << true << u"zeros after the 6th moof"_s << false;
        QTest::newRow("zeros to the end from inside a trun") << true << u"zeros from inside the 6th trun"_s << true;
        QTest::newRow("a faststart file cut at 50 %") << false << u"cut at 50 %"_s << false;
        QTest::newRow("a faststart file cut at 95 %") << false << u"cut at 95 %"_s << false;
        QTest::newRow("a whole file with an over-long audio box") << false << u"mdat 5,000 bytes too long"_s << false;
    }

    void cutsBackOnlyWhatPlaysLonger()
    {
        QFETCH(bool, fragmented);
        QFETCH(QString, damage);
        QFETCH(bool, cut);
        const QByteArray bytes = damaged(fragmented ? m_recording : m_faststart, damage);
        QVERIFY(!bytes.isEmpty());
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".m4a"_s);
        QVERIFY(TestAudioFiles::writeFileBytes(path, bytes));

        const double before = TestAudioFiles::decodedSeconds(path);
        const TrackRepair::Result result = TrackRepair::repair(path);
        const double after = TestAudioFiles::decodedSeconds(path);
        qInfo("FFmpeg decodes %.2f s before the repair, %.2f s after", before, after);
        QVERIFY2(after >= before, qPrintable(u"%1 s before, %2 s after"_s.arg(before).arg(after)));
        QCOMPARE(result.outcome, cut ? TrackRepair::Outcome::cutBack : TrackRepair::Outcome::leftAsItIs);
        QCOMPARE(result.bytesBefore, qint64(bytes.size()));
        if (!cut) {
            QCOMPARE(TestAudioFiles::fileBytes(path), bytes);
            return;
        }
        // FFmpeg refused the file; its complete fragments, the five before
        // the damage, play now, and nothing else of the file is changed.
        QCOMPARE(before, 0.0);
        QVERIFY2(after >= 4.5, qPrintable(QString::number(after)));
        const std::optional<FragmentedMp4::Layout> layout = FragmentedMp4::scan(path);
        QVERIFY(layout && !layout->cutShort());
        QCOMPARE(result.bytesAfter, layout->size);
        QCOMPARE(TestAudioFiles::fileBytes(path), bytes.left(layout->size));
    }

    // What a crash leaves of a track that had written nothing, or only its
    // header, holds no audio; a track with any of its audio written holds
    // some, whether it plays or not.
    void tellsATrackWithoutAudio_data()
    {
        QTest::addColumn<bool>("fragmented");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("withoutAudio");
        QTest::newRow("an empty file") << true << u"empty"_s << true;
        QTest::newRow("a recording cut before its first fragment") << true << u"header only"_s << true;
        QTest::newRow("a recording cut inside its first fragment") << true << u"cut inside the first trun"_s << false;
        QTest::newRow("a whole recording") << true << u"none"_s << false;
        QTest::newRow("a faststart file cut at 50 %") << false << u"cut at 50 %"_s << false;
        QTest::newRow("no MP4") << true << u"not an MP4"_s << false;
    }

    void tellsATrackWithoutAudio()
    {
        QFETCH(bool, fragmented);
        QFETCH(QString, damage);
        QFETCH(bool, withoutAudio);
        const QByteArray bytes = damage == u"empty"        ? QByteArray()
                                 : damage == u"not an MP4" ? QByteArray(4096, 'x')
                                                           : damaged(fragmented ? m_recording : m_faststart, damage);
        QVERIFY(!bytes.isEmpty() || damage == u"empty");
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".m4a"_s);
        QVERIFY(TestAudioFiles::writeFileBytes(path, bytes));
        QCOMPARE(TrackRepair::holdsNoAudio(path), withoutAudio);
        // The repair leaves such a file as it is.
        QCOMPARE(TrackRepair::repair(path).outcome, TrackRepair::Outcome::leftAsItIs);
        QCOMPARE(TestAudioFiles::fileBytes(path), bytes);
        QVERIFY(!TrackRepair::holdsNoAudio(m_dir.filePath(u"missing.m4a"_s)));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestTrackRepair)
#include "TestTrackRepair.moc"
