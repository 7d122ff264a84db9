/*
 * Holds the fast JsonFieldParser to the results of Qt's JSON parser. For whole records, the same
 * bytes go through both parsers into the same fromJson readers, and the outcome, the value or the
 * error text must agree. For lists of objects, the tests collect what the callbacks of
 * readObjects() and objectTexts() receive and compare it with Qt's document. Input the fast parser
 * refuses is listed with a handwritten verdict, since Qt accepts part of it. Test JSON is mostly
 * written with single quotes, which are turned into double quotes before parsing.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "model/Meeting.h"
#include "model/SpeakerProfile.h"
#include "platform/JsonFieldParser.h"
#include "support/TestMain.h"

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// A meeting with its required keys and `extra` members.
QByteArray meetingRecord(const QByteArray &extra)
{
    // The extra members come after the required ones, so a key given again there overrides the
    // first: with "'title':3" the record has two titles, and the number is the one that counts.
    QByteArray json = "{'id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B','title':'T','startedAt':'2024-05-01T09:30:00Z'";
    if (!extra.isEmpty())
        json += ',' + extra;
    // The quotes are replaced throughout, extra members included, so an apostrophe cannot be part
    // of a test value. A backslash before one yields an escaped double quote.
    return json.replace('\'', '"') + '}';
}

// A transcript with one segment that already has its id and text; the caller supplies the
// remaining members, or leaves one out to provoke a failure.
QByteArray segments(const QByteArray &segment)
{
    return "'transcript':{'segments':[{'id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B','text':'x'," + segment + "}]}";
}

// What Qt's parser and the record readers make of the bytes.
template <typename T>
Result<T> readThroughQt(const QByteArray &bytes)
{
    // Input that Qt cannot parse becomes a failure of its own, apart from those the record readers
    // report. The record is expected as the first element of a list.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return Failure{u"no JSON"_s};
    return T::fromJson(doc.array().at(0));
}

} // namespace

// Records read from the fast parser's values: every rule of the readers
// holds as it does for Qt's values, with the same first failure.
class TestParsedRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void meetingsReadAlike_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("readable");

        // These rows name no outcome; it is worked out below from Qt's reading. Several sit just
        // past a limit: 2147483648 is one more than the largest int, and 12345678901234567890 is
        // above the qint64 maximum of 9223372036854775807. The row "first failure wins" has three
        // wrong members, so the error text shows which one was checked first.
        const QList<std::pair<const char *, QByteArray>> rows{
            {"bare", ""},
            {"id lower case", "'id':'6f1e0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a6b'"},
            {"id in braces", "'id':'{6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B}'"},
            {"id too short", "'id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6'"},
            {"id not hex", "'id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6G'"},
            {"id dash moved", "'id':'6F1E0C2A9-B3D-4E5F-8A7B-1C2D3E4F5A6B'"},
            {"nil id", "'id':'00000000-0000-0000-0000-000000000000'"},
            {"id a number", "'id':7"},
            {"title null", "'title':null"},
            {"title a number", "'title':3"},
            {"title escaped", "'title':'caf\\u00e9 \\ud83d\\ude00 \\\" \\\\ \\n'"},
            {"title repeated", "'title':'again'"},
            {"date with fraction", "'endedAt':'2024-05-01T10:30:00.5Z'"},
            {"date without zone", "'endedAt':'2024-05-01T10:30:00'"},
            {"speakerCount whole", "'speakerCount':3"},
            {"speakerCount written with a fraction", "'speakerCount':3.0"},
            {"speakerCount with exponent", "'speakerCount':3e2"},
            {"speakerCount fractional", "'speakerCount':3.5"},
            {"speakerCount beyond int", "'speakerCount':2147483648"},
            {"speakerCount beyond qint64", "'speakerCount':12345678901234567890"},
            {"speakerCount negative zero", "'speakerCount':-0"},
            {"speakerCount text", "'speakerCount':'3'"},
            {"speakerCount true", "'speakerCount':true"},
            {"isPinned text", "'isPinned':'true'"},
            {"isPinned null", "'isPinned':null"},
            {"enum known", "'transcriptionStatus':'done'"},
            {"enum unknown", "'transcriptionStatus':'finished'"},
            {"tags", "'tags':['a','b']"},
            {"tags holding a number", "'tags':['a',1]"},
            {"tags an object", "'tags':{}"},
            {"attendees as names", "'attendees':['Ann','Bo']"},
            {"attendees mixed", "'attendees':['Ann',{'name':'Bo'}]"},
            {"attendees a number", "'attendees':5"},
            {"segment times", segments("'startTime':1.25,'endTime':2")},
            {"segment time huge", segments("'startTime':1.7976931348623157e308,'endTime':-5e-324")},
            {"segment time text", segments("'startTime':'1','endTime':2")},
            {"segment time missing", segments("'endTime':2")},
            {"segments not a list", "'transcript':{'segments':{}}"},
            {"insights wrong kind", "'insights':[]"},
            {"first failure wins", "'title':3,'speakerCount':3.5,'tags':{}"},
            {"unknown keys", "'later':{'deep':[1,2,{'x':null}]},'n':1e300"},
        };
        for (const auto &[name, extra] : rows) {
            const QByteArray record = '[' + meetingRecord(extra) + ']';
            // Qt's result is stored as the expectation, so a new row needs no verdict of its own.
            QTest::newRow(name) << record << readThroughQt<Meeting>(record).ok();
        }
        // More members than a record's reader indexes at once, a repeated key among them.
        QByteArray many = "'title':'first'";
        // Together with the three required keys, the first title, these 70 and the late title, the
        // record has 75 members. The title occurs three times, and the value that counts stands at
        // the very end, behind all the filler.
        for (int i = 0; i < 70; ++i)
            many += ",'k" + QByteArray::number(i) + "':" + QByteArray::number(i);
        many += ",'title':'late'";
        const QByteArray manyRecord = '[' + meetingRecord(many) + ']';
        QTest::newRow("many members") << manyRecord << readThroughQt<Meeting>(manyRecord).ok();
        // The table covers both outcomes.
        QVERIFY(!readThroughQt<Meeting>('[' + meetingRecord("'title':3") + ']').ok());
        QVERIFY(readThroughQt<Meeting>('[' + meetingRecord("'speakerCount':3.0") + ']').ok());
    }

    void meetingsReadAlike()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, readable);
        JsonFieldParser parser;
        const std::optional<JsonField> root = parser.parse(record);
        QVERIFY(root && root->isArray());
        const Result<Meeting> parsed = Meeting::fromJson(root->elements().at(0));
        const Result<Meeting> qt = readThroughQt<Meeting>(record);
        // The fast path is measured against the stored outcome first. After that either the values
        // or the error texts must match, so a record refused for a different reason fails as well.
        QCOMPARE(parsed.ok(), readable);
        if (readable)
            QCOMPARE(parsed.value(), qt.value());
        else
            QCOMPARE(parsed.error(), qt.error());
    }

    void speakerProfilesReadAlike_data()
    {
        QTest::addColumn<QByteArray>("record");
        // Left open after the embedding key: each row below adds a value and the closing brace. Of
        // these, 1e39 is valid JSON but exceeds the largest float, about 3.4e38.
        const QByteArray profile = "{'id':'P','name':'Ann','createdAt':'2024-05-01T09:30:00Z','updatedAt':"
                                   "'2024-05-01T09:30:00Z','meetingCount':2,'isLocalUser':false,'embedding':";
        for (const QByteArray &embedding : {"[0.25,-1,3e-3]"_ba, "[]"_ba, "[1e39]"_ba, "['1']"_ba, "{}"_ba})
            QTest::newRow(embedding.constData()) << ('[' + QByteArray(profile + embedding + '}').replace('\'', '"') + ']');
    }

    void speakerProfilesReadAlike()
    {
        QFETCH(QByteArray, record);
        JsonFieldParser parser;
        const std::optional<JsonField> root = parser.parse(record);
        QVERIFY(root);
        const Result<SpeakerProfile> parsed = SpeakerProfile::fromJson(root->elements().at(0));
        const Result<SpeakerProfile> qt = readThroughQt<SpeakerProfile>(record);
        QCOMPARE(parsed.ok(), qt.ok());
        // Profiles compare equal as soon as their ids do, so the embeddings are compared directly;
        // comparing whole profiles would hide a wrong number.
        if (qt.ok())
            QCOMPARE(parsed->embedding, qt->embedding);
        else
            QCOMPARE(parsed.error(), qt.error());
    }

    // A library file's records one at a time: what is read equals Qt's
    // reading; a file the fast parser would not take as a whole is refused
    // (the load then falls back to Qt's parser), and nothing may follow the list.
    void readsTheObjectsOfAnArray_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        // The verdicts are written by hand because being valid JSON is not enough here: "[{},1]"
        // parses well, but its second element is no object. The row "objects" repeats the key 'a'
        // within one object, which is accepted, and the later value 2 has to win as it does in Qt.
        const QList<std::tuple<const char *, QByteArray, bool>> rows{
            {"empty list", "[]", true},
            {"objects", "[{'a':1,'t':'caf\\u00e9'},{'b':[2,{'c':null}],'a':1,'a':2}]", true},
            {"space around", " \n[ {} ] \n", true},
            {"something after the list", "[{}] x", false},
            {"a second list", "[{}],[{}]", false},
            {"a closing bracket too many", "[{'a':1}]]", false},
            {"an element no object", "[{},1]", false},
            {"an object at the top", "{'a':[]}", false},
            {"a number Qt alone takes", "[{'a':1.}]", false},
            {"a control character in a string", "[{'a':'x\ty'}]", false},
            {"a byte order mark", "\xef\xbb\xbf[{}]", false},
            {"half a surrogate pair", "[{'a':'\\ud800'}]", false},
            {"no UTF-8", "[{'a':'\xff'}]", false},
            {"unterminated", "[{}", false},
            {"a comma too many", "[{},]", false},
            {"a comma missing", "[{'a':1}{'b':2}]", false},
            {"a brace too many", "[{'a':{}}}]", false},
        };
        for (const auto &[name, bytes, taken] : rows)
            QTest::newRow(name) << QByteArray(bytes).replace('\'', '"') << taken;
    }

    void readsTheObjectsOfAnArray()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        JsonFieldParser parser;
        QJsonArray read;
        // The callback returns true to go on. What it has gathered counts only once readObjects()
        // itself returns true; for a refused input the test does not look at it.
        QCOMPARE(parser.readObjects(bytes, [&read](const JsonField &element) {
            read.append(element.toQJsonValue());
            return true;
        }), taken);
        if (taken)
            QCOMPARE(read, QJsonDocument::fromJson(bytes).array());
        // Reading stops where the reader says so.
        int calls = 0;
        // The first call gives 1 < 2 and goes on, the second gives 2 < 2 and stops, so the third
        // object is not handed over. A stop asked for by the callback also makes readObjects()
        // return false, the same answer as for refused input.
        QVERIFY(!parser.readObjects("[{},{},{}]", [&calls](const JsonField &) { return ++calls < 2; }));
        QCOMPARE(calls, 2);
    }

    // A backup's records found by their ids off the frame, before any is
    // parsed: each object's text as the bytes hold it, and its "id" as Qt
    // reads it (of two the last, a name written with an escape as the name
    // it stands for); none where that is no string.
    void findsEachObjectsTextAndId()
    {
        // Eight objects with the expected ids a, b, d, e and q"r, then three without one: a number
        // as id, the text 'id' as a value, and an empty object. The ids named 'inner' lie deeper
        // and must not be taken for the object's own.
        const QByteArray bytes = QByteArray("[{'id':'a','x':[1,{'id':'inner'}]}, {'x':{'id':'inner'},'id':'b'} ,"
                                            "{'id':'c','id':'d'},{'\\u0069d':'e'},{'id':'q\\'r'},{'id':5},"
                                            "{'x':'id'},{}]")
                                     .replace('\'', '"');
        QStringList texts;
        QList<std::optional<QString>> ids;
        JsonFieldParser parser;
        QVERIFY(parser.objectTexts(bytes, "id", [&](std::string_view text, std::optional<std::string_view> id) {
            // Trimmed, so that blanks next to an object in the list make no difference.
            texts << QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
            ids << (id ? std::optional(QString::fromUtf8(id->data(), qsizetype(id->size()))) : std::nullopt);
            return true;
        }));
        const QJsonArray array = QJsonDocument::fromJson(bytes).array();
        QCOMPARE(texts.size(), array.size());
        // Each text has to parse by itself into the object Qt finds at the same position, which
        // proves that the cut falls exactly on the object's braces.
        for (qsizetype i = 0; i < array.size(); ++i) {
            QCOMPARE(QJsonDocument::fromJson(texts.at(i).toUtf8()).object(), array.at(i).toObject());
            const QJsonValue id = array.at(i).toObject().value(u"id"_s);
            QCOMPARE(ids.at(i), id.isString() ? std::optional(id.toString()) : std::nullopt);
        }
        // The hard cases are also checked against fixed values: a repeated key, a key written with
        // an escape, and an escaped quote inside the id, which arrives decoded.
        QCOMPARE(ids.at(2), u"d"_s);
        QCOMPARE(ids.at(3), u"e"_s);
        QCOMPARE(ids.at(4), u"q\"r"_s);
        // A frame that does not walk, or an element that is no object, gives none.
        for (const QByteArray &refused : {"[{},1]"_ba, "[{}"_ba, "{}"_ba, "[{\"id\":}]"_ba})
            QVERIFY2(!parser.objectTexts(refused, "id", [](auto, auto) { return true; }), refused.constData());
    }

    // The same for the list under a key of a top-level object (a library
    // file of a newer format): the objects of that list, every other member
    // handed over whole; damage anywhere refuses the file.
    void readsTheObjectsOfAListInAnObject_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        // An object without the list is taken, and simply yields no elements. A second 'meetings'
        // key refuses the input, unlike a repeated key inside a list element, which
        // readsTheObjectsOfAnArray() accepts.
        const QList<std::tuple<const char *, QByteArray, bool>> rows{
            {"the list and a version", "{'schemaVersion':2,'meetings':[{'a':1},{'b':[2]}]}", true},
            {"members of every kind after the list", "{'meetings':[{}],'v':{'x':[1,'y',null]},'w':[true],'n':null}", true},
            {"no list", "{'schemaVersion':2}", true},
            {"an empty object", "{}", true},
            {"a list at the top", "[{'meetings':[]}]", false},
            {"the list no list", "{'meetings':{}}", false},
            {"an element no object", "{'meetings':[{},1]}", false},
            {"the list twice", "{'meetings':[{}],'meetings':[{}]}", false},
            {"damage in another member", "{'meetings':[{}],'v':[1,]}", false},
            {"no UTF-8 in another member", "{'meetings':[{}],'v':'\xff'}", false},
            {"a number Qt alone takes in another member", "{'v':1.,'meetings':[]}", false},
            {"something after the object", "{'meetings':[]} x", false},
            {"unterminated", "{'meetings':[{}]", false},
        };
        for (const auto &[name, bytes, taken] : rows)
            QTest::newRow(name) << QByteArray(bytes).replace('\'', '"') << taken;
    }

    void readsTheObjectsOfAListInAnObject()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        JsonFieldParser parser;
        QJsonArray read;
        QJsonObject others;
        // List elements go to the first callback, the other top-level members to the second. The
        // second returns nothing, so it cannot stop the reading.
        const bool result = parser.readObjects(
            bytes, "meetings",
            [&read](const JsonField &element) {
                read.append(element.toQJsonValue());
                return true;
            },
            [&others](std::string_view key, const JsonField &value) {
                others.insert(QString::fromUtf8(key.data(), qsizetype(key.size())), value.toQJsonValue());
            });
        QCOMPARE(result, taken);
        if (!taken)
            return;
        // take() removes the list from Qt's object, so the rest must equal what the second
        // callback collected. Without a list it returns an undefined value, whose toArray() is
        // empty and matches the empty read.
        QJsonObject whole = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(read, whole.take(u"meetings"_s).toArray());
        QCOMPARE(others, whole);
    }

    // What the fast parser refuses, Qt's parser reads: the caller falls back.
    void refusesWhatOnlyQtTakes()
    {
        JsonFieldParser parser;
        // In order: a byte order mark, a raw tab inside a string, a number ending in its point,
        // and half a surrogate pair.
        for (const QByteArray &bytes : {"\xef\xbb\xbf[1]"_ba, "[\"a\tb\"]"_ba, "[1.]"_ba, "[\"\\ud800\"]"_ba})
            QVERIFY2(!parser.parse(bytes), bytes.constData());
        // The same parser has just refused four inputs, so this also shows that a refusal does not
        // spoil it for the next parse.
        QVERIFY(parser.parse("[1]"_ba));
        QVERIFY(!parser.parse(QByteArray()));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestParsedRecords)
#include "TestParsedRecords.moc"
