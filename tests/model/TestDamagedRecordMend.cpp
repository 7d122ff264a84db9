#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "support/SampleMeetings.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "model/DamagedText.h"
#include "model/DurableJSON.h"

using namespace Qt::StringLiterals;

namespace {

// Meetings whose texts hold every kind of character a damage meets: Cyrillic
// and accented letters (two bytes), a character of four bytes, escapes.
QList<Meeting> variedLibrary(QRandomGenerator &random)
{
    QList<Meeting> meetings = SampleMeetings::library(6, 3, int(random.bounded(100)));
    const QStringList pieces{u"Встреча"_s, u"café"_s, u"🎉"_s, u"\"quoted\""_s, u"line\nbreak"_s, u"back\\slash"_s,
                             u"plain words"_s, u"итоги недели"_s};
    const auto text = [&](int words) {
        QString out;
        for (int w = 0; w < words; ++w)
            out += pieces.at(random.bounded(int(pieces.size()))) + u' ';
        return out;
    };
    for (Meeting &m : meetings) {
        m.title = text(3);
        m.notes = text(12);
        for (TranscriptSegment &segment : m.transcript->segments)
            segment.text = text(6);
        if (m.speakerProfiles)
            (*m.speakerProfiles)[0].name = text(1);
    }
    return meetings;
}

// Where the strings of a JSON text lie, between their quotes.
QList<QPair<qsizetype, qsizetype>> stringSpans(const QByteArray &bytes)
{
    QList<QPair<qsizetype, qsizetype>> spans;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '"')
            continue;
        qsizetype end = i + 1;
        while (end < bytes.size() && bytes.at(end) != '"')
            end += bytes.at(end) == '\\' ? 2 : 1;
        spans.append({i + 1, end});
        i = end;
    }
    return spans;
}

// One bad byte somewhere in a string (a name, an id, a date or a text): in
// place of a character (one of several bytes as text in another encoding),
// in place of an ASCII byte, or between two characters.
void damage(QByteArray &bytes, QRandomGenerator &random)
{
    const QList<QPair<qsizetype, qsizetype>> spans = stringSpans(bytes);
    for (int tries = 0; tries < 100; ++tries) {
        const QPair<qsizetype, qsizetype> span = spans.at(random.bounded(int(spans.size())));
        if (span.second <= span.first)
            continue;
        const qsizetype at = span.first + random.bounded(int(span.second - span.first));
        const auto byte = uchar(bytes.at(at));
        if ((byte & 0xC0) == 0x80 || byte == '\\' || (at > 0 && bytes.at(at - 1) == '\\'))
            continue;
        const char bad = char(0xC0 + random.bounded(64));
        qsizetype length = 1;
        while (byte >= 0xC0 && at + length < bytes.size() && (uchar(bytes.at(at + length)) & 0xC0) == 0x80)
            ++length;
        switch (random.bounded(3)) {
        case 0:
            bytes.replace(at, length, QByteArray(1, bad));
            break;
        case 1:
            bytes.replace(at, length, QByteArray(1, char(0x80 + random.bounded(64))));
            break;
        default:
            bytes.insert(at, bad);
            break;
        }
        return;
    }
}

// One more meeting, its title holding a tab: the fast parser refuses it, so
// that a load reads the whole list the long way (Qt's values, text compared
// as DamagedText does).
QByteArray withRecordOnlyTheLongWayReads(QByteArray bytes)
{
    Meeting extra = SampleMeetings::meeting(99, 1);
    extra.title = u"tab\there"_s;
    QByteArray record = QJsonDocument(extra.toJson()).toJson(QJsonDocument::Compact);
    record.replace("\\t", "\t");
    const qsizetype end = bytes.lastIndexOf(']');
    return bytes.left(end) + ",\n" + record + "\n" + bytes.mid(end);
}

struct Loaded {
    std::optional<QList<Meeting>> records;
    qsizetype repairedFromBackup = 0;
    bool textRepaired = false;
    QStringList stateFromBackup;
    qint64 work = 0; // what comparing damaged text cost
};

Loaded loadIn(const QString &dir, const QByteArray &file, const QByteArray &backup)
{
    const QString path = dir + u"/meetings.json"_s;
    if (!TestAudioFiles::writeFileBytes(path, file) || !TestAudioFiles::writeFileBytes(path + u".bak"_s, backup))
        return {};
    const qint64 before = DamagedText::workDone();
    const DurableJSON::LibraryLoad<Meeting> load = DurableJSON::loadLibraryFile<Meeting>(path);
    return {load.records, load.report.repairedFromBackup, load.report.textRepaired, load.report.stateFromBackup,
            DamagedText::workDone() - before};
}

} // namespace

// A library file with bad bytes is read record by record, each damaged
// record mended from its backup on its text where the backup holds it but
// for the damage. These shortcuts must give what the long way gives.
class TestDamagedRecordMend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Seeded damage over varied text, the backup as it was or a save behind
    // (some titles and notes typed since): the records, and what the load
    // says it repaired, are those of the long way.
    void damagedListsReadAsTheLongWayReadsThem()
    {
        for (quint32 seed = 1; seed <= 150; ++seed) {
            QRandomGenerator random(seed);
            const QList<Meeting> older = variedLibrary(random);
            QList<Meeting> current = older;
            // Typed since the backup: words added, or a letter changed in place.
            QStringList typed;
            if (seed % 2 == 0)
                for (Meeting &m : current) {
                    if (random.bounded(3) != 0)
                        continue;
                    QString &text = random.bounded(2) ? m.title : m.notes;
                    const qsizetype letter = text.indexOf(u'a');
                    if (letter >= 0 && random.bounded(2))
                        text[letter] = u'o';
                    else
                        text += u" typed since"_s;
                    typed << text;
                }
            QTemporaryDir saved;
            const QString path = saved.filePath(u"meetings.json"_s);
            QVERIFY(DurableJSON::save(older, path));
            QVERIFY(DurableJSON::save(current, path));
            QByteArray backup = TestAudioFiles::fileBytes(path + u".bak"_s);
            // A backup with a record only the long way reads, or one that no
            // parser reads: a mend must take from it as the long way does.
            if (seed % 10 == 0)
                backup.replace(backup.indexOf("productive"), 10, "produc\ttive");
            else if (seed % 10 == 5)
                backup.replace(backup.indexOf("false"), 5, "fals");
            QByteArray file = TestAudioFiles::fileBytes(path);
            const int damages = 1 + int(random.bounded(seed % 3 == 0 ? 40 : 4));
            for (int d = 0; d < damages; ++d)
                damage(file, random);
            // A bad byte in a text typed since: the backup's text would undo what was typed.
            if (seed % 4 == 2 && !typed.isEmpty()) {
                const QByteArray quoted =
                    QJsonDocument(QJsonArray{typed.first()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
                const qsizetype at = file.indexOf(quoted);
                QVERIFY2(at >= 0, qPrintable(u"seed %1"_s.arg(seed)));
                // In place of its first letter, no escape's.
                qsizetype letter = at + 1;
                while (!(QChar::isLetter(uchar(file.at(letter))) || uchar(file.at(letter)) >= 0xC0)
                       || file.at(letter - 1) == '\\')
                    ++letter;
                qsizetype length = 1;
                while ((uchar(file.at(letter + length)) & 0xC0) == 0x80)
                    ++length;
                file.replace(letter, length, QByteArray(1, char(0xC0 + random.bounded(64))));
            }

            QTemporaryDir fast, slow;
            const Loaded read = loadIn(fast.path(), file, backup);
            Loaded expected = loadIn(slow.path(), withRecordOnlyTheLongWayReads(file), backup);
            const QString context = u"seed %1"_s.arg(seed);
            QVERIFY2(read.records.has_value() == expected.records.has_value(), qPrintable(context));
            if (!read.records)
                continue;
            QVERIFY2(!expected.records->isEmpty() && expected.records->last().title == u"tab\there"_s,
                     qPrintable(context));
            expected.records->removeLast();
            QVERIFY2(*read.records == *expected.records, qPrintable(context));
            QCOMPARE(read.repairedFromBackup, expected.repairedFromBackup);
            QCOMPARE(read.textRepaired, expected.textRepaired);
            QCOMPARE(read.stateFromBackup, expected.stateFromBackup);
        }
    }

    // Text in another encoding beside a backup that holds it whole: every
    // record is the backup's, told on the text alone, without the work of
    // comparing damaged text.
    void textInAnotherEncodingIsTheBackupsRecord()
    {
        QRandomGenerator random(7);
        const QList<Meeting> meetings = variedLibrary(random);
        QTemporaryDir saved;
        const QString path = saved.filePath(u"meetings.json"_s);
        QVERIFY(DurableJSON::save(meetings, path));
        const QByteArray intact = TestAudioFiles::fileBytes(path);
        const QByteArray recoded = SampleMeetings::inCp1251(intact);
        QVERIFY(!QByteArrayView(recoded).isValidUtf8());
        QTemporaryDir dir, cleanDir;
        const Loaded read = loadIn(dir.path(), recoded, intact);
        const Loaded clean = loadIn(cleanDir.path(), intact, intact);
        QVERIFY(read.records && clean.records);
        QCOMPARE(*read.records, *clean.records);
        QCOMPARE(read.repairedFromBackup, meetings.size()); // each holds a Cyrillic word
        QCOMPARE(read.work, 0);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestDamagedRecordMend)
#include "TestDamagedRecordMend.moc"
