/*
 * Checks how a change to a library record is kept as a small edit and later merged into whatever
 * the file holds by then. Each row of merge gives the record before, the record as changed here,
 * the file's later record and the expected outcome. The test derives the edit from the first two,
 * sends it through its JSON form and applies the parsed copy to the third. Other tests cover the
 * absence of an edit, texts that are refused as a whole, and single entries that can't be used.
 */
#include <QJsonDocument>
#include <QTest>

#include "model/LibraryChanges.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Objects written with single quotes.
QJsonObject record(const char *text)
{
    // Every single quote becomes a double one, so a text here can't contain an apostrophe. Parse
    // errors are not checked: a mistyped record turns into an empty object.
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

        // In the plain rows a member changed here is written only while the file still holds the
        // value from before. Here title is still 'a' in the file, so it becomes 'mine'.
        QTest::newRow("changed here only")
            << record("{'id':'x','title':'a','notes':'n'}") << record("{'id':'x','title':'mine','notes':'n'}")
            << record("{'id':'x','title':'a','notes':'n'}") << record("{'id':'x','title':'mine','notes':'n'}");
        QTest::newRow("different members on each side")
            << record("{'id':'x','title':'a','notes':'n'}") << record("{'id':'x','title':'mine','notes':'n'}")
            << record("{'id':'x','title':'a','notes':'theirs'}") << record("{'id':'x','title':'mine','notes':'theirs'}");
        QTest::newRow("the same member on each side: the file's change came later")
            << record("{'id':'x','title':'a'}") << record("{'id':'x','title':'mine'}")
            << record("{'id':'x','title':'theirs'}") << record("{'id':'x','title':'theirs'}");
        // Absence counts as a value: folderId was missing before and is still missing in the file,
        // so it is added. The edit says nothing of colour, which therefore stays.
        QTest::newRow("a member added here, one added there")
            << record("{'id':'x'}") << record("{'id':'x','folderId':'f'}") << record("{'id':'x','colour':'teal'}")
            << record("{'id':'x','folderId':'f','colour':'teal'}");
        // A removal is an edit as well. The file still holds the 'f' that was removed, so the
        // member goes; in the next row it holds 'g', so it stays.
        QTest::newRow("a member removed here")
            << record("{'id':'x','folderId':'f'}") << record("{'id':'x'}") << record("{'id':'x','folderId':'f'}")
            << record("{'id':'x'}");
        QTest::newRow("a member removed here, changed there since")
            << record("{'id':'x','folderId':'f'}") << record("{'id':'x'}") << record("{'id':'x','folderId':'g'}")
            << record("{'id':'x','folderId':'g'}");
        // The transcript is one value for the merge. Its segments are not matched one by one, so
        // the change from [1,2] to [1,3] replaces the whole member.
        QTest::newRow("nested values compare whole")
            << record("{'id':'x','transcript':{'segments':[1,2]}}") << record("{'id':'x','transcript':{'segments':[1,3]}}")
            << record("{'id':'x','transcript':{'segments':[1,2]}}")
            << record("{'id':'x','transcript':{'segments':[1,3]}}");
        // A speaker renamed here changes the transcript's lines and the
        // speakers; the other version rewrote the transcript meanwhile.
        QTest::newRow("a transcript and its speakers stand together: changed there")
            << record("{'id':'x','transcript':['Speaker 1: hi'],'speakerProfiles':['Speaker 1']}")
            << record("{'id':'x','transcript':['Dana: hi'],'speakerProfiles':['Dana']}")
            << record("{'id':'x','transcript':['Speaker 1: hi, again'],'speakerProfiles':['Speaker 1']}")
            << record("{'id':'x','transcript':['Speaker 1: hi, again'],'speakerProfiles':['Speaker 1']}");
        // By itself speakerProfiles could be merged, as the file still holds the old value. The
        // changed diarizationStatus belongs to the same group and holds the whole group back, so
        // 'Dana' is dropped.
        QTest::newRow("a transcript and its speakers stand together: the status changed there")
            << record("{'id':'x','diarizationStatus':'pending','speakerProfiles':['Speaker 1']}")
            << record("{'id':'x','diarizationStatus':'pending','speakerProfiles':['Dana']}")
            << record("{'id':'x','diarizationStatus':'done','speakerProfiles':['Speaker 1']}")
            << record("{'id':'x','diarizationStatus':'done','speakerProfiles':['Speaker 1']}");
        // The title lies outside the group, so its change in the file does not hold back the
        // transcript and speakers changed here.
        QTest::newRow("a transcript and its speakers stand together: unchanged there")
            << record("{'id':'x','title':'a','transcript':['Speaker 1: hi'],'speakerProfiles':['Speaker 1']}")
            << record("{'id':'x','title':'a','transcript':['Dana: hi'],'speakerProfiles':['Dana']}")
            << record("{'id':'x','title':'theirs','transcript':['Speaker 1: hi'],'speakerProfiles':['Speaker 1']}")
            << record("{'id':'x','title':'theirs','transcript':['Dana: hi'],'speakerProfiles':['Dana']}");
        // The range 0 to 3 counts lines of the three-line notes written here. Put beside the
        // file's one-line notes it would mark lines that don't exist, so both members are dropped
        // together.
        QTest::newRow("notes and their AI lines stand together: the notes changed there")
            << record("{'id':'x','notes':'n','notesAIRanges':[]}")
            << record("{'id':'x','notes':'a\\nb\\nc','notesAIRanges':[{'startLine':0,'endLine':3}]}")
            << record("{'id':'x','notes':'theirs','notesAIRanges':[]}")
            << record("{'id':'x','notes':'theirs','notesAIRanges':[]}");
        // Bad bytes in the file since, read as U+FFFD, are no change of the
        // other version's.
        QTest::newRow("damaged there, changed here")
            << record("{'id':'x','title':'Weekly'}") << record("{'id':'x','title':'Daily'}")
            << record("{'id':'x','title':'We\uFFFDkly'}") << record("{'id':'x','title':'Daily'}");
        // Gaining a member counts as a change to the group. The transcript itself is unchanged in
        // the file, but 'hello' is still dropped, since the new speakers belong to the 'hi' text.
        QTest::newRow("speakers identified there, none before")
            << record("{'id':'x','transcript':['hi']}") << record("{'id':'x','transcript':['hello']}")
            << record("{'id':'x','transcript':['hi'],'speakerProfiles':['Dana']}")
            << record("{'id':'x','transcript':['hi'],'speakerProfiles':['Dana']}");
    }

    void merge()
    {
        QFETCH(QJsonObject, before);
        QFETCH(QJsonObject, mine);
        QFETCH(QJsonObject, fileNow);
        QFETCH(QJsonObject, merged);
        const std::optional<LibraryChanges::Change> edit = LibraryChanges::edit(u"x"_s, before, mine);
        QVERIFY(edit);
        // The edit holds what it changed, not the whole record.
        for (const QString &member : edit->record.keys())
            QVERIFY2(LibraryChanges::members(*edit).contains(member), qPrintable(member));
        // The id says which record is meant and is no change, so it must not be listed as one.
        QVERIFY(!LibraryChanges::members(*edit).contains(u"id"_s));
        // Applied to the record it was made from, the edit must give the changed record exactly,
        // removed members included.
        QCOMPARE(LibraryChanges::applied(*edit, before), mine);
        // As the file beside holds it.
        const QByteArray text = QJsonDocument(LibraryChanges::toJson({*edit}, u"meetings.json"_s)).toJson();
        // The name given here must be the one toJson was given; whatIsNoFileOfChanges has a row
        // where the two differ.
        const std::optional<LibraryChanges::Parsed> read = LibraryChanges::fromJson(text, u"meetings.json"_s);
        QVERIFY(read);
        QCOMPARE(read->changes, QList<LibraryChanges::Change>{*edit});
        // Uses the parsed copy and not the edit in memory, so anything lost on the way through
        // JSON would spoil the merge.
        QCOMPARE(LibraryChanges::applied(read->changes.first(), fileNow), merged);
    }

    void aRecordAsItWasIsNoEdit()
    {
        QVERIFY(!LibraryChanges::edit(u"x"_s, record("{'id':'x','title':'a'}"), record("{'id':'x','title':'a'}")));
    }

    void whatIsNoFileOfChanges_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Valid JSON, but the top level is an array where an object with "changes" is needed.
        QTest::newRow("the whole list an older version kept") << "[{\"id\": \"x\"}]"_ba;
        QTest::newRow("cut short") << "{\"changes\": [{\"id\": \"x\", \"rec"_ba;
        QTest::newRow("an object without changes") << "{\"schemaVersion\": 2}"_ba;
        QTest::newRow("nothing") << QByteArray();
        // Well formed in every way except that it names folders.json while meetings.json is asked
        // for.
        QTest::newRow("the changes to another file")
            << R"({"changesTo": "folders.json", "changes": [{"id": "x", "deleted": true}]})"_ba;
    }

    void whatIsNoFileOfChanges()
    {
        QFETCH(QByteArray, bytes);
        // The answer is an empty optional for the text as a whole, unlike the test below, where
        // bad entries don't spoil the good ones.
        QVERIFY(!LibraryChanges::fromJson(bytes, u"meetings.json"_s));
    }

    void entriesThatSayNothingAreSetApart()
    {
        // Of the five entries, "a" is a deletion and "d" a new record. The others fail for
        // different reasons: one has no id, one has a number as its record, and one lists a change
        // with an old value but no member. Leaving out "changesTo" is accepted.
        const std::optional<LibraryChanges::Parsed> read = LibraryChanges::fromJson(
            R"({"changes": [{"id": "a", "deleted": true}, {"record": {}}, {"id": "b", "record": 5},
                            {"id": "c", "record": {"id": "c"}, "changed": [{"was": 1}]}, {"id": "d", "record": {"id": "d"}}]})"_ba,
            u"meetings.json"_s);
        QVERIFY(read);
        // The usable entries keep their order. A record without a "changed" list reads as an added
        // one.
        QCOMPARE(read->changes, (QList<LibraryChanges::Change>{LibraryChanges::deletion(u"a"_s),
                                                              LibraryChanges::added(record("{'id':'d'}"))}));
        // 5 entries less the 2 usable ones: the rest are handed back to the caller and not
        // silently dropped.
        QCOMPARE(read->unreadable.size(), 3);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestLibraryChanges)
#include "TestLibraryChanges.moc"
