#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "platform/FragmentedMp4.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A box of `payload` filler bytes, its size in 32 bits or in the 64-bit form.
QByteArray mp4Box(const QByteArray &type, int payload, bool largeSize = false)
{
    const QByteArray filler(payload, 'x');
    if (largeSize)
        return bigEndian32(1) + type + bigEndian64(quint64(payload) + 16) + filler;
    return bigEndian32(quint32(payload) + 8) + type + filler;
}

const QByteArray kHead = mp4Box("ftyp", 16) + mp4Box("moov", 40);
const QByteArray kFragment = mp4Box("moof", 100) + mp4Box("mdat", 1000);
const qint64 kOneFragment = kHead.size() + kFragment.size();

} // namespace

// Where a fragmented file cut short ends its complete fragments, for every
// way its box headers can say where a box ends.
class TestFragmentedMp4 : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void findsTheEndOfTheLastCompleteFragment_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("complete"); // -1: not a file to walk
        QTest::addColumn<bool>("fragmented");
        const QByteArray whole = kHead + kFragment + kFragment + mp4Box("mfra", 30);
        QTest::newRow("a whole file") << whole << qint64(whole.size()) << true;
        QTest::newRow("ends between two fragments") << kHead + kFragment << kOneFragment << true;
        QTest::newRow("ends inside a moof") << kHead + kFragment + kFragment.left(50) << kOneFragment << true;
        QTest::newRow("ends inside a box header") << kHead + kFragment + kFragment.left(5) << kOneFragment << true;
        QTest::newRow("a moof without its mdat") << kHead + kFragment + mp4Box("moof", 100) << kOneFragment << true;
        // A power cut that left the file's length but not its last writes.
        QTest::newRow("a moof, then zeros to the end")
            << kHead + kFragment + mp4Box("moof", 100) + QByteArray(500, '\0') << kOneFragment << true;
        QTest::newRow("zeros from the first moof on")
            << kHead + mp4Box("moof", 100) + QByteArray(500, '\0') << qint64(kHead.size()) << true;
        QTest::newRow("ends inside an mdat") << kHead + kFragment + kFragment.left(300) << kOneFragment << true;
        QTest::newRow("ends inside the mfra") << kHead + kFragment + mp4Box("mfra", 30).left(20) << kOneFragment << true;
        const QByteArray large = kHead + mp4Box("moof", 100) + mp4Box("mdat", 1000, true);
        QTest::newRow("a 64-bit mdat size") << large << qint64(large.size()) << true;
        QTest::newRow("a 64-bit size cut short")
            << kHead + kFragment + mp4Box("moof", 100) + mp4Box("mdat", 1000, true).left(12) << kOneFragment << true;
        QTest::newRow("a 64-bit size past any file")
            << kHead + kFragment + mp4Box("moof", 100) + bigEndian32(1) + "mdat" + bigEndian64(~quint64(0))
                   + QByteArray(100, 'x')
            << kOneFragment << true;
        const QByteArray toTheEnd = kHead + mp4Box("moof", 100) + bigEndian32(0) + "mdat" + QByteArray(500, 'x');
        QTest::newRow("an mdat that runs to the end of the file") << toTheEnd << qint64(toTheEnd.size()) << true;
        // Plain files: the walk says where their boxes end; whether to cut is not its call.
        const QByteArray plain = kHead + mp4Box("mdat", 1000);
        QTest::newRow("a plain file") << plain << qint64(plain.size()) << false;
        QTest::newRow("a plain file cut inside its mdat") << plain.left(800) << qint64(kHead.size()) << false;
        QTest::newRow("no MP4") << "RIFF"_ba + QByteArray(100, 'x') << qint64(-1) << false;
        QTest::newRow("a box smaller than its header")
            << kHead + bigEndian32(4) + "free" + kFragment << qint64(-1) << false;
    }
    void findsTheEndOfTheLastCompleteFragment()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, complete);
        QFETCH(bool, fragmented);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        const std::optional<FragmentedMp4::Layout> layout = FragmentedMp4::scan(path);
        QCOMPARE(layout.has_value(), complete >= 0);
        if (layout) {
            QCOMPARE(layout->size, qint64(bytes.size()));
            QCOMPARE(layout->completeLength, complete);
            QCOMPARE(layout->fragmented, fragmented);
        }

        // Cut back, the file keeps what was complete and nothing else changes.
        const qint64 kept = complete >= 0 ? complete : bytes.size();
        QString error;
        QCOMPARE(FragmentedMp4::cutBackToCompleteFragments(path, &error), kept < bytes.size());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes.left(kept));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestFragmentedMp4)
#include "TestFragmentedMp4.moc"
