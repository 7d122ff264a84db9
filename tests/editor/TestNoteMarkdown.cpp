/*
 * Checks the conversion between stored Markdown notes and the editor's rich text in both
 * directions. Typically a test reads a text into a QTextDocument, looks at its paragraphs, then
 * writes it back and compares the text and the ranges of AI-authored lines; others build a
 * document by hand to reach states that reading does not produce. QtTest runs a function once for
 * each row added by its namesake ending in _data, so the rules sit in the rows and the function
 * only applies them. The last two tests use seeded random input instead of rows. Tests share no
 * state, as each makes its own documents.
 */
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "NoteDocuments.h"
#include "editor/NoteInlineMarkdown.h"
#include "editor/NoteMarkdown.h"
#include "editor/NoteStyle.h"
#include "state/NotesComposer.h"
#include "support/TestMain.h"

using NoteDocuments::contentOf;
using NoteDocuments::read;

namespace {

using Runs = QList<NoteInlineRun>;

// The fields of a run are text, bold, italic, in that order; these three helpers keep the bare
// flags out of the tables.
NoteInlineRun plain(const QString &text)
{
    return {text, false, false};
}
NoteInlineRun bold(const QString &text)
{
    return {text, true, false};
}
NoteInlineRun italic(const QString &text)
{
    return {text, false, true};
}

// The emphasis of each character of a block's content, as runs.
Runs runsOf(const QTextBlock &block)
{
    // Works on single characters and joins them again, so the result does not depend on how the
    // document splits its text into fragments.
    Runs runs;
    // Length of the list marker: the text "●\tx" has 3 characters and its content 1, so the walk
    // starts at index 2.
    const int skip = block.text().size() - contentOf(block).size();
    const QString text = block.text();
    for (int i = skip; i < text.size(); ++i) {
        const QTextCharFormat format = NoteDocuments::formatAt(block, i);
        const NoteInlineRun run{QString(text[i]), NoteStyle::isBold(format), format.fontItalic()};
        // Only emphasis separates runs. Neighbours that differ in colour or AI flag alone are
        // joined, which keeps the result comparable with what NoteInlineMarkdown::parse() returns.
        if (!runs.isEmpty() && runs.last().bold == run.bold && runs.last().italic == run.italic)
            runs.last().text += run.text;
        else
            runs.append(run);
    }
    return runs;
}

// Drops the AI ranges; tests that check those call NoteMarkdown::write() themselves.
QString written(const QTextDocument &document)
{
    return NoteMarkdown::write(document).text;
}

} // namespace

Q_DECLARE_METATYPE(NoteMarkdown::Line)
Q_DECLARE_METATYPE(Runs)

class TestNoteMarkdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");

        const int body = int(NoteBlockKind::body), h1 = int(NoteBlockKind::h1), h2 = int(NoteBlockKind::h2);
        const int bullet = int(NoteBlockKind::bullet), numbered = int(NoteBlockKind::numbered);
        QTest::newRow("heading 1") << "# Title" << h1 << 0 << "Title";
        QTest::newRow("heading 2") << "## Decisions" << h2 << 0 << "Decisions";
        // Indentation before a heading is discarded, while for lists and body text it becomes the
        // level.
        QTest::newRow("indented heading") << "\t# Title" << h1 << 0 << "Title";
        // One or two # followed by a space make a heading. Without the space, or with three #, the
        // line is body text and keeps its # characters.
        QTest::newRow("no space after #") << "#Title" << body << 0 << "#Title";
        QTest::newRow("three #") << "### x" << body << 0 << "### x";
        QTest::newRow("bullet") << "- x" << bullet << 0 << "x";
        QTest::newRow("empty bullet") << "- " << bullet << 0 << "";
        QTest::newRow("two tabs") << "\t\t- x" << bullet << 2 << "x";
        // Eight spaces give level 2, so four count as one step, yet two spaces alone also make a
        // step. Three spaces therefore give level 1 and leave one over; with that space before the
        // dash, the line is body text " - x" and not a bullet.
        QTest::newRow("eight spaces") << "        - x" << bullet << 2 << "x";
        QTest::newRow("tab and four spaces") << "\t    - x" << bullet << 2 << "x";
        QTest::newRow("two spaces") << "  - x" << bullet << 1 << "x";
        QTest::newRow("three spaces") << "   - x" << body << 1 << " - x";
        QTest::newRow("numbered") << "1. Call" << numbered << 0 << "Call";
        // The number itself is not part of the result, so "3." and "1." parse alike.
        QTest::newRow("other number") << "3. Call the vendor" << numbered << 0 << "Call the vendor";
        QTest::newRow("number and tab") << "12.\tx" << numbered << 0 << "x";
        QTest::newRow("number without space") << "3.x" << body << 0 << "3.x";
        QTest::newRow("indented numbered") << "\t1. x" << numbered << 1 << "x";
        QTest::newRow("empty") << "" << body << 0 << "";
        // A line of nothing but tabs loses them and stays at level 0, unlike a tab followed by
        // text.
        QTest::newRow("only tabs") << "\t\t" << body << 0 << "";
        QTest::newRow("summary line") << "The team agreed." << body << 0 << "The team agreed.";
        QTest::newRow("indented body") << "\tx" << body << 1 << "x";
        // Tabs beyond the deepest level are swallowed with the indentation; none of the 40 may
        // turn up in the text.
        QTest::newRow("depth capped") << QString(40, QLatin1Char('\t')) + "- x" << bullet << NoteStyle::kMaxIndentLevel
                                      << "x";
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(int, level);
        QFETCH(QString, text);
        QCOMPARE(NoteMarkdown::parseLine(line), (NoteMarkdown::Line{NoteBlockKind(kind), level, text}));
    }

    // Every line form read into rich text: paragraph kind, level, shown text,
    // and the line it is written back as.
    void lineForms_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("writtenBack");

        const int body = int(NoteBlockKind::body), h1 = int(NoteBlockKind::h1), h2 = int(NoteBlockKind::h2);
        const int bullet = int(NoteBlockKind::bullet), numbered = int(NoteBlockKind::numbered);
        // A heading keeps its # marker as visible text in the document, whereas a list line has
        // its "- " or number replaced by a glyph or number and a tab.
        QTest::newRow("heading 1") << "# Plan" << h1 << 0 << "# Plan" << "# Plan";
        QTest::newRow("heading 2") << "## Summary" << h2 << 0 << "## Summary" << "## Summary";
        // Heading text is taken literally: asterisks and backticks are shown as typed and need no
        // escaping on the way back.
        QTest::newRow("heading keeps markup") << "## **a** `b`" << h2 << 0 << "## **a** `b`" << "## **a** `b`";
        QTest::newRow("bullet 0") << "- x" << bullet << 0 << "●\tx" << "- x";
        QTest::newRow("bullet 1") << "\t- x" << bullet << 1 << "○\tx" << "\t- x";
        // Indentation is normalised when written: eight spaces come back as two tabs, so the line
        // differs from the input although kind and level are the same.
        QTest::newRow("bullet 2 from spaces") << "        - x" << bullet << 2 << "■\tx" << "\t\t- x";
        QTest::newRow("bullet 5") << "\t\t\t\t\t- x" << bullet << 5 << "■\tx" << "\t\t\t\t\t- x";
        // The stored number is lost on reading. The marker shown and the line written both use 1.
        QTest::newRow("numbered") << "3. Call the vendor" << numbered << 0 << "1.\tCall the vendor"
                                  << "1. Call the vendor";
        QTest::newRow("numbered 2") << "\t\t1. x" << numbered << 2 << "1.\tx" << "\t\t1. x";
        QTest::newRow("body") << "Plain words" << body << 0 << "Plain words" << "Plain words";
        QTest::newRow("indented body") << "\tPlain" << body << 1 << "Plain" << "\tPlain";
        // Two of the three spaces became the level and return as a tab. The third belongs to the
        // text, and one leading space is not read as indentation, so the new line parses to the
        // same paragraph.
        QTest::newRow("three spaces") << "   - x" << body << 1 << " - x" << "\t - x";
        QTest::newRow("sub-point") << "\t- detail" << bullet << 1 << "○\tdetail" << "\t- detail";
        QTest::newRow("too deep") << QString(30, QLatin1Char('\t')) + "- x" << bullet << NoteStyle::kMaxIndentLevel
                                  << "■\tx" << QString(NoteStyle::kMaxIndentLevel, QLatin1Char('\t')) + "- x";
        // The backslash is what keeps this a body paragraph. It is not shown, and writing has to
        // put it back or the next read would make a heading.
        QTest::newRow("escaped hash") << "\\# not a heading" << body << 0 << "# not a heading"
                                      << "\\# not a heading";
    }

    void lineForms()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(int, level);
        QFETCH(QString, shown);
        QFETCH(QString, writtenBack);

        const auto document = read(line);
        QCOMPARE(document->blockCount(), 1);
        const QTextBlock block = document->begin();
        QCOMPARE(NoteStyle::kindOf(block), NoteBlockKind(kind));
        QCOMPARE(NoteStyle::levelOf(block), level);
        QCOMPARE(block.text(), shown);
        QCOMPARE(written(*document), writtenBack);
    }

    void headingAndMarkerFormats()
    {
        const auto document = read(QStringLiteral("## Summary\n\t- item"));
        const QTextBlock heading = document->begin();
        // Offsets count shown characters. In "## Summary" offset 0 is the first # and offset 3 the
        // S; in the list item "○\titem" offset 0 is the glyph and offset 2 the first letter.
        const QTextCharFormat marker = NoteDocuments::formatAt(heading, 0);
        QVERIFY(marker.boolProperty(NoteStyle::HeadingMarkerProperty));
        QCOMPARE(marker.foreground().color(), NoteStyle::headingMarkerColor());
        QCOMPARE(NoteDocuments::formatAt(heading, 3).font(), NoteStyle::headingFormat(NoteBlockKind::h2).font());
        const QTextBlock item = heading.next();
        QCOMPARE(NoteDocuments::formatAt(item, 0).font(), NoteStyle::markerFormat(1).font());
        QCOMPARE(NoteDocuments::formatAt(item, 2).font(), NoteStyle::bodyFormat().font());
    }

    // Whole texts: lines joined by line feeds, a final line feed kept as an
    // empty last paragraph.
    void documents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("blocks");

        // A QTextDocument holds at least one block, so an empty text is one empty paragraph and
        // has to be written back without a line feed.
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("one line") << "- a" << 1;
        QTest::newRow("trailing line feed") << "- a\n" << 2;
        // Two line feeds separate three empty lines. The paragraph count is the number of line
        // feeds plus one throughout this table.
        QTest::newRow("blank lines") << "\n\n" << 3;
        QTest::newRow("mixed") << "# T\n\nbody\n- a\n\t1. b\n## H" << 6;
    }

    void documents()
    {
        QFETCH(QString, text);
        QFETCH(int, blocks);
        const auto document = read(text);
        QCOMPARE(document->blockCount(), blocks);
        QCOMPARE(written(*document), text);
        QVERIFY(NoteMarkdown::write(*document).ranges.isEmpty());
    }

    // Bold and italic inside a line, and the characters Markdown would take
    // for markup when the user typed them.
    void inlineText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<QString>("writtenBack");

        QTest::newRow("bold and italic") << "**Owner** and *date*"
                                         << Runs{bold("Owner"), plain(" and "), italic("date")}
                                         << "**Owner** and *date*";
        QTest::newRow("bold italic") << "***both*** x" << Runs{{"both", true, true}, plain(" x")} << "***both*** x";
        QTest::newRow("intraword") << "a*b*c" << Runs{plain("a"), italic("b"), plain("c")} << "a*b*c";
        // Both underscore forms are read, but emphasis is written with asterisks only.
        QTest::newRow("underscores") << "_it_ and __bold__" << Runs{italic("it"), plain(" and "), bold("bold")}
                                     << "*it* and **bold**";
        // Code spans and links have no counterpart in a run, so only their text survives and the
        // markup is gone after one read and write.
        QTest::newRow("code span") << "`code`" << Runs{plain("code")} << "code";
        QTest::newRow("link") << "[text](address)" << Runs{plain("text")} << "text";
        QTest::newRow("composer owner") << "[Ana] Send the deck" << Runs{plain("[Ana] Send the deck")}
                                        << "[Ana] Send the deck";
        // Closing asterisks after a blank do not end emphasis in Markdown, so the asterisks stay
        // text. They need no escapes when written, because they would be read the same way again.
        QTest::newRow("bold ending in space") << "**word **" << Runs{plain("**word **")} << "**word **";
        QTest::newRow("escapes") << "a\\*b\\*c" << Runs{plain("a*b*c")} << "a\\*b\\*c";
        // The entity is decoded on reading. The bare & is enough when writing, since " chips"
        // after it cannot form an entity.
        QTest::newRow("entity") << "fish &amp; chips" << Runs{plain("fish & chips")} << "fish & chips";
        QTest::newRow("lone asterisk") << "5 * 3" << Runs{plain("5 * 3")} << "5 * 3";
        QTest::newRow("blanks kept") << "  x  \t" << Runs{plain("  x  \t")} << "  x  \t";
        // The rest of this table holds block markup of Markdown: quotes, definitions, fences,
        // breaks and HTML. Inside a line these characters must stay plain text and gain no
        // escapes.
        QTest::newRow("looks like a list") << "* not a list" << Runs{plain("* not a list")} << "* not a list";
        QTest::newRow("looks like a quote") << "> not a quote" << Runs{plain("> not a quote")} << "> not a quote";
        QTest::newRow("looks like a definition") << "[a]: b" << Runs{plain("[a]: b")} << "[a]: b";
        QTest::newRow("looks like a fence") << "```x" << Runs{plain("```x")} << "```x";
        QTest::newRow("looks like a break") << "***" << Runs{plain("***")} << "***";
        QTest::newRow("html stays text") << "<b>x</b>" << Runs{plain("<b>x</b>")} << "<b>x</b>";
    }

    // Text of a list item, where the whole line after "- " is inline text.
    void inlineText()
    {
        QFETCH(QString, stored);
        QFETCH(Runs, runs);
        QFETCH(QString, writtenBack);

        QCOMPARE(NoteInlineMarkdown::parse(stored), runs);
        // The list prefix puts the stored text after a marker, so leading blanks or tabs in it
        // cannot be taken for indentation of the line.
        const auto document = read(QStringLiteral("- ") + stored);
        QCOMPARE(runsOf(document->begin()), runs);
        QCOMPARE(written(*document), QStringLiteral("- ") + writtenBack);
        // The written text may differ from the stored one, as with "`code`" and "code", but
        // reading it again must give the same runs.
        QCOMPARE(runsOf(read(written(*document))->begin()), runs);
    }

    // What the user typed comes back character for character, emphasis
    // included; emphasis never ends on a blank.
    void typedTextSurvives_data()
    {
        QTest::addColumn<Runs>("typed");
        QTest::addColumn<QString>("line");
        QTest::addColumn<Runs>("readBack");

        QTest::newRow("literal asterisks") << Runs{plain("a*b*c")} << "a\\*b\\*c" << Runs{plain("a*b*c")};
        QTest::newRow("backticks") << Runs{plain("`code`")} << "\\`code\\`" << Runs{plain("`code`")};
        // Escaping the square brackets is enough to break the link, so the parentheses stay bare.
        QTest::newRow("brackets") << Runs{plain("[text](address)")} << "\\[text\\](address)"
                                  << Runs{plain("[text](address)")};
        QTest::newRow("entity") << Runs{plain("&amp;")} << "\\&amp;" << Runs{plain("&amp;")};
        // The typed text is C:\* with one backslash. Both characters are escaped, which gives
        // C:\\\* in the stored line.
        QTest::newRow("backslash") << Runs{plain("C:\\*")} << "C:\\\\\\*" << Runs{plain("C:\\*")};
        // The trailing blank is moved out of the bold run, because "**word **" would not read back
        // as bold. The characters are kept, but the space comes back plain.
        QTest::newRow("bold then space") << Runs{bold("word "), plain("next")} << "**word** next"
                                         << Runs{bold("word"), plain(" next")};
        QTest::newRow("italic with blanks") << Runs{italic(" a ")} << " *a* " << Runs{plain(" "), italic("a"), plain(" ")};
        QTest::newRow("bold next to italic") << Runs{bold("a"), italic("b")} << "**a***b*" << Runs{bold("a"), italic("b")};
        QTest::newRow("bold around asterisk") << Runs{bold("2*3")} << "**2*3**" << Runs{bold("2*3")};
        // In "**(a)**b" the second pair of asterisks stands between punctuation and a letter,
        // where Markdown does not let it close. The emphasis is given up so that the characters
        // survive.
        QTest::newRow("inexpressible emphasis") << Runs{bold("(a)"), plain("b")} << "(a)b" << Runs{plain("(a)b")};
    }

    void typedTextSurvives()
    {
        QFETCH(Runs, typed);
        QFETCH(QString, line);
        QFETCH(Runs, readBack);

        QCOMPARE(NoteInlineMarkdown::write(typed, false), line);
        QCOMPARE(NoteInlineMarkdown::parse(line), readBack);
    }

    // A body paragraph whose text starts like another line form is kept a
    // body paragraph with the same text.
    void bodyTextThatLooksLikeMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");

        QTest::newRow("heading") << "# x" << "\\# x";
        QTest::newRow("heading 2") << "## x" << "\\## x";
        QTest::newRow("bullet") << "- x" << "\\- x";
        // The backslash goes before the dot, not the digits: a digit cannot be escaped in
        // Markdown.
        QTest::newRow("numbered") << "12. x" << "12\\. x";
        // A leading tab would be read as one level of indentation, so it is stored as a character
        // reference.
        QTest::newRow("leading tab") << "\tx" << "&#9;x";
        // Two leading spaces would also count as a level. Replacing the first with a reference
        // leaves one real space, which by itself is harmless, as the next row shows.
        QTest::newRow("leading spaces") << "  x" << "&#32; x";
        QTest::newRow("one leading space") << " x" << " x";
        QTest::newRow("number no space") << "3.x" << "3.x";
    }

    void bodyTextThatLooksLikeMarkup()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);

        QTextDocument document;
        QTextCursor cursor(&document);
        // Kind and level are set on the block itself, so the text can look like a heading or
        // bullet while the paragraph is body text.
        cursor.setBlockFormat(NoteStyle::paragraphFormat(NoteBlockKind::body, 0));
        cursor.insertText(text, NoteStyle::bodyFormat());
        QCOMPARE(written(document), line);
        const auto back = read(line);
        QCOMPARE(NoteStyle::kindOf(back->begin()), NoteBlockKind::body);
        QCOMPARE(back->begin().text(), text);
    }

    // Paragraphs the user changed so that they no longer match their kind.
    void editedParagraphs_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");

        // The list kind comes from the paragraph format, so a deleted glyph still gives a bullet
        // line, and in the next row a different glyph with its tab is dropped as a marker.
        QTest::newRow("bullet without glyph") << int(NoteBlockKind::bullet) << "item" << "- item";
        QTest::newRow("bullet with other glyph") << int(NoteBlockKind::bullet) << "•\titem" << "- item";
        // Here "2." is not recognised as the paragraph's own marker. It stays in the text, and a
        // new "1. " is put before it.
        QTest::newRow("numbered without marker") << int(NoteBlockKind::numbered) << "2.\titem" << "1. 2.\titem";
        // For headings the visible marker wins over the paragraph kind: one # in an h2 paragraph
        // writes a first-level heading.
        QTest::newRow("h2 edited to #") << int(NoteBlockKind::h2) << "# Title" << "# Title";
        // A heading paragraph without its # is written as body text, which is why the dash needs
        // an escape.
        QTest::newRow("heading without marker") << int(NoteBlockKind::h1) << "- Title" << "\\- Title";
    }

    void editedParagraphs()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, line);

        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.setBlockFormat(NoteStyle::paragraphFormat(NoteBlockKind(kind), 0));
        cursor.insertText(text, NoteStyle::bodyFormat());
        QCOMPARE(written(document), line);
        // The repaired line must be stable, so another read and write leaves it unchanged.
        QCOMPARE(written(*read(line)), line);
    }

    void aiLineRuns_data()
    {
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QList<NoteAIRange>>("ranges");

        QTest::newRow("none") << QList<int>{} << QList<NoteAIRange>{};
        QTest::newRow("0 1 4") << QList<int>{0, 1, 4}
                               << QList<NoteAIRange>{{0, 2, AISection::summary}, {4, 5, AISection::summary}};
        QTest::newRow("single") << QList<int>{7} << QList<NoteAIRange>{{7, 8, AISection::summary}};
        QTest::newRow("one run") << QList<int>{2, 3, 4} << QList<NoteAIRange>{{2, 5, AISection::summary}};
    }

    void aiLineRuns()
    {
        QFETCH(QList<int>, lines);
        QFETCH(QList<NoteAIRange>, ranges);
        QCOMPARE(NoteMarkdown::aiLineRuns(lines), ranges);
    }

    // Stored ranges mark whole lines, marker and text; whatever they hold.
    void aiRangesOnReading_data()
    {
        QTest::addColumn<QList<NoteAIRange>>("stored");
        QTest::addColumn<QList<NoteAIRange>>("writtenBack");

        const auto summary = AISection::summary;
        // The text has five lines, so the end is clipped from 10 to 5. A paragraph carries only an
        // AI flag, not a section, so topics comes back as summary.
        QTest::newRow("beyond the end") << QList<NoteAIRange>{{3, 10, AISection::topics}}
                                        << QList<NoteAIRange>{{3, 5, summary}};
        QTest::newRow("negative start") << QList<NoteAIRange>{{-5, 2, summary}} << QList<NoteAIRange>{{0, 2, summary}};
        QTest::newRow("reversed") << QList<NoteAIRange>{{4, 1, summary}} << QList<NoteAIRange>{};
        // Subtracting these bounds would overflow an int, and walking every line number between
        // them would take very long; they have to be clipped first.
        QTest::newRow("huge") << QList<NoteAIRange>{{std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                     summary}}
                              << QList<NoteAIRange>{{0, 5, summary}};
        QTest::newRow("overlapping") << QList<NoteAIRange>{{0, 2, AISection::decisions}, {1, 3, summary}, {1, 2, summary}}
                                     << QList<NoteAIRange>{{0, 3, summary}};
        QTest::newRow("empty range") << QList<NoteAIRange>{{2, 2, summary}} << QList<NoteAIRange>{};
        QTest::newRow("past the end") << QList<NoteAIRange>{{9, 12, summary}} << QList<NoteAIRange>{};
    }

    void aiRangesOnReading()
    {
        QFETCH(QList<NoteAIRange>, stored);
        QFETCH(QList<NoteAIRange>, writtenBack);

        // None of the five lines is empty. An empty line carries no flag and would split the
        // expected ranges.
        const QString text = QStringLiteral("## A\n- a\nsummary\n1. b\n\t- c");
        const auto document = read(text, stored);
        QCOMPARE(written(*document), text);
        QCOMPARE(NoteMarkdown::write(*document).ranges, writtenBack);
    }

    void aiMarkingCoversMarkerAndText()
    {
        const auto document = read(QStringLiteral("- a\nmine\n## H\n"), {{0, 4, AISection::topics}, {0, 1, AISection::summary}});
        QTextBlock block = document->begin();
        // The shown text is "●\ta", so these offsets are the glyph, the tab and the letter.
        for (const int offset : {0, 1, 2})
            QVERIFY(NoteStyle::isAIAuthored(NoteDocuments::formatAt(block, offset)));
        QCOMPARE(NoteDocuments::formatAt(block, 0).foreground().color(), NoteStyle::aiAuthoredColor());
        QCOMPARE(NoteDocuments::formatAt(document->findBlockByNumber(2), 0).foreground().color(),
                 NoteStyle::aiAuthoredColor());
        // The empty last line is never marked.
        QCOMPARE(NoteMarkdown::write(*document).ranges, (QList<NoteAIRange>{{0, 3, AISection::summary}}));
    }

    // The flag of a paragraph is its first character's.
    void aiFlagFromFirstCharacter()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.setBlockFormat(NoteStyle::paragraphFormat(NoteBlockKind::bullet, 0));
        QTextCharFormat marker = NoteStyle::markerFormat(0);
        NoteStyle::markAIAuthored(marker);
        cursor.insertText(NoteStyle::listMarker(NoteBlockKind::bullet, 0), marker);
        cursor.insertText(QStringLiteral("mine"), NoteStyle::bodyFormat());
        cursor.insertBlock(NoteStyle::paragraphFormat(NoteBlockKind::body, 0));
        cursor.insertText(QStringLiteral("x"), NoteStyle::bodyFormat());
        QCOMPARE(NoteMarkdown::write(document), (NotesMarkdown{QStringLiteral("- mine\nx"), {{0, 1, AISection::summary}}}));
    }

    // What the pipeline stores reads back into the same text and ranges.
    void composedNotesRoundTrip()
    {
        MeetingInsights insights;
        insights.summary = QStringLiteral("We agreed to *ship* on Friday [tentatively].");
        // The samples mix markup that survives, such as bold and italic, with a code span that
        // does not.
        insights.decisions = QList<QString>{QStringLiteral("Ship `v2`"), QStringLiteral("Hire **two** people")};
        ActionItem item;
        item.owner = QStringLiteral("Ana");
        item.description = QStringLiteral("Send the deck");
        insights.actionItems = QList<ActionItem>{item};
        insights.openQuestions = QList<QString>{QStringLiteral("Budget?")};
        const NotesComposer::NotesUpdate update =
            NotesComposer::notesWithInsights(insights, QStringLiteral("- my own line\n\tmore"), {});

        const auto document = read(update.notes, update.ranges);
        // Block 0 is a heading, so the summary is block 1. The asterisks around "ship" became
        // italics, while brackets without an address remain text.
        QCOMPARE(document->findBlockByNumber(1).text(), QStringLiteral("We agreed to ship on Friday [tentatively]."));
        QCOMPARE(NoteStyle::kindOf(document->findBlockByNumber(1)), NoteBlockKind::body);
        const NotesMarkdown back = NoteMarkdown::write(*document);
        // Code and link markup read as their text; all else comes back as stored.
        QString expected = update.notes;
        // The only expected difference in the text: the code span lost its backticks on reading.
        expected.replace(QStringLiteral("`v2`"), QStringLiteral("v2"));
        QCOMPARE(back.text, expected);
        QList<NoteAIRange> expectedRanges;
        // Line bounds must match exactly, but the section names are replaced by summary, the only
        // one writing reports.
        for (const NoteAIRange &range : update.ranges)
            expectedRanges.append({range.startLine, range.endLine, AISection::summary});
        // Sections are contiguous but separated by blank, unmarked lines.
        QCOMPARE(back.ranges, expectedRanges);
    }

    // write(read(write(D))) == write(D) over random documents, and what was
    // written reads back to the same characters.
    void randomDocumentsRoundTrip()
    {
        // The fixed seed repeats the same documents on each run, so the round number in a failure
        // message is enough to find the case again.
        NoteDocuments::RandomDocument random(20261213);
        for (int round = 0; round < 3000; ++round) {
            // Between 1 and 9 paragraphs, cycling with the round, so short documents are covered
            // as often as long ones.
            const auto original = random.make(1 + round % 9);
            const NotesMarkdown first = NoteMarkdown::write(*original);
            const auto reread = read(first.text, first.ranges);
            const NotesMarkdown second = NoteMarkdown::write(*reread);
            // Compares two written forms and not the original runs, because some typed emphasis
            // cannot be expressed and is dropped by the first write. After that nothing more may
            // change, neither text nor ranges.
            if (second != first)
                QFAIL(qPrintable(QStringLiteral("round %1:\n%2\n---\n%3").arg(round).arg(first.text, second.text)));
            // Has to hold before the loop below, which steps through both documents together and
            // stops only at the end of the original.
            QCOMPARE(reread->blockCount(), original->blockCount());
            for (QTextBlock a = original->begin(), b = reread->begin(); a.isValid(); a = a.next(), b = b.next()) {
                // Compared without list markers, because a marker deleted in the original is put
                // back on reading. A heading's # counts as content and is compared.
                if (contentOf(a) != contentOf(b))
                    QFAIL(qPrintable(QStringLiteral("round %1 line %2: [%3] became [%4]\n%5")
                                         .arg(round).arg(a.blockNumber()).arg(contentOf(a), contentOf(b), first.text)));
            }
        }
    }

    // Loading any list of ranges ends, marks only existing lines, and writes
    // back ranges inside the text.
    void randomRangesAreClipped()
    {
        QRandomGenerator random(7);
        const QString text = QStringLiteral("## A\n- a\n\n- b\nsummary\n\t- c\n");
        const int lines = 7;
        for (int round = 0; round < 2000; ++round) {
            QList<NoteAIRange> ranges;
            QList<bool> expected(lines, false);
            const int count = int(random.bounded(6));
            for (int i = 0; i < count; ++i) {
                // A quarter of the bounds are arbitrary 32-bit values, negative ones included, a
                // quarter lie between -10 and 9, and the rest between 0 and 8, close to the text,
                // so that many ranges hit real lines.
                auto bound = [&] {
                    switch (random.bounded(4)) {
                    case 0: return int(random.generate());
                    case 1: return int(random.bounded(20)) - 10;
                    default: return int(random.bounded(lines + 2));
                    }
                };
                // Braces evaluate their items from left to right, so start, end and section draw
                // from the generator in a fixed order and the seed gives the same ranges
                // everywhere.
                const NoteAIRange range{bound(), bound(), AISection(random.bounded(7))};
                ranges.append(range);
                // Clamping both bounds before looping keeps this to at most 7 steps even for huge
                // values, and a reversed range marks nothing.
                for (int line = std::max(range.startLine, 0); line < std::min(range.endLine, lines); ++line)
                    expected[line] = true;
            }
            QList<int> marked;
            for (int line = 0; line < lines; ++line) {
                const bool hasText = !text.split(QLatin1Char('\n'))[line].isEmpty();
                if (expected[line] && hasText)
                    marked.append(line);
            }
            const NotesMarkdown back = NoteMarkdown::write(*read(text, ranges));
            QCOMPARE(back.text, text);
            // Joins the expected lines with the function that the aiLineRuns() test checks against
            // fixed rows.
            QCOMPARE(back.ranges, NoteMarkdown::aiLineRuns(marked));
        }
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the output of
// moc is included after it.
BREVICANTO_TEST_MAIN(TestNoteMarkdown)
#include "TestNoteMarkdown.moc"
