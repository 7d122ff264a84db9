/*
 * Checks how model replies become insights or a map of speaker names, and which replies are
 * refused. A reply first loses its surrounding white space and code fences; what is left must be
 * JSON of the expected shape as a whole, since prose around it is not skipped. Refused replies
 * must come back as a failure whose source is Reply. The tables hold one reply per row, while the
 * full document test looks into the parsed fields.
 */
#include <QtTest>

#include "notes_engines/InsightReplyParser.h"
#include "support/TestMain.h"

using namespace InsightReplyParser;

class TestInsightReplyParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stripsCodeFences_data();
    void stripsCodeFences();
    void readsInsightReplies_data();
    void readsInsightReplies();
    void readsAFullInsightsDocument();
    void readsSpeakerMappings_data();
    void readsSpeakerMappings();
};

void TestInsightReplyParser::stripsCodeFences_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fence with language") << QStringLiteral("```json\n{\"a\": 1}\n```") << QStringLiteral("{\"a\": 1}");
    QTest::newRow("bare fence") << QStringLiteral("```\n{}\n```") << QStringLiteral("{}");
    // The opening fence is removed only together with its line, so without a line feed it stays.
    // The closing fence goes all the same, which shows that the two ends are handled separately.
    QTest::newRow("fence and json on one line") << QStringLiteral("```{\"a\":1}```") << QStringLiteral("```{\"a\":1}");
    QTest::newRow("three backticks alone") << QStringLiteral("```") << QString();
    QTest::newRow("three backticks and line feed") << QStringLiteral("```\n") << QString();
    // A fence counts only at the very start or end of the trimmed reply. Here the opening one
    // follows prose and stays, while the closing one is removed; the next row is the mirror case.
    QTest::newRow("prose before the fence") << QStringLiteral("Here:\n```json\n{}\n```")
                                            << QStringLiteral("Here:\n```json\n{}");
    QTest::newRow("prose after the fence") << QStringLiteral("```json\n{}\n```\nDone.") << QStringLiteral("{}\n```\nDone.");
    QTest::newRow("no fence, surrounding space") << QStringLiteral("  \n{}\n ") << QStringLiteral("{}");
}

void TestInsightReplyParser::stripsCodeFences()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    QCOMPARE(stripCodeFences(reply), expected);
}

void TestInsightReplyParser::readsInsightReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("readable");

    QTest::newRow("empty object") << QStringLiteral("{}") << true;
    QTest::newRow("fenced, with leading white space")
        << QStringLiteral("\n  ```json\n{\"summary\": \"Budget approved.\"}\n```\n") << true;
    // A null field reads like one left out, and keys the parser does not know are no reason to
    // refuse a reply.
    QTest::newRow("null fields and unknown keys") << QStringLiteral(R"({"summary": null, "mood": "upbeat"})") << true;
    QTest::newRow("next step without owner")
        << QStringLiteral(R"({"nextSteps": [{"description": "Send deck", "owner": null, "deadline": "by Friday"}]})")
        << true;
    // Due dates need whole seconds and a zone, given as an offset as here or as Z. The rows
    // further down with a fraction or without a zone fail on that alone.
    QTest::newRow("due date in whole seconds")
        << QStringLiteral(R"({"actionItems": [{"description": "Ship", "dueDate": "2025-03-07T17:00:00+01:00"}]})")
        << true;
    QTest::newRow("empty reply") << QString() << false;
    // The JSON is not searched for inside prose: text before or after the object makes the whole
    // reply unreadable.
    QTest::newRow("leading prose") << QStringLiteral("Sure! Here are the notes:\n{\"summary\": \"x\"}") << false;
    QTest::newRow("trailing prose") << QStringLiteral("{\"summary\": \"x\"}\nLet me know if you need more.") << false;
    // With no line feed after the opening fence, stripping leaves it in place, and what remains is
    // not JSON.
    QTest::newRow("fence and json on one line") << QStringLiteral("```json {\"summary\": \"x\"}```") << false;
    QTest::newRow("summary of the wrong type") << QStringLiteral(R"({"summary": ["a", "b"]})") << false;
    QTest::newRow("decisions not texts") << QStringLiteral(R"({"decisions": [1, 2]})") << false;
    // Top-level fields may be missing, but inside a list some are required: a topic needs its
    // points, a point its text and a next step its description. One bad entry refuses the whole
    // reply.
    QTest::newRow("topic without points") << QStringLiteral(R"({"discussionTopics": [{"title": "Budget"}]})") << false;
    QTest::newRow("point without text")
        << QStringLiteral(R"({"discussionTopics": [{"title": "Budget", "points": [{"type": "info"}]}]})") << false;
    QTest::newRow("next step without description") << QStringLiteral(R"({"nextSteps": [{"owner": "Ann"}]})") << false;
    QTest::newRow("due date with fraction")
        << QStringLiteral(R"({"actionItems": [{"description": "Ship", "dueDate": "2025-03-07T17:00:00.250Z"}]})")
        << false;
    QTest::newRow("due date without zone")
        << QStringLiteral(R"({"actionItems": [{"description": "Ship", "dueDate": "2025-03-07T17:00:00"}]})") << false;
    // Valid JSON is not enough, as the top level has to be an object.
    QTest::newRow("top-level array") << QStringLiteral("[]") << false;
    // The text ends inside a string, so nothing is salvaged from a reply cut short.
    QTest::newRow("cut short at the token limit") << QStringLiteral(R"({"summary": "The team agreed to)") << false;
}

void TestInsightReplyParser::readsInsightReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, readable);
    const auto insights = parseInsights(reply);
    QCOMPARE(insights.ok(), readable);
    // error() is read only on a failed result. Its text must not be empty, but the wording is left
    // open here.
    if (!readable) {
        QCOMPARE(insights.error().source(), InsightFailure::Source::Reply);
        QVERIFY(!insights.error().localizedDescription().isEmpty());
    }
}

void TestInsightReplyParser::readsAFullInsightsDocument()
{
    const QString reply = QStringLiteral(R"(```json
{
  "summary": "Q3 planning: budget approved, launch moved.",
  "discussionTopics": [
    {
      "title": "Budget",
      "points": [
        { "text": "Approved 50k for ads", "type": "decision", "subPoints": [ { "text": "Split over two months" } ] }
      ]
    }
  ],
  "nextSteps": [ { "description": "Draft the launch post", "owner": "Eric", "deadline": null } ],
  "actionItems": [ { "description": "Book venue", "dueDate": "2025-06-01T09:00:00Z" } ]
}
```)");
    const auto parsed = parseInsights(reply);
    // The message may be evaluated even when the check passes, so it asks for error() only if
    // parsing failed.
    QVERIFY2(parsed.ok(), qPrintable(parsed.ok() ? QString() : parsed.error().localizedDescription()));
    const MeetingInsights &insights = parsed.value();
    QCOMPARE(insights.summary, std::optional<QString>(QStringLiteral("Q3 planning: budget approved, launch moved.")));
    QCOMPARE(insights.discussionTopics->size(), 1);
    QCOMPARE(insights.discussionTopics->first().points.first().text, QStringLiteral("Approved 50k for ads"));
    QCOMPARE(insights.nextSteps->first().owner, std::optional<QString>(QStringLiteral("Eric")));
    QVERIFY(!insights.nextSteps->first().deadline.has_value());
    // QDateTime compares moments in time, so this checks that the Z was read as UTC and not as
    // local time.
    QCOMPARE(insights.actionItems->first().dueDate,
             std::optional<QDateTime>(QDateTime(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC)));
    // Keys absent from the reply leave the optional without a value, which is distinct from an
    // empty list.
    QVERIFY(!insights.decisions.has_value());
    QVERIFY(!insights.openQuestions.has_value());

    // Every read gives the parts fresh identifiers.
    const auto again = parseInsights(reply);
    // Both reads saw the same text, so an id cannot be used to match parts between two parses of
    // one reply.
    QVERIFY(again.value().nextSteps->first().id != insights.nextSteps->first().id);
}

void TestInsightReplyParser::readsSpeakerMappings_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<SpeakerNameMap>("expected");

    // An empty object is a successful answer that names nobody, not a failure.
    QTest::newRow("empty object in a fence") << QStringLiteral("```json\n{}\n```") << true << SpeakerNameMap();
    // The parser does not enforce the prompt's rule against mapping "You", nor trim or drop names:
    // " Me " keeps its spaces and the empty name stays. Code that uses the map has to expect such
    // entries.
    QTest::newRow("names as given, unfiltered")
        << QStringLiteral(R"({"Speaker 6": "Eric", "You": " Me ", "Speaker 10": ""})") << true
        << SpeakerNameMap{{QStringLiteral("Speaker 6"), QStringLiteral("Eric")},
                          {QStringLiteral("You"), QStringLiteral(" Me ")},
                          {QStringLiteral("Speaker 10"), QString()}};
    // One value that is not a text refuses the whole map, so the good pair for "Speaker 1" is lost
    // too. The empty map in unreadable rows only fills the column and is not compared.
    QTest::newRow("a number value") << QStringLiteral(R"({"Speaker 1": "Ann", "Speaker 2": 2})") << false << SpeakerNameMap();
    // Unlike in the insights, null does not pass for a missing entry here.
    QTest::newRow("a null value") << QStringLiteral(R"({"Speaker 1": null})") << false << SpeakerNameMap();
    QTest::newRow("a list") << QStringLiteral(R"(["Ann"])") << false << SpeakerNameMap();
    QTest::newRow("prose") << QStringLiteral("I could not identify anyone.") << false << SpeakerNameMap();
}

void TestInsightReplyParser::readsSpeakerMappings()
{
    QFETCH(QString, reply);
    QFETCH(bool, readable);
    QFETCH(SpeakerNameMap, expected);
    const auto mapping = parseSpeakerMapping(reply);
    QCOMPARE(mapping.ok(), readable);
    // value() and error() are each read only in the matching state of the result.
    if (readable)
        QCOMPARE(mapping.value(), expected);
    else
        QCOMPARE(mapping.error().source(), InsightFailure::Source::Reply);
}

BREVICANTO_TEST_GUILESS_MAIN(TestInsightReplyParser)
#include "TestInsightReplyParser.moc"
