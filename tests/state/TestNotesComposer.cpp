/*
 * Checks how meeting insights become note text, and how the user's own words survive when that
 * text is composed again. Composing yields the text plus line ranges that mark the AI sections; a
 * later run is given both, so it can tell the user's part from the old sections. The helpers build
 * small insights by hand, and the expected texts are compared exactly, blank lines and trailing
 * spaces included. Slots whose names end in _data supply the rows for the slot of the same name
 * without that ending.
 */
#include <QtTest>

#include "platform/LocaleDateFormatter.h"
#include "state/NotesComposer.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using namespace NotesComposer;

namespace {

TopicPoint point(const QString &text, QList<QString> subs = {})
{
    // With no sub-points given, the field keeps its default instead of receiving an empty list, so
    // a test can build a point that carries none at all.
    TopicPoint p;
    p.text = text;
    if (!subs.isEmpty()) {
        QList<SubPoint> list;
        for (const QString &s : subs)
            list.append(SubPoint{QUuid::createUuid(), s});
        p.subPoints = list;
    }
    return p;
}

DiscussionTopic topic(const QString &title, QList<TopicPoint> points)
{
    return DiscussionTopic{QUuid::createUuid(), title, points};
}

NextStep step(std::optional<QString> owner, const QString &description, std::optional<QString> deadline)
{
    NextStep s;
    s.owner = owner;
    s.description = description;
    s.deadline = deadline;
    return s;
}

} // namespace

class TestNotesComposer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void topicLayoutLinesAndRanges()
    {
        // Mixes kept and dropped input. The summary is trimmed but the title "Budget " keeps its
        // trailing space; the blank sub-point vanishes; the blank point takes its sub-point "lost"
        // with it; a topic without points still gets its heading; the empty step writes no line;
        // and decisions have no place in this layout.
        MeetingInsights insights;
        insights.summary = u"  We agreed on the plan.\n"_s;
        insights.discussionTopics = QList<DiscussionTopic>{
            topic(u"Budget "_s, {point(u"Cut travel"_s, {u"By 10%"_s, u" \t"_s}), point(u"   "_s, {u"lost"_s})}),
            topic(u"Empty"_s, {}),
        };
        insights.nextSteps = QList<NextStep>{step(u"Sarah"_s, u"Send deck"_s, u"Friday"_s), step({}, {}, {})};
        insights.decisions = QList<QString>{u"not written here"_s};

        const ComposedNotes notes = composeNotesFromInsights(insights);
        QVERIFY(notes.usedTopicLayout);
        QCOMPARE(notes.text.split(u'\n'), (QStringList{
            u"## Summary"_s, u"We agreed on the plan."_s, QString(),
            u"## Budget "_s, u"- Cut travel"_s, u"\t- By 10%"_s, QString(),
            u"## Empty"_s, QString(),
            u"## Next Steps"_s, u"- [Sarah] Send deck (Friday)"_s}));
        QCOMPARE(notes.ranges, (QList<NoteAIRange>{{0, 2, AISection::summary},
                                                   {3, 6, AISection::discussionTopic},
                                                   {7, 8, AISection::discussionTopic},
                                                   {9, 11, AISection::nextSteps}}));
    }

    void sectionLayoutWritesItemsAsStored()
    {
        MeetingInsights insights;
        // A list that is present but empty does not select the topic layout. The next step set
        // below is then left out of the text, since this layout has no section for it.
        insights.discussionTopics = QList<DiscussionTopic>{};
        insights.decisions = QList<QString>{u"Ship in May"_s, QString()};
        ActionItem item;
        item.owner = u"n/a"_s;
        insights.actionItems = QList<ActionItem>{item};
        insights.topics = QList<QString>{};
        insights.openQuestions = QList<QString>{u"Who pays?"_s};
        insights.nextSteps = QList<NextStep>{step(u"Ann"_s, u"x"_s, {})};

        const ComposedNotes notes = composeNotesFromInsights(insights);
        QVERIFY(!notes.usedTopicLayout);
        // Unlike the topic layout, an empty entry keeps its bullet here: the empty decision and
        // the action item with only a placeholder owner each give "- ". The empty topics list gets
        // no heading.
        QCOMPARE(notes.text, u"## Decisions\n- Ship in May\n- \n\n## Action items\n- \n\n## Open questions\n- Who pays?"_s);
        QCOMPARE(notes.ranges, (QList<NoteAIRange>{{0, 3, AISection::decisions},
                                                   {4, 6, AISection::actionItems},
                                                   {7, 9, AISection::openQuestions}}));
    }

    void userPartIsKeptInEveryLayout_data()
    {
        QTest::addColumn<bool>("topics");
        QTest::newRow("topic layout") << true;
        QTest::newRow("section layout") << false;
    }

    void userPartIsKeptInEveryLayout()
    {
        QFETCH(bool, topics);
        MeetingInsights insights;
        insights.summary = u"Short."_s;
        if (topics)
            insights.discussionTopics = QList<DiscussionTopic>{topic(u"T"_s, {point(u"p"_s)})};
        else
            insights.decisions = QList<QString>{u"d"_s};

        const NotesUpdate first = notesWithInsights(insights, u"Ask about budget\n- and travel"_s, {});
        QVERIFY(first.notes.endsWith(u"\n\nAsk about budget\n- and travel"_s));
        // The last range ends where the composed text ends, so this is its line count. In the
        // topic row that is 5 lines, then one blank separator and the user's 2 lines, 8 in all.
        const int composedLines = first.ranges.last().endLine;
        QCOMPARE(first.notes.split(u'\n').size(), composedLines + 1 + 2);

        // The next run sends the user's part, not the old AI sections, and
        // keeps it once, not twice.
        QCOMPARE(userNotesForPrompt(first.notes, first.ranges), u"Ask about budget\n- and travel"_s);
        // Feeding the result back with its own ranges must reproduce it exactly; otherwise the
        // notes would grow with each run.
        const NotesUpdate second = notesWithInsights(insights, first.notes, first.ranges);
        QCOMPARE(second.notes, first.notes);

        // Blank user text counts as none: not even the separating blank line is added after the
        // composed text.
        const NotesUpdate blank = notesWithInsights(insights, u"  \n\t"_s, {});
        QCOMPARE(blank.notes, composeNotesFromInsights(insights).text);
    }

    void userPart_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QList<NoteAIRange>>("ranges");
        QTest::addColumn<QString>("expected");
        // Without ranges there is nothing to cut away, so even the leading blank line stays.
        QTest::newRow("no ranges: unchanged") << u"  \nmine"_s << QList<NoteAIRange>{} << u"  \nmine"_s;
        QTest::newRow("all AI or blank") << u"## Summary\ns\n \t\n"_s << QList<NoteAIRange>{{0, 2, AISection::summary}}
                                         << QString();
        QTest::newRow("AI lines after the user's first line come along")
            << u"## Summary\ns\n\nmine\n## Decisions\n- d"_s
            << QList<NoteAIRange>{{0, 2, AISection::summary}, {4, 6, AISection::decisions}}
            << u"mine\n## Decisions\n- d"_s;
        // The start 1 lies after the end 0, so no line falls inside and both lines count as the
        // user's.
        QTest::newRow("inverted range covers nothing") << u"a\nb"_s << QList<NoteAIRange>{{1, 0, AISection::summary}}
                                                       << u"a\nb"_s;
    }

    void userPart()
    {
        QFETCH(QString, notes);
        QFETCH(QList<NoteAIRange>, ranges);
        QFETCH(QString, expected);
        QCOMPARE(NotesComposer::userNotesForPrompt(notes, ranges), expected);
    }

    void lines_data()
    {
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<QString>("description");
        QTest::addColumn<std::optional<QString>>("deadline");
        QTest::addColumn<QString>("stepLine");
        QTest::addColumn<QString>("itemLine");
        // Each row holds one input and two results: a next step shows its deadline, while an
        // action item has only the owner and description set from the row.
        QTest::newRow("placeholders dropped") << std::optional<QString>(u"TBD"_s) << u"Send deck"_s
                                              << std::optional<QString>(u"(immediate)"_s) << u"Send deck"_s
                                              << u"Send deck"_s;
        QTest::newRow("real owner and deadline") << std::optional<QString>(u"Sarah"_s) << u"Send deck"_s
                                                 << std::optional<QString>(u"Friday"_s)
                                                 << u"[Sarah] Send deck (Friday)"_s << u"[Sarah] Send deck"_s;
        // The placeholder is recognised despite the leading space, the capitals and the final dot.
        // With no description either, the line is empty, without stray brackets.
        QTest::newRow("nothing") << std::optional<QString>(u" N/A."_s) << QString() << std::optional<QString>()
                                 << QString() << QString();
        // Not each vague word is a placeholder: "(immediate)" is dropped above, but "ASAP" is kept
        // and shown.
        QTest::newRow("ASAP is a deadline") << std::optional<QString>() << u"Call"_s
                                            << std::optional<QString>(u"ASAP"_s) << u"Call (ASAP)"_s << u"Call"_s;
    }

    void lines()
    {
        QFETCH(std::optional<QString>, owner);
        QFETCH(QString, description);
        QFETCH(std::optional<QString>, deadline);
        QFETCH(QString, stepLine);
        QFETCH(QString, itemLine);
        QCOMPARE(nextStepLine(step(owner, description, deadline)), stepLine);
        ActionItem item;
        item.owner = owner;
        item.description = description;
        QCOMPARE(actionItemLine(item), itemLine);
    }

    void actionItemDueDateInMediumStyle()
    {
        // Locale and time zone are fixed so that the expected "Mar 5, 2026" does not depend on the
        // settings of the machine running the test.
        const LocaleDateFormatter dates(LocaleDateFormatter::Style::Medium, LocaleDateFormatter::Style::None, "en_US", "UTC");
        ActionItem item;
        item.owner = u"Ann"_s;
        item.description = u"Book room"_s;
        item.dueDate = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
        QCOMPARE(actionItemLine(item, dates), u"[Ann] Book room (due Mar 5, 2026)"_s);
    }

    void emptyInsights()
    {
        MeetingInsights insights;
        insights.summary = u" \n"_s;
        insights.decisions = QList<QString>{};
        // A summary of whitespace and a list without entries both count as nothing; a single open
        // question is enough to change the answer.
        QVERIFY(isEmpty(insights));
        insights.openQuestions = QList<QString>{u"q"_s};
        QVERIFY(!isEmpty(insights));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestNotesComposer)
#include "TestNotesComposer.moc"
