/*
 * Exercises saving and loading of JSON record files on a real temporary folder: backups, refused
 * writes, recovery of damaged input, and survival of a killed writer. A typical test saves sample
 * records, breaks something on purpose, saves or loads again, and then compares raw bytes, folder
 * listings, log messages and notifier signals. The tests share only the folder and path that
 * init() renews, so none depends on files left by another. The same program also plays the writer
 * in the crash test: started with a special flag, it rewrites one file until its parent kills it.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/FileSizeLimit.h"
#include "support/SampleMeetings.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "support/WithoutFileOverride.h"
#include "model/DurableJSON.h"
#include "model/DurableJSONNotifier.h"
#include "platform/FileSync.h"

using namespace Qt::StringLiterals;

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look alike
// here. Tests that must tell them apart check QFile::exists or DurableJSON::readFile.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The QTest macros return from this helper only. After a failure here the calling test is marked
// failed but still runs on. The file is closed when f goes out of scope, so its bytes are on hand
// for the caller's next step.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Matches only the copies of damaged files; the "skipped" files that hold single unreadable
// records have another name and are looked up separately in load().
QStringList corruptCopies(const QDir &dir)
{
    return dir.entryList({u"*.corrupt-*.json"_s}, QDir::Files, QDir::Name);
}

// Owner, group and other bits (QFile also reports the current user's bits).
constexpr QFileDevice::Permissions kModeBits = QFileDevice::Permissions(0x7077);

// Tells the child process its role. The parent puts it in front of the path, and
// runTestDurableJSON looks for it as the first argument.
const char *kCrashChildFlag = "--rewrite-library-forever";
// The two lists differ in length so that the parent can recognise a whole file by its count: 12 or
// 11 records, and nothing else.
constexpr int kCrashListA = 12;
constexpr int kCrashListB = 11;

// Child side of the crash test: rewrites the file with two lists in turn and
// reports each completed save on stdout until it is killed.
int rewriteForever(const QString &path)
{
    // Both lists are built before the loop, so that the loop itself does little but save and a
    // kill at a random moment is likely to land inside a save.
    const QList<Meeting> a = SampleMeetings::library(kCrashListA, 600, 1);
    const QList<Meeting> b = SampleMeetings::library(kCrashListB, 600, 2);
    QFile out;
    // Exit code 2 means there was no stdout to report on, 1 that a save failed.
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    // There is no way out but a failed save: list a is written first, then b, then a again, until
    // the parent kills the process.
    for (bool even = true;; even = !even) {
        // The report follows the save, so once the parent has read a line, at least one complete
        // file has been written.
        if (!DurableJSON::save(even ? a : b, path))
            return 1;
        out.write("saved\n");
        // Output to a pipe is buffered. Without the flush the line could stay in this process
        // while the parent waits for it until its timeout.
        out.flush();
    }
}

} // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once per row.
class TestDurableJSON : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test, and before each row of a table. Replacing the optional
    // destroys the previous QTemporaryDir, which removes its folder, so m_path names a file that
    // does not exist yet.
    void init()
    {
        QVERIFY(m_dir.emplace(Unprivileged::temporaryDirTemplate()).isValid());
        m_path = m_dir->filePath(u"meetings.json"_s);
    }

    // Saves two records, then three, then none. After each save the backup must hold exactly what
    // the file held just before: nothing after the first, the two records after the second, the
    // three after the third.
    void savesWithBackupOfThePreviousVersion()
    {
        // A spy records only what is emitted after it is made, so it has to exist before the first
        // save.
        QSignalSpy failures(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail);
        const QList<Meeting> first = SampleMeetings::library(2, 3);
        QVERIFY(DurableJSON::save(first, m_path));
        // The first save has no previous version to keep, so no backup may appear.
        QVERIFY(!QFile::exists(m_path + u".bak"_s));
        const QByteArray firstBytes = readAll(m_path);
        // The mask drops the bits QFile adds for the current user; what is left must be read and
        // write for the owner alone.
        QCOMPARE(QFile::permissions(m_path) & kModeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Pins the layout on disk: one array, four spaces of indent per level, "attendees" as the
        // first member.
        QVERIFY(firstBytes.startsWith("[\n    {\n        \"attendees\""));

        QList<Meeting> second = first;
        second.append(SampleMeetings::meeting(7, 1));
        QVERIFY(DurableJSON::save(second, m_path));
        // Bytes are compared, not records, so a backup that was encoded anew with other formatting
        // would fail.
        QCOMPARE(readAll(m_path + u".bak"_s), firstBytes);
        const QByteArray secondBytes = readAll(m_path);
        QCOMPARE(DurableJSON::loadMeetings(secondBytes, m_path), second);
        // An empty list is a valid state to save: the file is rewritten as an empty array, neither
        // deleted nor refused.
        QVERIFY(DurableJSON::save(QList<Meeting>{}, m_path));
        QCOMPARE(readAll(m_path).trimmed(), "[\n]"_ba);
        // The backup shares no content with the file that replaced it.
        QCOMPARE(readAll(m_path + u".bak"_s), secondBytes);
        QCOMPARE(failures.size(), 0);
        // Nothing but the file and its backup is left behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"meetings.json"_s, u"meetings.json.bak"_s}));
    }

    // Two good saves first, so that there are both a file and a backup to lose. The third save
    // then fails in a folder that takes no new files, and both must stay the same byte for byte.
    void failedWriteLeavesFileAndBackup()
    {
        QVERIFY(DurableJSON::save(SampleMeetings::library(1, 1), m_path));
        QVERIFY(DurableJSON::save(SampleMeetings::library(2, 1), m_path));
        const QByteArray file = readAll(m_path), backup = readAll(m_path + u".bak"_s);

        QSignalSpy failures(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail);
        {
            // Permission bits do not hold back root, so the test goes on only if this guard
            // reports ok. The inner block ends the guard before the final checks.
            Unprivileged nobody(m_dir->path());
            QVERIFY(nobody.ok());
            // Without the write bit no file can be created, renamed or removed in the folder,
            // while those already there can still be read.
            QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Has to be set up before the save. It also works as a check: QTest fails the test if
            // the announced message never comes.
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(u"^Write failed for meetings.json \\(the folder is not writable\\): "_s));
            QVERIFY(!DurableJSON::save(SampleMeetings::library(3, 1), m_path));
            // Given back because the temporary folder could not be emptied at clean-up without
            // write permission.
            QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }

        QCOMPARE(failures.size(), 1);
        // The signal carries the bare file name, not the full path.
        QCOMPARE(failures.first().first().toString(), u"meetings.json"_s);
        QCOMPARE(readAll(m_path), file);
        QCOMPARE(readAll(m_path + u".bak"_s), backup);
    }

    // However the save before was cut short, the next one leaves the file,
    // its backup and nothing else: no staging name of the backup, each of
    // which would hold an old copy of the library for good.
    void noStagingFileOutlivesASave_data()
    {
        // Names the state the test has to build before the save under test; the row titles say how
        // such a state comes about.
        QTest::addColumn<QString>("before");
        QTest::newRow("killed after the backup step, before the commit") << u"backup is the file"_s;
        QTest::newRow("killed in an earlier run between the backup's link and its rename") << u"staging left"_s;
        QTest::newRow("a retry after a failed save") << u"failed save"_s;
    }

    // Builds the row's state, saves three records, and expects the backup to hold the two-record
    // version. The final listing includes hidden files, so a leftover with a leading dot would be
    // caught as well.
    void noStagingFileOutlivesASave()
    {
        QFETCH(QString, before);
        const QString backup = m_path + u".bak"_s;
        // A save killed in an earlier run, between the backup's link and its rename.
        if (before == u"staging left"_s)
            writeAll(backup + u".tmp-0badc0de"_s, "[]");
        // In the "staging left" row the stray file is already there at this point, so these two
        // saves meet it before the save under test does.
        QVERIFY(DurableJSON::save(SampleMeetings::library(1, 1), m_path));
        QVERIFY(DurableJSON::save(SampleMeetings::library(2, 1), m_path));
        const QByteArray current = readAll(m_path);
        if (before == u"backup is the file"_s) {
            // The backup step links the file as its backup.
            QVERIFY(QFile::remove(backup));
            // Now both names lead to one and the same file, as after a kill between the backup
            // step and the commit. The old backup was removed first to free its name.
            QVERIFY(FileSync::link(m_path, backup));
        } else if (before == u"failed save"_s) {
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Write failed for meetings.json"_s));
            // The callback returning false stands for content that could not be written; saveText
            // must report that as a failed save.
            QVERIFY(!DurableJSON::saveText(m_path, [](QIODevice &) { return false; }));
        }
        const QList<Meeting> next = SampleMeetings::library(3, 1);
        QVERIFY(DurableJSON::save(next, m_path));
        QCOMPARE(DurableJSON::loadMeetings(readAll(m_path), m_path), next);
        QCOMPARE(readAll(backup), current);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"meetings.json"_s, u"meetings.json.bak"_s}));
    }

    // A failed save says which of its causes it met, for the window's words,
    // and the log says the same: a full disk only when the disk is full.
    void aFailedSaveNamesItsCause_data()
    {
        // "breakage" selects the damage the test does, "cause" is the value the signal must carry,
        // "logged" the text that must follow the file name in the log.
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<DurableJSONNotifier::Cause>("cause");
        QTest::addColumn<QString>("logged");
        QTest::newRow("read-only folder") << u"read-only"_s << DurableJSONNotifier::Cause::notPermitted
                                          << u" (the folder is not writable): Permission denied"_s;
        // This text stops after the colon, so the wording of the system's own error is left open.
        QTest::newRow("folder gone") << u"gone"_s << DurableJSONNotifier::Cause::folderMissing
                                     << u" (the folder is missing): "_s;
        QTest::newRow("file kept as it is") << u"kept"_s << DurableJSONNotifier::Cause::keptAsItIs
                                            << u": the file could not be read at launch and is kept as it is"_s;
        QTest::newRow("past the file-size limit") << u"too large"_s << DurableJSONNotifier::Cause::other
                                                  << u" (the file is too large for this file system or its limits): File too large"_s;
    }

    // Breaks one thing according to the row, tries one save, and checks that the log line and the
    // signal agree on the cause.
    void aFailedSaveNamesItsCause()
    {
        QFETCH(QString, breakage);
        QFETCH(DurableJSONNotifier::Cause, cause);
        QFETCH(QString, logged);
        // A folder inside the temporary one, so that it can be locked or removed while m_dir
        // itself stays usable.
        const QString folder = m_dir->filePath(u"library"_s);
        const QString path = folder + u"/meetings.json"_s;
        QVERIFY(QDir().mkpath(folder));
        QSignalSpy causes(DurableJSONNotifier::instance(), &DurableJSONNotifier::writeFailedBecause);
        // Empty unless the row needs it, and an optional so that it can be ended by hand before
        // the permissions are put back.
        std::optional<WithoutFileOverride> asAnyUser;
        if (breakage == u"read-only"_s) {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QVERIFY(asAnyUser.emplace().ok());
        } else if (breakage == u"gone"_s) {
            QVERIFY(QDir(folder).removeRecursively());
        } else if (breakage == u"kept"_s) {
            // Nothing has been written at this path; the save is refused because of the mark
            // alone.
            DurableJSON::protectFromOverwrite(path);
        }
        // The expected text contains parentheses, which a regular expression would take as a group
        // if they were not escaped.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(u"^Write failed for meetings.json"_s + QRegularExpression::escape(logged)));
        if (breakage == u"too large"_s) {
            // Lives only in this block, so the limit object is gone before the rest of the test
            // runs.
            FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            QVERIFY(!DurableJSON::save(SampleMeetings::library(1, 1), path));
        } else {
            QVERIFY(!DurableJSON::save(SampleMeetings::library(1, 1), path));
        }
        asAnyUser.reset();
        // The result is not checked: in the "folder gone" row there is no folder left to change.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(causes.size(), 1);
        QCOMPARE(causes.first().at(0).toString(), u"meetings.json"_s);
        QCOMPARE(causes.first().at(1).value<DurableJSONNotifier::Cause>(), cause);
    }

    // Covers two ways in for NaN. A raw JSON array is refused before anything on disk changes,
    // while a Meeting is saved with 0 in place of the bad number.
    void nonFiniteNumbers()
    {
        QVERIFY(DurableJSON::save(SampleMeetings::library(1, 1), m_path));
        const QByteArray before = readAll(m_path);
        QSignalSpy failures(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail);

        // A raw array holding NaN is refused whole: the writer would turn it into null.
        QJsonArray raw{QJsonObject{{u"talkTimeSeconds"_s, std::numeric_limits<double>::quiet_NaN()}}};
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Encode failed for meetings.json: "_s));
        QVERIFY(!DurableJSON::saveArray(raw, m_path));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(readAll(m_path), before);
        // Only one save has succeeded so far, so a backup here would mean that the refused array
        // got as far as the backup step.
        QVERIFY(!QFile::exists(m_path + u".bak"_s));

        // A record with a NaN time still saves: the value is written as 0.
        QList<Meeting> meetings = SampleMeetings::library(2, 2);
        meetings[1].transcript->segments[0].endTime = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(DurableJSON::save(meetings, m_path));
        const QList<Meeting> back = DurableJSON::loadMeetings(readAll(m_path), m_path);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[1].transcript->segments[0].endTime, 0.0);
        // Still the one failure from the raw array; the save with the replaced number reported
        // none.
        QCOMPARE(failures.size(), 1);
    }

    // Each row gives the bytes to load, the titles that must come out in order, the last log line,
    // and the records that must be set aside. A row with a log line also expects a copy of the
    // whole input.
    void load_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("finalLog"); // empty: strict decode succeeds, no copy
        QTest::addColumn<QJsonArray>("skipped"); // the records kept in a file of their own

        // Compact text, so that the rows can join records into arrays by hand and put damaged ones
        // between them.
        const auto json = [](const Meeting &m) { return QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact); };
        const QByteArray a = json(SampleMeetings::meeting(0, 1)), b = json(SampleMeetings::meeting(1, 1)),
                         c = json(SampleMeetings::meeting(2, 1));
        // Written with single quotes for legibility and swapped afterwards. This record has an id
        // and a date but no title, which makes it unreadable.
        const QByteArray noTitle = QByteArray("{'id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B','startedAt':'2024-05-01T09:30:00Z'}").replace('\'', '"');
        // Complete but for its date, which has half a second; that alone makes the record
        // unreadable.
        const QByteArray fraction = QByteArray("{'id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B','title':'x','startedAt':'2024-05-01T09:30:00.5Z'}").replace('\'', '"');

        QTest::newRow("all readable") << "[" + a + "," + b + "]" << QStringList{u"Meeting 0 (0)"_s, u"Meeting 1 (0)"_s} << QString()
                                      << QJsonArray();
        // Zero records is a good result here: no recovery, no log and no copy, unlike a file that
        // cannot be read as an array.
        QTest::newRow("empty array") << "[]"_ba << QStringList() << QString() << QJsonArray();
        // Bytes that only the slower parser takes still load whole.
        QTest::newRow("byte order mark") << "\xef\xbb\xbf[" + a + "]" << QStringList{u"Meeting 0 (0)"_s} << QString()
                                         << QJsonArray();
        // The raw tab inside the string breaks strict JSON, yet the record must load with the tab
        // kept in its title.
        QTest::newRow("control character in text")
            << "[" + QByteArray(a).replace("Meeting 0 (0)", "Meeting\t0") + "," + b + "]"
            << QStringList{u"Meeting\t0"_s, u"Meeting 1 (0)"_s} << QString() << QJsonArray();
        const QByteArray twice = QByteArray("{'id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B','title':'first','startedAt':'2024-05-01T09:30:00Z','title':'second'}").replace('\'', '"');
        QTest::newRow("repeated key: the last one counts") << "[" + twice + "]" << QStringList{u"second"_s} << QString()
                                                           << QJsonArray();
        // The bad record sits in the middle, so the ones after it must be recovered too, in their
        // order.
        QTest::newRow("three of four") << "[" + a + "," + noTitle + "," + b + "," + c + "]"
                                       << QStringList{u"Meeting 0 (0)"_s, u"Meeting 1 (0)"_s, u"Meeting 2 (0)"_s}
                                       << u"Recovered 3 of 4 records from meetings.json; 1 unreadable record(s) skipped"_s
                                       << QJsonArray{QJsonDocument::fromJson(noTitle).object()};
        QTest::newRow("fractional date") << "[" + fraction + "," + a + "]" << QStringList{u"Meeting 0 (0)"_s}
                                         << u"Recovered 1 of 2 records from meetings.json; 1 unreadable record(s) skipped"_s
                                         << QJsonArray{QJsonDocument::fromJson(fraction).object()};
        // Elements that are not even objects are set aside like any other unreadable record, with
        // their values unchanged.
        QTest::newRow("none readable") << "[1,\"x\",null]"_ba << QStringList()
                                       << u"Recovered 0 of 3 records from meetings.json; 3 unreadable record(s) skipped"_s
                                       << QJsonArray{1, u"x"_s, QJsonValue::Null};
        // Valid JSON of the wrong shape: the array inside is not searched for, so the list is
        // empty and no single record is set aside. The input is still preserved whole.
        QTest::newRow("object") << "{\"meetings\":[" + a + "]}" << QStringList()
                                << u"meetings.json is not a recoverable array; loading empty"_s << QJsonArray();
        // The second record is cut after 40 bytes, so the array never closes. Even the intact
        // first record is not rescued; only the copy of the input keeps it.
        QTest::newRow("truncated") << "[" + a + "," + b.left(40) << QStringList()
                                   << u"meetings.json is not a recoverable array; loading empty"_s << QJsonArray();
    }

    // Bytes that are no UTF-8 read as Qt's decoder reads them: each byte
    // that starts no character one U+FFFD, whatever the shape of the damage.
    void badBytesReadAsQtDecodesThem_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("a byte in place of a letter") << "Week\xffy sync"_ba;
        QTest::newRow("a word in cp1251") << "\xc2\xf1\xf2\xf0\xe5\xf7\xe0 team"_ba;
        QTest::newRow("a continuation byte alone") << "a\x80\xbf b"_ba;
        QTest::newRow("a character cut short") << "caf\xc3 \xe2\x82 x"_ba;
        QTest::newRow("overlong forms") << "a\xc0\xaf b\xe0\x80\xaf c\xf0\x80\x80\xaf"_ba;
        QTest::newRow("a surrogate written out") << "a\xed\xa0\x80 b"_ba;
        QTest::newRow("beyond U+10FFFF") << "a\xf4\x90\x80\x80 b\xf5\xff"_ba;
        QTest::newRow("whole characters beside a bad byte") << "\xf0\x9f\x8e\x89\xff\xc3\xa9\xe2\x82\xac"_ba;
    }

    // Puts the damaged bytes into the title of a valid file and loads that file. The measure is
    // QString::fromUtf8 on the same bytes, so both must place the same number of replacement
    // characters.
    void badBytesReadAsQtDecodesThem()
    {
        QFETCH(QByteArray, title);
        QByteArray bytes = "\xef\xbb\xbf[" + QJsonDocument(SampleMeetings::meeting(0, 1).toJson()).toJson() + "]";
        // Done on the encoded bytes because a QString cannot carry invalid UTF-8; putting the
        // title into the record first would already have repaired it.
        bytes.replace("Meeting 0 (0)", title);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        // Closing writes out what QFile still buffers. Without it the loader could find a short or
        // empty file.
        file.close();
        const DurableJSON::LibraryLoad<Meeting> load = DurableJSON::loadLibraryFile<Meeting>(m_path);
        QVERIFY(load.records);
        QCOMPARE(load.records->size(), 1);
        QCOMPARE(load.records->first().title, QString::fromUtf8(title));
    }

    // Announces the log messages the row should cause, loads the bytes, then checks the titles and
    // the extra files. The path only serves to name things: no file exists there before or after.
    void load()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, titles);
        QFETCH(QString, finalLog);
        QFETCH(QJsonArray, skipped);

        if (!skipped.isEmpty())
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(
                u"^Kept %1 unreadable record\\(s\\) of meetings.json in meetings.skipped-[-\\dTZ]+.json$"_s.arg(skipped.size())));
        if (!finalLog.isEmpty()) {
            // These three messages belong together: strict decoding failed, the input was copied,
            // and the last one tells how the recovery ended.
            QTest::ignoreMessage(QtCriticalMsg, "meetings.json failed strict decode; attempting per-element recovery");
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(
                u"^Preserved corrupt meetings.json as meetings.corrupt-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ.json$"_s));
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(finalLog));
        }
        const QList<Meeting> loaded = DurableJSON::loadMeetings(bytes, m_path);
        QStringList got;
        for (const Meeting &m : loaded)
            got << m.title;
        QCOMPARE(got, titles);

        const QStringList copies = corruptCopies(m_dir->path());
        // One copy exactly when strict decoding failed, none otherwise, and it must equal the
        // input byte for byte.
        QCOMPARE(copies.size(), finalLog.isEmpty() ? 0 : 1);
        if (!copies.isEmpty())
            QCOMPARE(readAll(m_dir->filePath(copies.first())), bytes);
        // The unreadable records in a file of their own, which the next save leaves alone.
        const QStringList kept = QDir(m_dir->path()).entryList({u"meetings.skipped-*.json"_s}, QDir::Files);
        // Counted apart from the copies: the "object" and "truncated" rows leave a copy of the
        // input but no file of skipped records.
        QCOMPARE(kept.size(), skipped.isEmpty() ? 0 : 1);
        if (!kept.isEmpty())
            QCOMPARE(QJsonDocument::fromJson(readAll(m_dir->filePath(kept.first()))).array(), skipped);
        QVERIFY(!QFile::exists(m_path)); // a load never writes the file itself
    }

    // Members this version does not know, on every kind of record, come back
    // from a load and a save as they were, whichever parser read the file.
    void unknownFieldsSurviveALoadAndASave_data()
    {
        // The file name does double duty: it also tells the test which record type to load.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QJsonArray>("records"); // each with members this version does not know

        // A mix of values that are easy to lose on the way: a key outside ASCII, nesting, a
        // fraction, a null, an empty object and a false.
        const QJsonObject odd{{u"colour"_s, u"teal"_s},
                              {u"r\u00e9actions \U0001F44D"_s, QJsonObject{{u"count"_s, 3}, {u"by"_s, QJsonArray{1, 2.5, QJsonValue::Null}}}},
                              {u"empty"_s, QJsonObject()},
                              {u"flag"_s, false}};
        const auto with = [&](QJsonObject object) {
            for (auto it = odd.begin(); it != odd.end(); ++it)
                object.insert(it.key(), it.value());
            return object;
        };
        // Qt's JSON values are copies, so a change deep inside does not reach the outer object.
        // Each level is taken out, extended and put back, from the segments up to the meeting.
        QJsonObject meeting = with(SampleMeetings::meeting(0, 2).toJson());
        QJsonObject transcript = with(meeting[u"transcript"_s].toObject());
        QJsonArray segments = transcript[u"segments"_s].toArray();
        // Only this segment gets the extra members; the others must come back without them.
        segments[1] = with(segments[1].toObject());
        transcript[u"segments"_s] = segments;
        meeting[u"transcript"_s] = transcript;
        const QJsonArray meetings{meeting, SampleMeetings::meeting(1, 1).toJson()};
        QTest::newRow("meetings, transcripts, segments") << u"meetings.json"_s << meetings;
        // The mark at the end of the name is a signal to the test and is cut off before the path
        // is built.
        QTest::newRow("meetings, read by the slower parser") << u"meetings.json\uFEFF"_s << meetings;
        const MeetingFolder folder{.id = u"F"_s, .name = u"Work"_s, .parentId = u"P"_s};
        QTest::newRow("folders") << u"folders.json"_s << QJsonArray{with(folder.toJson()), MeetingFolder::defaults().first().toJson()};
        // 0.5 and -0.25 are exact in binary, so they pass through float and JSON unchanged, and
        // the date has whole seconds. A plain comparison is therefore enough.
        SpeakerProfile profile{.id = u"S"_s, .name = u"Ann"_s, .embedding = {0.5f, -0.25f},
                               .createdAt = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC)};
        profile.updatedAt = profile.createdAt;
        QTest::newRow("speaker profiles") << u"speakers.json"_s << QJsonArray{with(profile.toJson())};
    }

    // Loads the bytes, saves the result at once and reads the file back. Comparing the whole array
    // also catches members that were added, not only those that were lost.
    void unknownFieldsSurviveALoadAndASave()
    {
        QFETCH(QString, file);
        QFETCH(QJsonArray, records);
        // A byte order mark sends the file to the slower parser.
        const bool bom = file.endsWith(QChar(0xFEFF));
        const QString path = m_dir->filePath(bom ? file.chopped(1) : file);
        const QByteArray bytes = (bom ? "\xef\xbb\xbf"_ba : QByteArray()) + QJsonDocument(records).toJson();
        // The record type is a template argument and must be fixed at compile time, hence one
        // branch per file name.
        if (path.endsWith(u"meetings.json"_s))
            QVERIFY(DurableJSON::save(DurableJSON::load<Meeting>(bytes, path), path));
        else if (path.endsWith(u"folders.json"_s))
            QVERIFY(DurableJSON::save(DurableJSON::load<MeetingFolder>(bytes, path), path));
        else
            QVERIFY(DurableJSON::save(DurableJSON::load<SpeakerProfile>(bytes, path), path));
        // Compares parsed values, so the order of members and the spacing in the file do not
        // matter.
        QCOMPARE(QJsonDocument::fromJson(readAll(path)).array(), records);
    }

    // The stamp in a copy's name is only as fine as a second, and these three copies follow one
    // another at once. Each must still get a name of its own and keep its own content.
    void corruptCopiesNeverCollide()
    {
        for (const QByteArray &bytes : {"first"_ba, "second"_ba, "third"_ba})
            DurableJSON::preserveCorruptFile(m_path, bytes);
        QStringList copies = corruptCopies(m_dir->path());
        QCOMPARE(copies.size(), 3);
        QByteArrayList contents;
        for (const QString &name : copies)
            contents << readAll(m_dir->filePath(name));
        // Sorted because the order of the names need not be the order in which the copies were
        // made.
        std::sort(contents.begin(), contents.end());
        QCOMPARE(contents, (QByteArrayList{"first"_ba, "second"_ba, "third"_ba}));
        // The time 09:03:04 becomes 09-03-04, without colons, and the stamp goes before the .json
        // ending.
        QCOMPARE(DurableJSON::corruptCopyPath(u"/x/meetings.json"_s, QDateTime(QDate(2024, 5, 1), QTime(9, 3, 4), Qt::UTC)),
                 u"/x/meetings.corrupt-2024-05-01T09-03-04Z.json"_s);
    }

    // Keeps apart three states that all hold no records: a missing file and a file of zero bytes
    // load as no value at all, while "[]" loads as a list that is empty.
    void fileStates()
    {
        using S = DurableJSON::FileStatus;
        QCOMPARE(DurableJSON::readFile(m_path).status, S::missing);
        QVERIFY(!DurableJSON::loadFile<MeetingFolder>(m_path).has_value());
        writeAll(m_path, {});
        QCOMPARE(DurableJSON::readFile(m_path).status, S::empty);
        QVERIFY(!DurableJSON::loadFile<MeetingFolder>(m_path).has_value());
        writeAll(m_path, "[]");
        QCOMPARE(DurableJSON::loadFile<MeetingFolder>(m_path), std::optional(QList<MeetingFolder>()));
    }

    // A failed read has a lasting effect: from then on saves to that path are refused, even after
    // the file becomes readable. Otherwise an application that started with defaults could replace
    // the user's data with them.
    void unreadableFileIsNeverOverwritten()
    {
        const QString folders = m_dir->filePath(u"folders.json"_s);
        Unprivileged nobody(m_dir->path());
        QVERIFY(nobody.ok());
        QVERIFY(DurableJSON::save(MeetingFolder::defaults(), folders));
        // Must be read before the permissions go, for readAll would give empty bytes afterwards.
        const QByteArray original = readAll(folders);
        QVERIFY(QFile::setPermissions(folders, QFileDevice::Permissions()));

        QSignalSpy failures(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Could not read folders.json: "_s));
        // Not only a query: this failed read is what makes the save further down be refused.
        const DurableJSON::FileRead read = DurableJSON::readFile(folders);
        QCOMPARE(read.status, DurableJSON::FileStatus::unreadable);
        // The first letter is left out so that either capitalisation matches.
        QVERIFY2(read.reason.contains(u"ermission denied"_s), qPrintable(read.reason));
        // A read is no save: the caller tells what it found.
        QCOMPARE(failures.size(), 0);

        // Even once readable again, this run does not replace it with its defaults.
        QVERIFY(QFile::setPermissions(folders, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Write failed for folders.json"_s));
        // Differs from the stored defaults, so a save that went through would show in the bytes.
        QVERIFY(!DurableJSON::save(QList<MeetingFolder>{{.id = u"x"_s, .name = u"X"_s}}, folders));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().first().toString(), u"folders.json"_s);
        QCOMPARE(readAll(folders), original);
    }

    // Starts this program as a writer, kills it at a random moment and checks what is on disk. The
    // four rounds share one path, so each later writer starts from whatever the previous kill left
    // behind.
    void killedWriterLeavesACompleteFile()
    {
        const QList<int> sizes{kCrashListA, kCrashListB};
        for (int round = 0; round < 4; ++round) {
            QProcess child;
            // Runs the test's own executable again; the flag among the arguments leads
            // runTestDurableJSON into the writing loop.
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments(TestMain::childArguments({QString::fromLatin1(kCrashChildFlag), m_path}));
            // The child's errors appear in the test's own output, while its stdout stays readable
            // here for the "saved" lines.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start();
            QVERIFY(child.waitForStarted());
            // After the first complete save, kill at a random moment of a later one.
            QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 60000);
            // The wait above also ends when the child quits. Since the child only stops by itself
            // on an error, it must still be running here.
            QCOMPARE(child.state(), QProcess::Running);
            // From 20 to 799 milliseconds, the upper bound being excluded, so that the kills fall
            // at different points of a save.
            QTest::qWait(int(QRandomGenerator::global()->bounded(20, 800)));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished());

            // Decoded strictly on purpose: loadMeetings would return a list even for damaged bytes
            // and so hide a torn file.
            const Result<QList<Meeting>> file = sharedISO8601Decoder().decodeArray<Meeting>(readAll(m_path));
            QVERIFY2(file.ok(), qPrintable(u"round %1: %2"_s.arg(round).arg(file.error())));
            // A file that decodes could still be the wrong one; the count has to be that of one of
            // the two lists.
            QVERIFY(sizes.contains(file->size()));
            // In the first round the kill may come before a second save has made a backup, so its
            // absence is no error. If it is there, it must be whole.
            if (QFile::exists(m_path + u".bak"_s)) {
                const Result<QList<Meeting>> backup = sharedISO8601Decoder().decodeArray<Meeting>(readAll(m_path + u".bak"_s));
                QVERIFY2(backup.ok(), qPrintable(backup.error()));
            }
        }
    }

private:
    // An optional so that init() can put a new folder in place of the old one for every test.
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

// Chooses between the two roles of the program. The flag is checked before QTest sees the
// arguments, as QTest would take it for an option of its own.
static int runTestDurableJSON(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], kCrashChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        // Returns only when the writer hits an error, and its code becomes the child's exit code.
        return rewriteForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestDurableJSON test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

BREVICANTO_TEST_CUSTOM_MAIN(TestDurableJSON, runTestDurableJSON)

#include "TestDurableJSON.moc"
