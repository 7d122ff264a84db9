#include <QJsonDocument>
#include <QTest>

#include "model/LibraryChanges.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Objects written with single quotes.
QJsonObject record(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
}

} // namespace

class TestLibraryChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A record as the file held it, as this version changed it, and as the
    // file holds it at the next launch: what the merge gives.
    void merge_data()
    {
        QTest::addColumn<QJsonObject>("before");
        QTest::addColumn<QJsonObject>("mine");
        QTest::addColumn<QJsonObject>("fileNow");
        QTest::addColumn<QJsonObject>("merged");

        QTest::newRow("changed here only")
            << record("{'id':'x','title':'a','notes':'n'}") << record("{'id':'x','title':'mine','notes':'n'}")
            << record("{'id':'x','title':'a','notes':'n'}") << record("{'id':'x','title':'mine','notes':'n'}");
        QTest::newRow("different members on each side")
            << record("{'id':'x','title':'a','notes':'n'}") << record("{'id':'x','title':'mine','notes':'n'}")
            << record("{'id':'x','title':'a','notes':'theirs'}") << record("{'id':'x','title':'mine','notes':'theirs'}");
        QTest::newRow("the same member on each side: the file's change came later")
            << record("{'id':'x','title':'a'}") << record("{'id':'x','title':'mine'}")
            << record("{'id':'x','title':'theirs'}") << record("{'id':'x','title':'theirs'}");
        QTest::newRow("a member added here, one added there")
            << record("{'id':'x'}") << record("{'id':'x','folderId':'f'}") << record("{'id':'x','colour':'teal'}")
            << record("{'id':'x','folderId':'f','colour':'teal'}");
        QTest::newRow("a member removed here")
            << record("{'id':'x','folderId':'f'}") << record("{'id':'x'}") << record("{'id':'x','folderId':'f'}")
            << record("{'id':'x'}");
        QTest::newRow("a member removed here, changed there since")
            << record("{'id':'x','folderId':'f'}") << record("{'id':'x'}") << record("{'id':'x','folderId':'g'}")
            << record("{'id':'x','folderId':'g'}");
        QTest::newRow("nested values compare whole")
            << record("{'id':'x','transcript':{'segments':[1,2]}}") << record("{'id':'x','transcript':{'segments':[1,3]}}")
            << record("{'id':'x','transcript':{'segments':[1,2]}}")
            << record("{'id':'x','transcript':{'segments':[1,3]}}");
    }

    void merge()
    {
        QFETCH(QJsonObject, before);
        QFETCH(QJsonObject, mine);
        QFETCH(QJsonObject, fileNow);
        QFETCH(QJsonObject, merged);
        const std::optional<LibraryChanges::Change> edit = LibraryChanges::edit(before, mine);
        QVERIFY(edit);
        QCOMPARE(LibraryChanges::fileRecord(*edit), before);
        // As the file beside holds it.
        const QByteArray text = QJsonDocument(LibraryChanges::toJson({*edit}, u"meetings.json"_s)).toJson();
        const std::optional<LibraryChanges::Parsed> read = LibraryChanges::fromJson(text);
        QVERIFY(read);
        QCOMPARE(read->changes, QList<LibraryChanges::Change>{*edit});
        QCOMPARE(LibraryChanges::applied(read->changes.first(), fileNow), merged);
    }

    void aRecordAsItWasIsNoEdit()
    {
        QVERIFY(!LibraryChanges::edit(record("{'id':'x','title':'a'}"), record("{'id':'x','title':'a'}")));
    }

    void whatIsNoFileOfChanges_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("the whole list an older version kept") << "[{\"id\": \"x\"}]"_ba;
        QTest::newRow("cut short") << "{\"changes\": [{\"id\": \"x\", \"rec"_ba;
        QTest::newRow("an object without changes") << "{\"schemaVersion\": 2}"_ba;
        QTest::newRow("nothing") << QByteArray();
    }

    void whatIsNoFileOfChanges()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!LibraryChanges::fromJson(bytes));
    }

    void entriesThatSayNothingAreSetApart()
    {
        const std::optional<LibraryChanges::Parsed> read = LibraryChanges::fromJson(
            R"({"changes": [{"id": "a", "deleted": true}, {"record": {}}, {"id": "b", "record": 5},
                            {"id": "c", "record": {"id": "c"}, "changed": [{"was": 1}]}, {"id": "d", "record": {"id": "d"}}]})"_ba);
        QVERIFY(read);
        QCOMPARE(read->changes, (QList<LibraryChanges::Change>{LibraryChanges::deletion(u"a"_s),
                                                              LibraryChanges::added(record("{'id':'d'}"))}));
        QCOMPARE(read->unreadable.size(), 3);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestLibraryChanges)
#include "TestLibraryChanges.moc"
