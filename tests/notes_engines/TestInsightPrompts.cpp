/*
 * Pins the wording and layout of the prompts that InsightPrompts builds, so that an edit to their
 * text shows up as a failed comparison. The system prompt and the speaker name prompt are split at
 * line feeds and checked by line position, with exact text at chosen lines and character counts
 * over longer stretches. The user prompt is compared whole. A deliberate change of wording needs
 * the counts and line indexes here updated with it.
 */
#include <QtTest>

#include "notes_engines/InsightPrompts.h"
#include "support/TestMain.h"

using namespace InsightPrompts;

class TestInsightPrompts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insightsSystemPromptHasItsExactShape();
    // Qt Test finds the rows for userPrompt() by the _data suffix, so the two slots must be
    // renamed together.
    void userPrompt_data();
    void userPrompt();
    void speakerNamePromptWithoutInvitees_data();
    void speakerNamePromptWithoutInvitees();
    void speakerNamePromptListsTrimmedInvitees();
};

void TestInsightPrompts::insightsSystemPromptHasItsExactShape()
{
    const QString &prompt = insightsSystemPrompt();
    const QStringList lines = prompt.split(u'\n');
    QCOMPARE(lines.size(), 42);
    QCOMPARE(prompt.size(), 2208);
    // The two em dashes checked below are one UTF-16 unit each but three bytes in UTF-8: 2208 + 2
    // * 2 = 2212. Another non-ASCII character would break the sum.
    QCOMPARE(prompt.toUtf8().size(), 2212);
    QVERIFY(lines[4].contains(u'\u2014'));
    QVERIFY(lines[11].contains(u'\u2014'));
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[16], QStringLiteral("{"));
    QCOMPARE(lines[26], QStringLiteral(R"(            { "text": "Additional detail or context" })"));
    QCOMPARE(lines[36], QStringLiteral(R"(      "deadline": "Timeframe like 'by Friday' or null")"));
    QCOMPARE(lines[39], QStringLiteral("}"));
    QCOMPARE(lines[40], QString());
    QCOMPARE(lines[41], QStringLiteral("Return ONLY the JSON object. No prose, no markdown fences."));
}

void TestInsightPrompts::userPrompt_data()
{
    QTest::addColumn<std::optional<QString>>("notes");
    QTest::addColumn<QString>("expected");

    const QString transcript = QStringLiteral("[00:01] You: hello\n[00:05] Speaker 2: hi");
    const QString bare = u"Transcript:\n\n" + transcript;
    const QString header = QStringLiteral("\n\nUser's Notes (taken during the meeting):\n\n");
    QCOMPARE(header.size(), 44);

    QTest::newRow("no notes") << std::optional<QString>() << bare;
    // Notes that are empty or only white space count as no notes, so the heading is left out with
    // them.
    QTest::newRow("empty notes") << std::optional<QString>(QString()) << bare;
    QTest::newRow("blank notes") << std::optional<QString>(QStringLiteral(" \n\t \r\n")) << bare;
    // Only the test for blank notes ignores white space; the text itself goes into the prompt as
    // typed, outer spaces and final line feed included.
    QTest::newRow("notes kept untrimmed") << std::optional<QString>(QStringLiteral("  budget: 5k \n"))
                                          << bare + header + QStringLiteral("  budget: 5k \n");
}

void TestInsightPrompts::userPrompt()
{
    QFETCH(std::optional<QString>, notes);
    QFETCH(QString, expected);
    // The namespace is spelled out because the plain name would find this test slot, not the
    // function under test.
    QCOMPARE(InsightPrompts::userPrompt(QStringLiteral("[00:01] You: hello\n[00:05] Speaker 2: hi"), notes), expected);
}

void TestInsightPrompts::speakerNamePromptWithoutInvitees_data()
{
    QTest::addColumn<QStringList>("invitees");
    QTest::newRow("none") << QStringList();
    QTest::newRow("all blank") << QStringList{QString(), QStringLiteral("  "), QStringLiteral("\n\t")};
}

void TestInsightPrompts::speakerNamePromptWithoutInvitees()
{
    QFETCH(QStringList, invitees);
    const QString prompt = speakerNamePrompt(invitees);
    const QStringList lines = prompt.split(u'\n');
    // Seven opening lines, one instruction and nine closing lines make 17. The sizes below include
    // the line feeds put back by join().
    QCOMPARE(lines.size(), 17);
    QCOMPARE(lines.mid(0, 7).join(u'\n').size(), 277);
    QCOMPARE(lines[7], QStringLiteral(R"(Map each generic speaker label (e.g. "Speaker 1", "Speaker 6") to a real name ONLY when the transcript text gives you high confidence.)"));
    QCOMPARE(lines.mid(8).join(u'\n').size(), 485);
    QCOMPARE(lines[8], QStringLiteral("Rules:"));
    QCOMPARE(lines[11], QStringLiteral("- Do not map \"You\" \u2014 that is the local user."));
    QCOMPARE(lines[14], QStringLiteral(R"(Output strictly valid JSON: {"Speaker 6": "Eric", "Speaker 10": "Virginia"})"));
    QVERIFY(!prompt.endsWith(u'\n'));
}

void TestInsightPrompts::speakerNamePromptListsTrimmedInvitees()
{
    const QStringList invitees{QStringLiteral("  Ada Lovelace \n"), QString(), QStringLiteral("Grace"),
                               QStringLiteral("Grace")};
    const QStringList lines = speakerNamePrompt(invitees).split(u'\n');
    // With invitees the prompt gains a heading and an empty line, 17 + 2 = 19, plus one line per
    // name. The blank entry is dropped but the repeated "Grace" stays, hence 3.
    QCOMPARE(lines.size(), 19 + 3);
    QCOMPARE(lines.mid(0, 7).join(u'\n').size(), 277);
    QCOMPARE(lines[6], QStringLiteral("- Roll calls or sign-ins"));
    QCOMPARE(lines[7], QStringLiteral("The calendar invitees for this meeting are:"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(lines.mid(8, 3), (QStringList{QStringLiteral("- Ada Lovelace"), QStringLiteral("- Grace"),
                                           QStringLiteral("- Grace")}));
    QCOMPARE(lines[11], QString());
    QCOMPARE(lines[12].size(), 504);
    QVERIFY(lines[12].startsWith(QStringLiteral("Map each generic speaker label (e.g. \"Speaker 1\", \"Speaker 6\") to one of these invitees.")));
    QCOMPARE(lines.mid(13).join(u'\n').size(), 485);
    QCOMPARE(lines.last(), QStringLiteral("Return ONLY the JSON object. No prose, no markdown fences."));
}

BREVICANTO_TEST_GUILESS_MAIN(TestInsightPrompts)
#include "TestInsightPrompts.moc"
