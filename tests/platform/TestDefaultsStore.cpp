#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/DefaultsStore.h"
#include "support/TestMain.h"

#include <limits>
#include <sys/stat.h>

class TestDefaultsStore : public QObject {
    Q_OBJECT

    // The owner, group and other bits (QFileInfo repeats the owner's as "user").
    static constexpr int kOwnerGroupOther = 0x7077;

    QString pathIn(const QTemporaryDir &dir) const { return dir.filePath(QStringLiteral("sub/defaults.json")); }

private Q_SLOTS:
    void valuesSurviveAReopenWithTheirTypes()
    {
        QTemporaryDir dir;
        const QDateTime when = QDateTime(QDate(2025, 3, 5), QTime(9, 30, 15, 250), Qt::UTC);
        {
            DefaultsStore store(pathIn(dir));
            QVERIFY(store.setBool(QStringLiteral("b"), false));
            QVERIFY(store.setInt(QStringLiteral("i"), std::numeric_limits<qint64>::max()));
            QVERIFY(store.setDouble(QStringLiteral("d"), 0.1));
            QVERIFY(store.setString(QStringLiteral("s"), QStringLiteral("Grüße \"x\"")));
            QVERIFY(store.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QString()}));
            QVERIFY(store.setDate(QStringLiteral("t"), when));
        }
        DefaultsStore reopened(pathIn(dir));
        QCOMPARE(reopened.boolValue(QStringLiteral("b")), std::optional<bool>(false));
        QCOMPARE(reopened.int64Value(QStringLiteral("i")), std::optional<qint64>(std::numeric_limits<qint64>::max()));
        QCOMPARE(reopened.doubleValue(QStringLiteral("d")), std::optional<double>(0.1));
        QCOMPARE(reopened.stringValue(QStringLiteral("s")), std::optional<QString>(QStringLiteral("Grüße \"x\"")));
        QCOMPARE(reopened.stringListValue(QStringLiteral("l")), std::optional<QStringList>({QStringLiteral("a"), QString()}));
        QCOMPARE(reopened.dateValue(QStringLiteral("t")), std::optional<QDateTime>(when));
        QCOMPARE(reopened.keys().size(), 6);
    }

    void aValueOfAnotherTypeReadsAsAbsent()
    {
        QTemporaryDir dir;
        DefaultsStore store(pathIn(dir));
        store.setString(QStringLiteral("flag"), QStringLiteral("false"));
        store.setInt(QStringLiteral("count"), 1);
        store.setDouble(QStringLiteral("ratio"), 2.0);
        store.setBool(QStringLiteral("on"), true);

        QCOMPARE(store.boolValue(QStringLiteral("flag")), std::nullopt);
        QCOMPARE(store.boolValue(QStringLiteral("count")), std::nullopt);
        QCOMPARE(store.doubleValue(QStringLiteral("count")), std::nullopt);
        QCOMPARE(store.intValue(QStringLiteral("ratio")), std::nullopt);
        QCOMPARE(store.stringValue(QStringLiteral("on")), std::nullopt);
        QCOMPARE(store.dateValue(QStringLiteral("flag")), std::nullopt);
        QCOMPARE(store.stringListValue(QStringLiteral("flag")), std::nullopt);
        QCOMPARE(store.boolValue(QStringLiteral("missing")), std::nullopt);
        QVERIFY(store.contains(QStringLiteral("flag")));
        QCOMPARE(store.typeOf(QStringLiteral("flag")), std::optional(DefaultsStore::Type::String));
    }

    void intOutsideIntRangeIsOnlyAnInt64()
    {
        QTemporaryDir dir;
        DefaultsStore store(pathIn(dir));
        store.setInt(QStringLiteral("big"), qint64(1) << 40);
        QCOMPARE(store.intValue(QStringLiteral("big")), std::nullopt);
        QCOMPARE(store.int64Value(QStringLiteral("big")), std::optional<qint64>(qint64(1) << 40));
    }

    void removeAndInvalidDateDeleteTheKeyOnDisk()
    {
        QTemporaryDir dir;
        {
            DefaultsStore store(pathIn(dir));
            store.setBool(QStringLiteral("a"), true);
            store.setDate(QStringLiteral("t"), QDateTime::currentDateTimeUtc());
            QVERIFY(store.remove(QStringLiteral("a")));
            QVERIFY(store.setDate(QStringLiteral("t"), QDateTime()));
            QVERIFY(store.remove(QStringLiteral("never-there")));
        }
        DefaultsStore reopened(pathIn(dir));
        QVERIFY(reopened.keys().isEmpty());
    }

    void unreadableEntriesAreHiddenAndKept_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("string tagged bool") << QByteArray(R"({"k":{"type":"bool","value":"true"}})");
        QTest::newRow("fraction tagged int") << QByteArray(R"({"k":{"type":"int","value":1.5}})");
        QTest::newRow("unknown tag") << QByteArray(R"({"k":{"type":"blob","value":"x"}})");
        QTest::newRow("bare value") << QByteArray(R"({"k":true})");
        QTest::newRow("bad date") << QByteArray(R"({"k":{"type":"date","value":"yesterday"}})");
        QTest::newRow("list with number") << QByteArray(R"({"k":{"type":"stringList","value":["a",1]}})");
    }

    void unreadableEntriesAreHiddenAndKept()
    {
        QFETCH(QByteArray, json);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("d.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"good":{"type":"int","value":7},)" + json.mid(1));
        file.close();

        DefaultsStore store(file.fileName());
        QVERIFY(!store.contains(QStringLiteral("k")));
        QCOMPARE(store.intValue(QStringLiteral("good")), std::optional<int>(7));

        // Hidden, not lost: a newer version may know it. Writes keep it as it
        // was until the key itself is set or removed.
        const auto stored = [&] {
            QFile f(file.fileName());
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        };
        const QJsonValue original = QJsonDocument::fromJson(json).object().value(QStringLiteral("k"));
        QVERIFY(store.setBool(QStringLiteral("other"), true));
        QCOMPARE(stored().value(QStringLiteral("k")), original);
        QVERIFY(store.remove(QStringLiteral("k")));
        QVERIFY(!stored().contains(QStringLiteral("k")));
        QCOMPARE(stored().size(), 2);
    }

    void aDamagedFileIsKeptAsideBeforeBeingReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"half\": {\"type\"");
        file.close();

        DefaultsStore store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(store.setBool(QStringLiteral("x"), true));

        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("d.json.corrupt-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"half\": {\"type\""));
        QCOMPARE(DefaultsStore(path).boolValue(QStringLiteral("x")), std::optional<bool>(true));
    }

    void aFailedWriteIsReportedAndTheValueKeptInMemory()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("notadir")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        DefaultsStore store(dir.filePath(QStringLiteral("notadir/defaults.json")));
        QVERIFY(!store.setString(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(!store.lastError().isEmpty());
        QCOMPARE(store.stringValue(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
        QVERIFY(!store.setDouble(QStringLiteral("nan"), std::nan("")));
    }

    // Subscription addresses with their tokens live here: whatever the umask,
    // and whatever rights an older version left, only the owner can read it.
    void theFileAndItsFolderAreTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("existedWide");
        QTest::newRow("new") << false;
        QTest::newRow("left readable by an older version") << true;
    }

    void theFileAndItsFolderAreTheOwnersAlone()
    {
        QFETCH(bool, existedWide);
        QTemporaryDir dir;
        const QString path = pathIn(dir);
        const auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (existedWide) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(), wide | QFileDevice::ExeOwner
                                              | QFileDevice::ExeGroup | QFileDevice::ExeOther));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{}");
            file.close();
            QVERIFY(QFile::setPermissions(path, wide));
        }
        const mode_t previous = ::umask(022);
        const bool saved = DefaultsStore(path).setString(QStringLiteral("calendar"), QStringLiteral("https://u:p@h/c.ics"));
        ::umask(previous);
        QVERIFY(saved);
        QCOMPARE(QFileInfo(path).permissions() & kOwnerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & kOwnerGroupOther,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void sharedStoreLivesInTheConfigHome()
    {
        QVERIFY(DefaultsStore::defaultFilePath().endsWith(QStringLiteral("/Brevicanto/defaults.json")));
        QCOMPARE(&DefaultsStore::shared(), &DefaultsStore::shared());
        QCOMPARE(DefaultsStore::shared().filePath(), DefaultsStore::defaultFilePath());
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestDefaultsStore)
#include "TestDefaultsStore.moc"
