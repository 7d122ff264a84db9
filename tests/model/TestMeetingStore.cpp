/*
 * Checks where the meeting library lives on disk and how it moves from its former folder,
 * Pellorine, to Brevicanto. init() gives each test and data row a fresh temporary home, points
 * XDG_DATA_HOME at its share folder and opens a defaults store beside it; this has to happen
 * before MeetingStore is asked for a path. The tests then lay out files or take permissions away,
 * call the static MeetingStore functions, and look at the folders, the log and the migration
 * marker in the defaults store.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "support/SampleMeetings.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "support/WithoutFileOverride.h"
#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "platform/DefaultsStore.h"

using namespace Qt::StringLiterals;

namespace {

// Creates the parent folders and replaces the file's content. A failed QVERIFY returns from this
// helper alone: the test is marked as failed, but the calling function runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestMeetingStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_home.emplace(Unprivileged::temporaryDirTemplate()).isValid());
        m_support = m_home->filePath(u"share"_s);
        QVERIFY(QDir().mkpath(m_support));
        // The base folder follows this variable, which is why the tests can expect it at m_support
        // + "/Brevicanto".
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_support));
        m_defaults.emplace(m_home->filePath(u"config/defaults.json"_s));
    }

    void cleanup()
    {
        // The store's file path lies inside the temporary folder, so the store goes first and the
        // folder, with its content, after it.
        m_defaults.reset();
        m_home.reset();
    }

    void baseDirectoryIsMadeOnEveryCall()
    {
        const QString expected = m_support + u"/Brevicanto"_s;
        QCOMPARE(MeetingStore::baseDirectory(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // One hex digit each for owner, user, group and other. The user digit stays out of the
        // mask because Qt fills it with the rights of the current user, which would add bits the
        // comparison does not expect.
        const QFileDevice::Permissions ownerGroupOther(0x7077);
        QCOMPARE(QFile::permissions(expected) & ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // With the folder gone again, filePath() has to bring it back by itself; remembering that
        // it was made once would fail here.
        QVERIFY(QDir(expected).removeRecursively());
        QCOMPARE(MeetingStore::filePath(MeetingStore::kMeetingsFileName), expected + u"/meetings.json"_s);
        QVERIFY(QFileInfo(expected).isDir());

        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY2(recordings.ok(), qPrintable(recordings.error()));
        QCOMPARE(*recordings, expected + u"/recordings"_s);
        QVERIFY(QFileInfo(*recordings).isDir());

        // A library folder left readable by others (an older version, a copy) is tightened.
        for (const QString &folder : {expected, *recordings})
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7055)));
        // One call has to tighten both folders, from mode 755 down to 700.
        QVERIFY(MeetingStore::recordingsDirectory().ok());
        for (const QString &folder : {expected, *recordings})
            QCOMPARE(QFile::permissions(folder) & ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Nothing falls back to a shared temporary folder, and the log and the
    // recordings folder's error say what stopped the folder.
    void uncreatableBaseDirectoryFailsVisibly_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("why");
        QTest::newRow("data folder is a plain file") << u"file"_s << u"Not a directory"_s;
        QTest::newRow("data folder read-only") << u"read-only"_s << u"Permission denied"_s;
    }

    void uncreatableBaseDirectoryFailsVisibly()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, why);
        QString support = m_support;
        std::optional<WithoutFileOverride> asAnyUser;
        // Creating a folder below a plain file fails for root as well, while a read-only folder
        // stops only a process bound by permission bits. So the second case alone fills asAnyUser,
        // which stays in place until the test returns.
        if (breakage == u"file"_s) {
            support = m_home->filePath(u"not-a-folder"_s);
            writeFile(support, "x");
            qputenv("XDG_DATA_HOME", QFile::encodeName(support));
        } else {
            QVERIFY(QFile::setPermissions(m_support, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QVERIFY(asAnyUser.emplace().ok());
        }
        const QString base = support + u"/Brevicanto"_s;
        const QRegularExpression logged(u"^Could not create "_s + QRegularExpression::escape(base + u": "_s + why) + u"$"_s);
        // ignoreMessage covers a single message and fails the test if it does not come, so it is
        // repeated before the later steps that log the warning again.
        QTest::ignoreMessage(QtWarningMsg, logged);
        // The path is returned even though the folder could not be made; the failure shows in the
        // log and, below, in the recordings Result.
        QCOMPARE(MeetingStore::baseDirectory(), base);
        QTest::ignoreMessage(QtWarningMsg, logged);
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(!recordings.ok());
        QCOMPARE(recordings.error(), u"Could not create the recordings folder %1/recordings: %2"_s.arg(base, why));
        QTest::ignoreMessage(QtWarningMsg, logged);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Write failed for folders.json"_s));
        QVERIFY(!DurableJSON::save(MeetingFolder::defaults(), MeetingStore::filePath(MeetingStore::kFoldersFileName)));
        // Owner rights return before cleanup() deletes the tree. In the plain-file case they were
        // not taken away, and this changes nothing.
        QFile::setPermissions(m_support, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void migratesFormerLibraryOnce()
    {
        const QString former = m_support + u"/Pellorine"_s;
        QList<Meeting> meetings = SampleMeetings::library(2, 2);
        // The name holds a space, which a file URL can write as %20, so the rewritten address must
        // still decode to the real name.
        meetings[0].micAudioURL = QUrl::fromLocalFile(former + u"/recordings/a b.m4a"_s);
        meetings[0].systemAudioURL = QUrl::fromLocalFile(former + u"/recordings/a b-system.m4a"_s);
        // This recording lies outside the former folder, so the migration has to leave its address
        // as it is.
        meetings[1].micAudioURL = QUrl::fromLocalFile(u"/elsewhere/c.m4a"_s);
        QVERIFY(QDir().mkpath(former + u"/recordings"_s));
        QVERIFY(DurableJSON::save(meetings, former + u"/meetings.json"_s));
        QVERIFY(DurableJSON::save(MeetingFolder::defaults(), former + u"/folders.json"_s));
        writeFile(former + u"/recordings/a b.m4a"_s, "mic");
        writeFile(former + u"/recordings/a b-system.m4a"_s, "system");

        QTest::ignoreMessage(QtInfoMsg, "Migrated Application Support folder: Pellorine -> Brevicanto");
        MeetingStore::migrateApplicationSupportFolder(*m_defaults, m_support);

        const QString current = m_support + u"/Brevicanto"_s;
        QVERIFY(!QFileInfo::exists(former));
        QCOMPARE(m_defaults->boolValue(QString::fromLatin1(MeetingStore::kMigrationMarkerKey)), std::optional(true));
        // QDir::Files leaves the recordings folder out of the list. A .bak is expected beside
        // meetings.json alone, the file whose audio addresses change with the move.
        QCOMPARE(QDir(current).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"folders.json"_s, u"meetings.json"_s, u"meetings.json.bak"_s}));
        const std::optional<QList<Meeting>> moved = DurableJSON::loadFile<Meeting>(current + u"/meetings.json"_s);
        QVERIFY(moved && moved->size() == 2);
        QCOMPARE(moved->at(0).micAudioURL->toLocalFile(), current + u"/recordings/a b.m4a"_s);
        QVERIFY(QFileInfo::exists(moved->at(0).systemAudioURL->toLocalFile()));
        QCOMPARE(moved->at(1).micAudioURL, meetings[1].micAudioURL);
        QCOMPARE(moved->at(1).transcript, meetings[1].transcript);

        // Later launches look at nothing, even at a new former folder.
        QVERIFY(QDir().mkpath(former));
        MeetingStore::migrateApplicationSupportFolder(*m_defaults, m_support);
        QVERIFY(QFileInfo::exists(former));
        QVERIFY(QFileInfo::exists(current + u"/meetings.json"_s));
    }

    // With no former folder there is nothing to move, and with both folders present the current
    // one wins. The marker has to be set in all three rows, so that later launches skip the
    // search.
    void migrationWithoutAMove_data()
    {
        QTest::addColumn<bool>("former");
        QTest::addColumn<bool>("current");
        QTest::newRow("fresh machine") << false << false;
        QTest::newRow("both folders") << true << true;
        QTest::newRow("only the new folder") << false << true;
    }

    void migrationWithoutAMove()
    {
        QFETCH(bool, former);
        QFETCH(bool, current);
        if (former)
            writeFile(m_support + u"/Pellorine/meetings.json"_s, "[]");
        // The content differs from the former file's "[]", so reading "[1]" back shows that the
        // former library did not replace the current one.
        if (current)
            writeFile(m_support + u"/Brevicanto/meetings.json"_s, "[1]");

        MeetingStore::migrateApplicationSupportFolder(*m_defaults, m_support);

        QCOMPARE(m_defaults->boolValue(QString::fromLatin1(MeetingStore::kMigrationMarkerKey)), std::optional(true));
        QCOMPARE(QFileInfo::exists(m_support + u"/Pellorine/meetings.json"_s), former);
        // On a fresh machine the migration must not leave an empty Brevicanto folder behind.
        QCOMPARE(QFileInfo::exists(m_support + u"/Brevicanto"_s), current);
        if (current) {
            QFile f(m_support + u"/Brevicanto/meetings.json"_s);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), "[1]"_ba);
        }
    }

    void failedMoveRunsAgainNextLaunch()
    {
        writeFile(m_support + u"/Pellorine/meetings.json"_s, "[]");
        {
            Unprivileged nobody(m_home->path());
            QVERIFY(nobody.ok());
            // Renaming an entry needs write permission on the folder that holds it. Without it the
            // move fails, while the content of Pellorine stays readable.
            QVERIFY(QFile::setPermissions(m_support, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Migration failed: "_s));
            MeetingStore::migrateApplicationSupportFolder(*m_defaults, m_support);
            QVERIFY(QFile::setPermissions(m_support, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        // The marker must stay unset after a failure, because it is what stops later launches from
        // trying.
        QVERIFY(!m_defaults->contains(QString::fromLatin1(MeetingStore::kMigrationMarkerKey)));
        QVERIFY(QFileInfo::exists(m_support + u"/Pellorine/meetings.json"_s));

        // Meanwhile the program made its new base directory: the next launch
        // finishes without moving, and the former folder stays behind.
        MeetingStore::baseDirectory();
        MeetingStore::migrateApplicationSupportFolder(*m_defaults, m_support);
        QCOMPARE(m_defaults->boolValue(QString::fromLatin1(MeetingStore::kMigrationMarkerKey)), std::optional(true));
        QVERIFY(QFileInfo::exists(m_support + u"/Pellorine/meetings.json"_s));
    }

    void audioFoundByNameInRecordings()
    {
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        writeFile(*recordings + u"/m1.m4a"_s, "mic");
        // The folder in this address does not exist; only the file name m1.m4a leads to the copy
        // in the current recordings folder.
        const QUrl stale = QUrl::fromLocalFile(u"/gone/Pellorine/recordings/m1.m4a"_s);
        QCOMPARE(MeetingStore::locateAudio(stale), QUrl::fromLocalFile(*recordings + u"/m1.m4a"_s));
        // With no file of that name to be found, the address comes back unchanged rather than
        // empty.
        const QUrl missing = QUrl::fromLocalFile(u"/gone/x.m4a"_s);
        QCOMPARE(MeetingStore::locateAudio(missing), missing);
    }

private:
    // Optionals, so that init() can build new objects for each test. m_home is declared before
    // m_defaults and is therefore destroyed after it, the same order as in cleanup().
    std::optional<QTemporaryDir> m_home;
    std::optional<DefaultsStore> m_defaults;
    QString m_support;
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingStore)
#include "TestMeetingStore.moc"
