/*
 * Pins down the Markdown a meeting is exported as, from single lines and file names to whole
 * documents and the files on disk. Small helpers build meetings around one fixed start time, and a
 * fixed locale and zone keep the expected texts the same on each machine. The two large layouts
 * are compared with golden files, the smaller cases with text in place. Heading rules are tested
 * on the notes helper and again through the finished document, so the two can't drift apart. The
 * export tests write to temporary folders and compare the files with what meetingMarkdown returns.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "model/MarkdownExport.h"
#include "model/Meeting.h"
#include "model/MeetingNotesText.h"
#include "support/TestMain.h"

using namespace MarkdownExport;

namespace {

QDateTime utcAt(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Many expected texts below contain the default start, as "Mar 5, 2025, 9:30" or "2025-03-05", so
// changing it means changing them.
Meeting meeting(const QString &title, const QDateTime &start = utcAt(2025, 3, 5, 9, 30))
{
    Meeting m;
    m.title = title;
    m.startedAt = start;
    return m;
}

TranscriptSegment segment(double start, std::optional<QString> speaker, const QString &text)
{
    TranscriptSegment s;
    s.startTime = start;
    s.endTime = start + 2;
    s.speaker = std::move(speaker);
    s.text = text;
    return s;
}

Meeting fullMeeting()
{
    Meeting m = meeting(u"Design review: *Q2*"_qs);
    // 47 min 12 s: the date line counts whole minutes, so the 12 seconds must not show.
    m.endedAt = m.startedAt.addSecs(47 * 60 + 12);
    m.attendees = QList<Attendee>{{u"Ana Lima"_qs, u"ana@example.com"_qs}, {u"Ben Okafor"_qs, std::nullopt}};
    // Blank lines around notes are removed on export while the indent of the first written line
    // stays, so both are present here.
    m.notes = u"\n  - Follow up with **legal**\n\n"_qs;
    // The times cover a start below zero and one past the hour: 3725.9 s is 1 h 2 min 5.9 s. The
    // last two segments differ in that one has no speaker and the other an empty one.
    m.transcript = Transcript{{segment(-0.5, u"You"_qs, u"Shall we start?"_qs), segment(61.2, u"Speaker 2"_qs, u"Yes."_qs),
                               segment(3725.9, std::nullopt, u"(no speaker)"_qs), segment(3800, QString(), u"Empty label."_qs)}};
    return m;
}

QByteArray golden(const QString &name)
{
    // The folder comes from the environment, so BREVICANTO_TEST_DATA has to be set for the golden
    // tests. If the file can't be opened, the text returned names it, and the failed comparison
    // then shows which file was looked for.
    QFile file(qEnvironmentVariable("BREVICANTO_TEST_DATA") + u"/markdown/"_qs + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing golden file " + name.toUtf8());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Documents in a fixed locale and zone, so the golden files hold for every machine.
class TestMarkdownExport : public QObject {
    Q_OBJECT

    const Dates m_dates{"en_US", "UTC"};

private Q_SLOTS:
    void titleAndDateOnly()
    {
        // U+202F is the narrow no-break space the locale data puts before AM; an ordinary space
        // would not match. Without an end, notes or insights the document stops after the date
        // line.
        QCOMPARE(meetingMarkdown(meeting(u"Standup"_qs), true, m_dates),
                 u"# Standup\n\n_Mar 5, 2025, 9:30\u202FAM_\n"_qs);
        // An empty title still gets its heading marker, so the document begins with "# " and a
        // line break.
        QCOMPARE(meetingMarkdown(meeting(QString()), true, m_dates).left(3), u"# \n"_qs);
    }

    void discussionLayout()
    {
        Meeting m = fullMeeting();
        MeetingInsights insights;
        insights.summary = u"  We agreed on the layout.\n"_qs;
        // One point with sub-points and one without, so both shapes of a bullet occur under the
        // same topic.
        TopicPoint point{.text = u"Sidebar stays"_qs, .subPoints = QList<SubPoint>{{.text = u"narrower"_qs}, {.text = u"icons only"_qs}}};
        TopicPoint plain{.text = u"No dark mode yet"_qs};
        insights.discussionTopics = QList<DiscussionTopic>{{.title = u"Layout"_qs, .points = {point, plain}},
                                                           {.title = u"Empty topic"_qs}};
        // The second step has an empty owner, which counts as none, and the third has neither
        // owner nor deadline, so no brackets belong after it.
        insights.nextSteps = QList<NextStep>{{.description = u"Draft spec"_qs, .owner = u"Ana"_qs, .deadline = u"Friday"_qs},
                                             {.description = u"Book room"_qs, .owner = QString(), .deadline = u"next week"_qs},
                                             {.description = u"Celebrate"_qs, .status = u"done"_qs}};
        // Not written in this layout.
        insights.decisions = QStringList{u"hidden decision"_qs};
        insights.actionItems = QList<ActionItem>{{.description = u"hidden action"_qs}};
        insights.topics = QStringList{u"hidden topic"_qs};
        m.insights = insights;
        m.notes.clear();

        // Compared as UTF-8 bytes, so a wrong kind of space or line ending counts as a difference
        // too.
        QCOMPARE(meetingMarkdown(m, true, m_dates).toUtf8(), golden(u"discussion.md"_qs));
    }

    void legacyLayout()
    {
        Meeting m = fullMeeting();
        MeetingInsights insights;
        // Whitespace only: a check for an empty string would not catch it.
        insights.summary = u" \n\t "_qs;
        // The list is present but has no entries, a case that a check for presence alone would
        // mistake for real topics.
        insights.discussionTopics = QList<DiscussionTopic>{};
        insights.decisions = QStringList{u"Ship on Monday"_qs, u"Keep the old API"_qs};
        insights.actionItems = QList<ActionItem>{
            {.description = u"Write release notes"_qs, .owner = u"Ben"_qs, .dueDate = utcAt(2025, 3, 10, 17, 0)},
            {.description = u"Update docs"_qs, .owner = QString(), .dueDate = utcAt(2025, 3, 11, 9, 0)},
            {.description = u"Nothing else"_qs}};
        insights.topics = QStringList{};
        insights.openQuestions = QStringList{u"Who owns support?"_qs};
        insights.nextSteps = QList<NextStep>{{.description = u"hidden next step"_qs}};
        m.insights = insights;
        m.notes = u"  \n"_qs;

        // The meeting does have a transcript, but the flag is false, so it is left out.
        QCOMPARE(meetingMarkdown(m, false, m_dates).toUtf8(), golden(u"legacy.md"_qs));
    }

    void generatedNotesAreWrittenOnce()
    {
        // Notes generated from the insights hold the same sections, maybe
        // edited since: they are written, the insights not again, and their
        // sections stand under "Notes".
        Meeting m = meeting(u"Review"_qs);
        MeetingInsights insights;
        insights.summary = u"We agreed on the layout."_qs;
        insights.decisions = QStringList{u"Ship on Monday"_qs};
        m.insights = insights;
        m.notes = u"## Summary\nWe agreed on the layout, mostly.\n\n## Decisions\n- Ship on Monday\n\n# Mine\n\t## odd"_qs;
        m.notesAIRanges = {{0, 2, AISection::summary}, {3, 5, AISection::decisions}};
        // "# Mine" is the shallowest heading, so each heading moves down by two: "# Mine" becomes
        // "###" and "## Summary" becomes "####". The tab makes "## odd" code, which stays. The
        // edited wording with "mostly" is what gets written.
        QCOMPARE(meetingMarkdown(m, false, m_dates),
                 u"# Review\n\n_Mar 5, 2025, 9:30\u202FAM_\n\n## Notes\n\n#### Summary\nWe agreed on the layout, mostly.\n\n"
                 "#### Decisions\n- Ship on Monday\n\n### Mine\n\t## odd\n"_qs);
    }

    // Under the document's "## Notes" every heading of the notes moves down
    // by one step, so the shallowest is "###" and the notes keep their outline;
    // code stays as it is.
    void headingsUnderNotes_data()
    {
        // The shift in these rows is 3 less the shallowest level, and zero if that level is
        // already 3 or deeper. With "##" on top it is 1; with "#" it is 2.
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("written");
        QTest::newRow("generated sections") << u"## Summary\nAgreed.\n## Decisions\n- Ship"_qs
                                            << u"### Summary\nAgreed.\n### Decisions\n- Ship"_qs;
        QTest::newRow("a typed H1 above them") << u"# Plan\n## Summary\nAgreed."_qs
                                               << u"### Plan\n#### Summary\nAgreed."_qs;
        QTest::newRow("H1 alone") << u"# Plan\ntext"_qs << u"### Plan\ntext"_qs;
        QTest::newRow("already deep enough") << u"### Deep\n#### Deeper"_qs << u"### Deep\n#### Deeper"_qs;
        // The shift is 2, but Markdown has only six levels, so 5 + 2 and 6 + 2 both end at 6 and
        // the two headings come out equal.
        QTest::newRow("six levels at most") << u"# Top\n##### Five\n###### Six"_qs
                                            << u"### Top\n###### Five\n###### Six"_qs;
        QTest::newRow("up to three spaces before a heading") << u"   ## Summary"_qs << u"### Summary"_qs;
        // The code line is also ignored in the search for the shallowest heading. Counted as level
        // 1 it would make the shift 2 and turn Summary into "####".
        QTest::newRow("four spaces make code") << u"## Summary\n    # not a heading"_qs
                                               << u"### Summary\n    # not a heading"_qs;
        QTest::newRow("a tab makes code") << u"# Plan\n\t# include <x>"_qs << u"### Plan\n\t# include <x>"_qs;
        // Lines inside the fence are neither changed nor counted. After it closes headings count
        // again, and "## After" moves by the 2 that "# Plan" calls for.
        QTest::newRow("backtick fence") << u"# Plan\n```sh\n# comment\n## also\n```\n## After"_qs
                                        << u"### Plan\n```sh\n# comment\n## also\n```\n#### After"_qs;
        // A closing fence may be longer than the opening one, so "~~~~" ends the block and "#
        // Plan" is a heading again.
        QTest::newRow("tilde fence closed by a longer one") << u"~~~\n# comment\n~~~~\n# Plan"_qs
                                                            << u"~~~\n# comment\n~~~~\n### Plan"_qs;
        // Three backticks inside a block opened with four are content. Taking them for the end
        // would turn "# comment" into a heading.
        QTest::newRow("a shorter fence does not close") << u"````\n```\n# comment\n````\n# Plan"_qs
                                                        << u"````\n```\n# comment\n````\n### Plan"_qs;
        QTest::newRow("an unclosed fence runs to the end") << u"```\n# comment"_qs << u"```\n# comment"_qs;
        QTest::newRow("no heading without a space") << u"#hashtag\n####### seven"_qs << u"#hashtag\n####### seven"_qs;
        // Removing blank lines around the notes must not trim this indent. Without it the comment
        // would be a level 1 heading, and "## Real" would move by 2 and not by 1.
        QTest::newRow("code on the first line") << u"    # a shell comment\n## Real"_qs
                                                << u"    # a shell comment\n### Real"_qs;
        QTest::newRow("tab code on the first line") << u"\t# a shell comment\n# Real"_qs
                                                    << u"\t# a shell comment\n### Real"_qs;
        // The line that holds a single space is blank too and goes, while the four spaces before
        // "make all" must stay or it would stop being code.
        QTest::newRow("blank lines around go, the indent stays") << u"\n \n    make all\n# Plan\n\n"_qs
                                                                 << u"    make all\n### Plan"_qs;
        // Underlines can express just levels 1 and 2, so a heading that moves to level 3 has to be
        // rewritten with "#" signs and loses its underline.
        QTest::newRow("underlined with =") << u"Plan\n====\ntext\n## Detail"_qs << u"### Plan\ntext\n#### Detail"_qs;
        QTest::newRow("underlined with -") << u"Plan\n---\ntext"_qs << u"### Plan\ntext"_qs;
        // An underlined heading may span lines but a "#" heading can't, so its lines are joined by
        // a space and the indent of the second is dropped.
        QTest::newRow("underlined over two lines") << u"Long\n  plan\n==\n# Top"_qs << u"### Long plan\n### Top"_qs;
        // The blank line ends the paragraph, so "---" underlines nothing and is a thematic break.
        // Without that blank line "text" would become a heading, as in the row with "Plan".
        QTest::newRow("a break is no underline") << u"text\n\n---\n# Plan"_qs << u"text\n\n---\n### Plan"_qs;
        // A lone "#" is a heading of level 1 and sets the shift to 2. In "## ##" just the opening
        // signs are lengthened.
        QTest::newRow("a heading without text") << u"#\n## Real\n## ##"_qs << u"###\n#### Real\n#### ##"_qs;
        QTest::newRow("quotes and list items keep theirs") << u"> # quoted\n\n- # listed\n\n# Plan"_qs
                                                           << u"> # quoted\n\n- # listed\n\n### Plan"_qs;
        // Indented under a list item, a heading line is the item's own, not the notes'.
        QTest::newRow("a heading on its own line in a list item") << u"- Plan\n  # Inside\n\n# Top"_qs
                                                                  << u"- Plan\n  # Inside\n\n### Top"_qs;
        // The text of "1. " starts three columns in, so a heading indented by three belongs to the
        // item. Outside a list the same three spaces would still make it a heading of the notes.
        QTest::newRow("a heading on its own line in a numbered item") << u"1. Step\n   ## Detail\n\n## After"_qs
                                                                      << u"1. Step\n   ## Detail\n\n### After"_qs;
        // This kind of HTML block lasts until a blank line, so the empty line after the closing
        // tag is what lets "# Plan" count as a heading.
        QTest::newRow("an HTML block holds none") << u"<details>\n# inside\n</details>\n\n# Plan"_qs
                                                  << u"<details>\n# inside\n</details>\n\n### Plan"_qs;
    }

    void headingsUnderNotes()
    {
        QFETCH(QString, notes);
        QFETCH(QString, written);
        // The order matches the rows: blank lines are removed first, then headings are moved. The
        // document built below has to give the same text.
        QCOMPARE(MeetingNotesText::withHeadingsUnderNotes(MeetingNotesText::withoutBlankLinesAround(notes)), written);
        Meeting m = meeting(u"Review"_qs);
        m.notes = notes;
        // No transcript follows, so the notes end the document, with exactly one line break after
        // them.
        QVERIFY(meetingMarkdown(m, false, m_dates).endsWith(u"\n## Notes\n\n"_qs + written + u'\n'));
    }

    // The one decision the export and the assistant extension share.
    void insightsAreAddedWhenTheNotesLackThem_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("generated"); // the notes carry a generated section
        QTest::addColumn<bool>("added");
        QTest::newRow("no notes") << QString() << false << true;
        QTest::newRow("typed notes only") << u"- my own line"_qs << false << true;
        // The notes no longer contain the summary's wording, so the generated range alone tells
        // that the section is already there.
        QTest::newRow("generated, summary edited") << u"## Summary\nAgreed, mostly."_qs << true << false;
        // No range is set here; the summary's text standing inside a typed line is enough for it
        // not to be added again.
        QTest::newRow("summary quoted") << u"Note: Agreed on the layout.\n- more"_qs << false << false;
    }

    void insightsAreAddedWhenTheNotesLackThem()
    {
        QFETCH(QString, notes);
        QFETCH(bool, generated);
        QFETCH(bool, added);
        Meeting m = meeting(u"Review"_qs);
        MeetingInsights insights;
        insights.summary = u"Agreed on the layout."_qs;
        m.insights = insights;
        m.notes = notes;
        if (generated)
            m.notesAIRanges = {{0, 2, AISection::summary}};
        QCOMPARE(MeetingNotesText::lacksInsights(m), added);
        // The document must follow the same decision as the helper, so one expected value is used
        // for both.
        QCOMPARE(meetingMarkdown(m, false, m_dates).contains(u"\n## Summary\n\nAgreed on the layout.\n"_qs), added);
    }

    void transcriptNeedsTheFlagAndSegments()
    {
        Meeting m = meeting(u"T"_qs);
        m.notes = u" \n "_qs;
        // A transcript without segments must give the same document as none, even with the flag
        // set, and notes of mere whitespace must not open a section.
        m.transcript = Transcript{};
        const QString bare = meetingMarkdown(meeting(u"T"_qs), true, m_dates);
        QCOMPARE(meetingMarkdown(m, true, m_dates), bare);
        m.transcript->segments << segment(5, u"You"_qs, u"hi"_qs);
        QCOMPARE(meetingMarkdown(m, false, m_dates), bare);
        // With a segment and the flag both present, the section appears; a start of 5 s is written
        // as 00:05.
        QVERIFY(meetingMarkdown(m, true, m_dates).endsWith(u"\n## Transcript\n\n[00:05] You: hi\n"_qs));
    }

    void dateLine_data()
    {
        QTest::addColumn<std::optional<qint64>>("durationMs"); // none: no end
        QTest::addColumn<QString>("expected");
        const QString date = u"Mar 5, 2025, 9:30\u202FAM"_qs;
        QTest::newRow("no end") << std::optional<qint64>() << date;
        QTest::newRow("59.9 s") << std::optional<qint64>(59'900) << date;
        QTest::newRow("60 s") << std::optional<qint64>(60'000) << date + u" · 1 min"_qs;
        // 239 s is 3.98 minutes, written as 3: minutes are cut, not rounded. That is also why 59.9
        // s, less than one whole minute, adds nothing.
        QTest::newRow("3 min 59 s") << std::optional<qint64>(239'000) << date + u" · 3 min"_qs;
        // An end two minutes before the start gives the bare date and no negative length.
        QTest::newRow("end before start") << std::optional<qint64>(-120'000) << date;
    }

    void dateLine()
    {
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(QString, expected);
        Meeting m = meeting(u"x"_qs);
        if (durationMs)
            m.endedAt = m.startedAt.addMSecs(*durationMs);
        QCOMPARE(markdownDateLine(m, m_dates), expected);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unsafe characters") << u"a/b:c?"_qs << u"2025-03-05 a-b-c-.md"_qs;
        QTest::newRow("all ten") << u"1/2\\3:4?5%6*7|8\"9<0>"_qs << u"2025-03-05 1-2-3-4-5-6-7-8-9-0-.md"_qs;
        // A title made only of replaced signs would leave nothing but hyphens, so it falls back to
        // "Meeting". One real letter is enough to avoid that: "<b>" gives "-b-".
        QTest::newRow("only brackets") << u"<>"_qs << u"2025-03-05 Meeting.md"_qs;
        QTest::newRow("brackets and spaces") << u" < > "_qs << u"2025-03-05 Meeting.md"_qs;
        QTest::newRow("brackets around a word") << u"<b>"_qs << u"2025-03-05 -b-.md"_qs;
        QTest::newRow("only spaces") << u"   "_qs << u"2025-03-05 Meeting.md"_qs;
        QTest::newRow("trimmed") << u"\n Standup \t"_qs << u"2025-03-05 Standup.md"_qs;
        // Control characters are removed and not replaced by hyphens. U+0085 from the upper
        // control range goes as well, while "[31m", ordinary text once the escape is gone, stays.
        QTest::newRow("control characters") << u"Plan\u0007ning\u001b[31m\u0085"_qs << u"2025-03-05 Planning[31m.md"_qs;
        // U+202E reverses the direction of the text after it on screen, so a name that kept it
        // would be displayed with a different ending from its real one.
        QTest::newRow("direction override") << u"report\u202Edm.exe"_qs << u"2025-03-05 reportdm.exe.md"_qs;
        // The literal carries its length, so the NUL is part of the title and does not end it.
        QTest::newRow("only controls") << u"\u0000\u0001"_qs << u"2025-03-05 Meeting.md"_qs;
    }

    void fileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(markdownFileName(meeting(title), m_dates), expected);
    }

    void fileNameDateFollowsTheZone()
    {
        // 20:00 UTC on March 5 is 05:00 on March 6 in Tokyo, nine hours ahead, and the name takes
        // the local day.
        const Dates tokyo("en_US", "Asia/Tokyo");
        QCOMPARE(markdownFileName(meeting(u"Late"_qs, utcAt(2025, 3, 5, 20, 0)), tokyo), u"2025-03-06 Late.md"_qs);
    }

    void longTitlesAreCutWithinTheNameLimit()
    {
        // Four-byte characters: a cut must never split one.
        const QString title = QString(300, u'x') + QString::fromUtf8("😀").repeated(200);
        // The first title is over the limit within its one-byte letters, the second within its
        // four-byte characters, so a cut is tried in both kinds of text.
        for (const QString &t : {title, QString::fromUtf8("😀").repeated(200)}) {
            const QString name = markdownFileName(meeting(t), m_dates);
            // Common file systems allow 255 bytes, not characters, in a name. The 15 bytes kept
            // free hold what an export may append, such as the nine of " 0E7A3C2B".
            QVERIFY(name.toUtf8().size() + 15 <= 255);
            QVERIFY(name.endsWith(u".md"_qs));
            // A surrogate cut from its partner can't be written as UTF-8 and would come back
            // changed, so an equal round trip shows that no character was split.
            QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
            QVERIFY(!name.contains(QChar(QChar::ReplacementCharacter)));
        }
    }

    void nextStepAndActionItemLines_data()
    {
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<std::optional<QString>>("deadline");
        QTest::addColumn<QString>("expected");
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << u"Do it"_qs;
        // An empty text counts as missing: there is no stray comma or space where the owner would
        // stand.
        QTest::newRow("empty owner, deadline") << std::optional(QString()) << std::optional(u"Friday"_qs) << u"Do it (due Friday)"_qs;
        QTest::newRow("owner, empty deadline") << std::optional(u"Ana"_qs) << std::optional(QString()) << u"Do it (Ana)"_qs;
        QTest::newRow("both") << std::optional(u"Ana"_qs) << std::optional(u"Friday"_qs) << u"Do it (Ana, due Friday)"_qs;
    }

    void nextStepAndActionItemLines()
    {
        QFETCH(std::optional<QString>, owner);
        QFETCH(std::optional<QString>, deadline);
        QFETCH(QString, expected);
        QCOMPARE(nextStepMarkdownLine(NextStep{.description = u"Do it"_qs, .owner = owner, .deadline = deadline,
                                               .status = u"open"_qs}),
                 expected);
        ActionItem item{.description = u"Do it"_qs, .owner = owner, .status = u"open"_qs};
        // An action item holds a date where a next step holds free text, so a missing or empty
        // deadline becomes no date at all.
        if (deadline && !deadline->isEmpty())
            item.dueDate = utcAt(2025, 3, 7, 16, 0);
        // The same expected line serves both kinds of item once "Friday" is replaced by the
        // formatted date, which ties the two layouts together.
        QCOMPARE(actionItemMarkdownLine(item, m_dates),
                 QString(expected).replace(u"Friday"_qs, u"Mar 7, 2025, 4:00\u202FPM"_qs));
    }

    void exportAllKeepsEveryNameApart()
    {
        QTemporaryDir dir;
        // A file the user already had in the folder.
        QFile existing(dir.filePath(u"2025-03-06 Retro.md"_qs));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();

        QList<Meeting> meetings{meeting(u"Standup"_qs), meeting(u"Standup"_qs), meeting(u"Standup"_qs),
                                meeting(u"Retro"_qs, utcAt(2025, 3, 6, 10, 0))};
        // Fixed ids make the suffix predictable: it is the first eight hex digits in upper case,
        // so this one gives 0E7A3C2B.
        meetings[1].id = QUuid(u"{0e7a3c2b-1111-4222-8333-444455556666}"_qs);
        meetings[2].id = QUuid(u"{a1b2c3d4-0000-4000-8000-000000000000}"_qs);
        meetings[2].title = u"Standup "_qs; // trims to the same name

        const ExportReport report = exportAllMeetingsAsMarkdown(meetings, true, dir.path(), m_dates);
        QVERIFY(report.failures.isEmpty());
        // The first of three equal names stays plain and the later two get a part of their id.
        // Retro clashes with a file already on disk and not with another meeting, so it gets a
        // number.
        QCOMPARE(report.written, (QStringList{u"2025-03-05 Standup.md"_qs, u"2025-03-05 Standup 0E7A3C2B.md"_qs,
                                              u"2025-03-05 Standup A1B2C3D4.md"_qs, u"2025-03-06 Retro (2).md"_qs}));
        QCOMPARE(readFile(existing.fileName()), QByteArray("mine"));
        // Relies on the written names standing in the order of the meetings, which holds here
        // because none failed.
        for (qsizetype i = 0; i < meetings.size(); ++i)
            QCOMPARE(readFile(dir.filePath(report.written[i])), meetingMarkdown(meetings[i], true, m_dates).toUtf8());

        // A second export into the same folder replaces nothing either.
        const ExportReport again = exportAllMeetingsAsMarkdown({meetings[0]}, true, dir.path(), m_dates);
        // It is the same meeting as before, but the earlier file is kept and the new one numbered.
        QCOMPARE(again.written, QStringList{u"2025-03-05 Standup (2).md"_qs});
    }

    void exportFailuresAreReturned()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(u"gone"_qs);
        // The folder does not exist and is not created. Both meetings are reported, so the first
        // failure does not stop the run.
        const ExportReport report = exportAllMeetingsAsMarkdown({meeting(u"A"_qs), meeting(u"B"_qs)}, true, missing, m_dates);
        QVERIFY(report.written.isEmpty());
        QCOMPARE(report.failures.size(), 2);
        QCOMPARE(report.failures[1].fileName, u"2025-03-05 B.md"_qs);
        QVERIFY(report.failures[1].message.contains(u"2025-03-05 B.md"_qs));

        // A single export reports its failure through the returned Result, with a message, and not
        // through an ExportReport.
        const Result<void> single = exportMeetingAsMarkdown(meeting(u"A"_qs), true, missing + u"/a.md"_qs, m_dates);
        QVERIFY(!single.ok());
        QVERIFY(!single.error().isEmpty());
    }

    void exportOneMeetingWritesTheChosenFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"chosen.md"_qs);
        const Meeting m = fullMeeting();
        QVERIFY(exportMeetingAsMarkdown(m, false, path, m_dates).ok());
        QCOMPARE(readFile(path), meetingMarkdown(m, false, m_dates).toUtf8());
        // Lists the folder to show that the export leaves no other visible file beside the chosen
        // one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"chosen.md"_qs});
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMarkdownExport)
#include "TestMarkdownExport.moc"
