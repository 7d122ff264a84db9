/*
 * Checks that MeetingInsights keeps its exact shape through JSON, refuses malformed members and
 * gives its parts new identifiers on each read. Fixtures pass through object() on the way in and
 * compact() on the way out, so results can be compared as bytes. Absent and empty lists are held
 * apart at each level the tables cover, because a round trip must not turn one into the other.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "model/MeetingInsights.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// JSON fixtures are written with single quotes to keep them readable.
QJsonObject object(const char *text)
{
    // Text that does not parse yields an empty object, which MeetingInsights accepts. A typo in a
    // fixture therefore makes its row fail, both in the round trip and in unreadable().
    return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
}

QByteArray compact(const QJsonObject &o)
{
    // Keys come out sorted and without whitespace, so equal objects give equal bytes.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TestMeetingInsights : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The text is compared byte for byte, so a new row needs its keys in alphabetical order at
    // every level and no spaces between tokens.
    void roundTripKeepsShape_data()
    {
        QTest::addColumn<QByteArray>("json"); // single-quoted; written back identically

        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("empty topic list") << QByteArray("{'discussionTopics':[]}");
        QTest::newRow("flat lists") << QByteArray("{'decisions':['a'],'openQuestions':[],'summary':'s','topics':['t']}");
        // The three points have a filled, an empty and no subPoints list. Each must come back as
        // it was, as must the type that only the first one carries.
        QTest::newRow("topic tree") << QByteArray(
            "{'discussionTopics':[{'points':[{'subPoints':[{'text':'d'}],'text':'p','type':'Concern'},"
            "{'subPoints':[],'text':'q'},{'text':'r'}],'title':'T'}]}");
        // The deadline is free text such as "next Tuesday", unlike the dueDate of an action item,
        // which must be a full timestamp.
        QTest::newRow("next steps") << QByteArray(
            "{'nextSteps':[{'deadline':'next Tuesday','description':'x','owner':'Ann','status':'open'},{'description':'y'}]}");
        QTest::newRow("action items") << QByteArray(
            "{'actionItems':[{'description':'x','dueDate':'2024-06-01T12:00:00Z','owner':'Bo'},{'description':'y'}]}");
    }

    void roundTripKeepsShape()
    {
        QFETCH(QByteArray, json);
        const Result<MeetingInsights> read = MeetingInsights::fromJson(object(json.constData()));
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(compact(read->toJson()), json.replace('\'', '"'));
    }

    void nullsReadAsAbsent()
    {
        const MeetingInsights i = MeetingInsights::fromJson(object(
            "{'summary':null,'nextSteps':null,'discussionTopics':[{'title':'T','points':[{'text':'p','subPoints':null,'type':null}]}]}"))
                                      .value();
        QVERIFY(!i.summary && !i.nextSteps);
        QVERIFY(!i.discussionTopics->first().points.first().subPoints.has_value());
        // Members read from null are dropped on writing, so this text is shorter than the input.
        QCOMPARE(compact(i.toJson()), "{\"discussionTopics\":[{\"points\":[{\"text\":\"p\"}],\"title\":\"T\"}]}"_ba);
    }

    // One malformed member, however deeply nested, makes the whole record unreadable; nothing is
    // skipped or repaired.
    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("summary a list") << QByteArray("{'summary':['a']}");
        QTest::newRow("points an object") << QByteArray("{'discussionTopics':[{'title':'T','points':{}}]}");
        // Points are required even if there are none: an empty list would be accepted, a missing
        // one is not.
        QTest::newRow("topic without points") << QByteArray("{'discussionTopics':[{'title':'T'}]}");
        QTest::newRow("topic without title") << QByteArray("{'discussionTopics':[{'points':[]}]}");
        QTest::newRow("sub-point without text") << QByteArray("{'discussionTopics':[{'title':'T','points':[{'text':'p','subPoints':[{}]}]}]}");
        QTest::newRow("next step without description") << QByteArray("{'nextSteps':[{'owner':'Ann'}]}");
        QTest::newRow("due date free text") << QByteArray("{'actionItems':[{'description':'x','dueDate':'next Tuesday'}]}");
        // A date alone is refused, and so is a fraction of a second in the next row;
        // 2024-06-01T12:00:00Z is the accepted form.
        QTest::newRow("due date without time") << QByteArray("{'actionItems':[{'description':'x','dueDate':'2024-06-01'}]}");
        QTest::newRow("due date with fraction") << QByteArray("{'actionItems':[{'description':'x','dueDate':'2024-06-01T12:00:00.1Z'}]}");
        QTest::newRow("decision not text") << QByteArray("{'decisions':[1]}");
    }

    void unreadable()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!MeetingInsights::fromJson(object(json.constData())).ok());
    }

    void partsGetFreshIdentifiers()
    {
        const QJsonObject json = object("{'nextSteps':[{'description':'x','id':'6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B'}]}");
        const MeetingInsights a = MeetingInsights::fromJson(json).value();
        const MeetingInsights b = MeetingInsights::fromJson(json).value();
        // The same JSON gives unequal results, since the identifier of each step is made anew and
        // takes part in the comparison.
        QVERIFY(a != b);
        // An id in the JSON is not taken over, and none is written back, so identifiers must not
        // be relied on across a save and load.
        QVERIFY(a.nextSteps->first().id != QUuid::fromString(u"6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B"_s));
        QVERIFY(!a.toJson().value("nextSteps"_L1).toArray().first().toObject().contains("id"_L1));

        // Flat lists have no identifiers, so two reads are equal and hash alike.
        const QJsonObject flat = object("{'summary':'s','topics':['a']}");
        QCOMPARE(MeetingInsights::fromJson(flat).value(), MeetingInsights::fromJson(flat).value());
        QCOMPARE(qHash(MeetingInsights::fromJson(flat).value()), qHash(MeetingInsights::fromJson(flat).value()));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingInsights)
#include "TestMeetingInsights.moc"
