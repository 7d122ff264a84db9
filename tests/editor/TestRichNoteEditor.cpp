/*
 * Drives a real, shown RichNoteEditor with synthetic keys, clicks, drags, drops, input-method
 * events and clipboard data, then compares what it stores as Markdown with what it draws. Most
 * tests follow one path: load stored notes, place the caret, press a script of keys, then read the
 * result from the notesEdited signal or from notes(). The signal comes late, after the event loop
 * has run, so a test must let events run before it looks at what was written. Document positions
 * differ from offsets in the stored text, because a list item is drawn with a marker glyph and a
 * tab in place of its Markdown prefix. The fixture's editor and signal spy are shared by most
 * tests and built anew for each data row.
 */
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

#include <cmath>

#include "NoteDocuments.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "editor/NoteStyle.h"
#include "editor/RichNoteEditor.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Presses a script of keys: plain characters are typed; {Return}, {Tab},
// {Backtab}, {Indent} (Ctrl+Tab), {Outdent} (Ctrl+Shift+Tab), {Bold},
// {Italic}, {Backspace}, {Delete}, {Home}, {End}, {Undo}, {WordBackspace}
// (Ctrl+Backspace), {WordDelete} (Ctrl+Delete), {Left}, {ShiftLeft}, {ShiftHome},
// {ShiftDown}, {SelectAll}, {Cut}, {Paste} (Ctrl+V), {ShiftInsert} are keys.
void press(QWidget *widget, const QString &script)
{
    // Names are matched exactly and without their braces. Shift+Tab is listed as Key_Backtab with
    // the Shift modifier because that is how Qt delivers it to a widget; sending Key_Tab with
    // Shift would test a key event that users do not produce.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
        {QStringLiteral("Return"), {Qt::Key_Return, Qt::NoModifier}},
        {QStringLiteral("Tab"), {Qt::Key_Tab, Qt::NoModifier}},
        {QStringLiteral("Backtab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
        {QStringLiteral("Indent"), {Qt::Key_Tab, Qt::ControlModifier}},
        {QStringLiteral("Outdent"), {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}},
        {QStringLiteral("Bold"), {Qt::Key_B, Qt::ControlModifier}},
        {QStringLiteral("Italic"), {Qt::Key_I, Qt::ControlModifier}},
        {QStringLiteral("Backspace"), {Qt::Key_Backspace, Qt::NoModifier}},
        {QStringLiteral("Delete"), {Qt::Key_Delete, Qt::NoModifier}},
        {QStringLiteral("Home"), {Qt::Key_Home, Qt::NoModifier}},
        {QStringLiteral("End"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("Undo"), {Qt::Key_Z, Qt::ControlModifier}},
        {QStringLiteral("WordBackspace"), {Qt::Key_Backspace, Qt::ControlModifier}},
        {QStringLiteral("WordDelete"), {Qt::Key_Delete, Qt::ControlModifier}},
        {QStringLiteral("Left"), {Qt::Key_Left, Qt::NoModifier}},
        {QStringLiteral("ShiftLeft"), {Qt::Key_Left, Qt::ShiftModifier}},
        {QStringLiteral("ShiftHome"), {Qt::Key_Home, Qt::ShiftModifier}},
        {QStringLiteral("ShiftDown"), {Qt::Key_Down, Qt::ShiftModifier}},
        {QStringLiteral("SelectAll"), {Qt::Key_A, Qt::ControlModifier}},
        {QStringLiteral("Cut"), {Qt::Key_X, Qt::ControlModifier}},
        {QStringLiteral("Paste"), {Qt::Key_V, Qt::ControlModifier}},
        {QStringLiteral("ShiftInsert"), {Qt::Key_Insert, Qt::ShiftModifier}},
    };
    // A name in braces is one key press and the index then jumps to its closing brace. For
    // "{Return}- a" the brace closes at 7, the name is the 6 characters from index 1, and the loop
    // goes on at index 8 with the dash. A literal opening brace therefore cannot be typed through
    // a script.
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script[i] == QLatin1Char('{')) {
            const qsizetype close = script.indexOf(QLatin1Char('}'), i);
            const auto key = keys.value(script.mid(i + 1, close - i - 1));
            QTest::keyClick(widget, key.first, key.second);
            i = close;
        } else {
            QTest::keyClicks(widget, QString(script[i]));
        }
    }
}

// textCursor() hands out a copy, so moving it has no effect on the editor until it is set back.
// Setting the position without KeepAnchor also drops any selection.
void placeCaret(RichNoteEditor &editor, int position)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

void caretToEnd(RichNoteEditor &editor)
{
    // characterCount() includes the separator that ends the last paragraph, so the last place a
    // caret can stand is one less. For "Intro" the count is 6 and the caret goes to 5.
    placeCaret(editor, editor.document()->characterCount() - 1);
}

QColor colourAt(const QTextBlock &block, int offset)
{
    return NoteDocuments::formatAt(block, offset).foreground().color();
}

// Short name for the expected-range tables further down, where the section is repeated in nearly
// each row.
const auto summary = AISection::summary;

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. init() and cleanup() run around each row, not just around each test, so a row never
// sees the text, undo stack or recorded signals of the row before it.
class TestRichNoteEditor : public QObject
{
    Q_OBJECT

private:
    // The spy is declared after the editor it watches, so it is also destroyed first.
    // pendingEditSurvivesDestruction() resets both by hand in that same order.
    std::unique_ptr<RichNoteEditor> m_editor;
    std::unique_ptr<QSignalSpy> m_edits;

    RichNoteEditor &editor() { return *m_editor; }

    // The notes the editor last wrote back, once its write-back has run.
    NotesMarkdown written()
    {
        // The editor defers its write-back to the event loop, so without this call a test would
        // read the state before its last keystrokes.
        QCoreApplication::processEvents();
        // Nothing written gives empty notes, which looks the same as empty text written back.
        // Tests that must prove that nothing was sent check the spy's count instead. The last
        // signal is also not removed, so a second call without a new edit returns the same notes
        // again.
        if (m_edits->isEmpty())
            return {};
        const QList<QVariant> last = m_edits->last();
        return NotesMarkdown{last.at(0).toString(), last.at(1).value<QList<NoteAIRange>>()};
    }

    // Block numbers start at 0 and match the lines of the stored notes. The returned handle is
    // looked up afresh on each call, so it should be fetched again after an edit that adds or
    // removes paragraphs.
    QTextBlock block(int number) { return editor().document()->findBlockByNumber(number); }

private Q_SLOTS:
    // The size is fixed because the click, paint and scroll checks depend on geometry, and the
    // window must be exposed and focused before key and focus checks mean anything.
    // pendingEditSurvivesDestruction() also calls this directly to rebuild the fixture.
    void init()
    {
        m_editor = std::make_unique<RichNoteEditor>();
        m_edits = std::make_unique<QSignalSpy>(m_editor.get(), &RichNoteEditor::notesEdited);
        m_editor->resize(800, 500);
        m_editor->show();
        m_editor->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    }

    // Runs after a failed row too. The appearance object is one instance for the whole process, so
    // the dark scheme set by darkSchemeRecolours() would otherwise leak into each later colour
    // check.
    void cleanup()
    {
        m_edits.reset();
        m_editor.reset();
        PLAppearance::instance().setOverride(std::nullopt);
    }

    // Each command and plain key from a stored note, the caret at its end.
    void keystrokes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("result");

        QTest::newRow("dash space") << "Intro" << "{Return}- a" << "Intro\n- a";
        // Each leading tab in the stored text is one indent level, so two indents on a new bullet
        // give two tabs before the dash.
        QTest::newRow("dash space then indents") << "Intro" << "{Return}- a{Indent}{Indent}" << "Intro\n\t\t- a";
        QTest::newRow("one dot space") << "Intro" << "{Return}1. a" << "Intro\n1. a";
        // The typed text stays body text, and the dot is stored with a backslash so that it is not
        // taken for a list number when the notes are read again. Only "1. " works as the numbered
        // shortcut.
        QTest::newRow("other number stays text") << "Intro" << "{Return}2. a" << "Intro\n2\\. a";
        QTest::newRow("hash space") << "Intro" << "{Return}# Title" << "Intro\n# Title";
        QTest::newRow("two hashes") << "Intro" << "{Return}## Title" << "Intro\n## Title";
        QTest::newRow("hash after heading marker") << "Intro" << "{Return}# # T" << "Intro\n# # T";
        QTest::newRow("dash inside text") << "Intro" << "{Return}abc - x" << "Intro\nabc - x";
        // A second dash in an item that already has its bullet is plain text, whereas the two rows
        // below show that "1. " and "# " do change the kind of an existing bullet item.
        QTest::newRow("dash after bullet marker") << "- " << "- x" << "- - x";
        QTest::newRow("number in bullet") << "- " << "1. x" << "1. x";
        QTest::newRow("hash in bullet") << "- " << "# x" << "# x";
        // Return copies both the kind and the level of the item it leaves. Numbered items are all
        // stored as "1.", so the new item below is "1. b" and not "2. b".
        QTest::newRow("return continues level 1") << "\t- a" << "{Return}b" << "\t- a\n\t- b";
        QTest::newRow("return continues numbered") << "1. a" << "{Return}b" << "1. a\n1. b";
        // The first Return makes an empty item, the second turns that item into an empty body line
        // and puts the caret in a new line below it. The result is thus three lines, with x on the
        // third.
        QTest::newRow("return on empty item ends list") << "- a" << "{Return}{Return}x" << "- a\n\nx";
        QTest::newRow("return on empty numbered") << "1. a" << "{Return}{Return}x" << "1. a\n\nx";
        QTest::newRow("return after heading") << "# T" << "{Return}x" << "# T\n- x";
        QTest::newRow("return in body") << "Intro" << "{Return}x" << "Intro\nx";
        QTest::newRow("tab 2 to 3") << "\t\t- a" << "{Indent}" << "\t\t\t- a";
        QTest::newRow("shift-tab 1 to 0") << "\t- a" << "{Outdent}" << "- a";
        QTest::newRow("numbered tab") << "1. a" << "{Indent}" << "\t1. a";
        QTest::newRow("bold typed") << "- a" << " {Bold}b{Bold}c" << "- a **b**c";
        QTest::newRow("italic typed in body") << "Intro" << " {Italic}b" << "Intro *b*";
        QTest::newRow("bold and italic typed") << "Intro" << " {Bold}{Italic}b" << "Intro ***b***";
        // Delete before a marker takes it away: the item is body text, which Ctrl+Tab leaves.
        QTest::newRow("tab once the marker is deleted") << "- a" << "{Home}{Delete}{Indent}" << "a";
        // Empty notes are shown as one bullet item, so the first letter typed lands behind a
        // marker and is stored with a dash.
        QTest::newRow("empty notes") << "" << "x" << "- x";
    }

    void keystrokes()
    {
        QFETCH(QString, stored);
        QFETCH(QString, keys);
        QFETCH(QString, result);

        editor().loadNotes(stored, {});
        // With empty notes the caret stays where loading put it, so the row also covers the place
        // a user starts typing from. emptyNotesOpenAsABulletItem() fixes that place at position 2,
        // behind the marker.
        if (!stored.isEmpty())
            caretToEnd(editor());
        press(&editor(), keys);
        // The text sent by the signal and the text read straight from the document are checked
        // separately, because a late or missing write-back would leave the second one right and
        // the first one old.
        QCOMPARE(written().text, result);
        QCOMPARE(editor().notes().text, result);
    }

    // Keys that are swallowed change nothing and write nothing back.
    void swallowedKeys_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("keys");

        // As many tabs as the highest level allows put the item at the deepest level, so the row
        // follows the constant if the limit changes.
        QTest::newRow("tab at deepest level") << QString(NoteStyle::kMaxIndentLevel, QLatin1Char('\t')) + "- a" << "{Indent}";
        QTest::newRow("shift-tab at level 0") << "- a" << "{Outdent}";
        QTest::newRow("shift-tab numbered 0") << "1. a" << "{Outdent}";
        QTest::newRow("indent in heading") << "# T" << "{Indent}";
        QTest::newRow("indent in body") << "Intro" << "{Indent}";
        QTest::newRow("emphasis in heading") << "# T" << "{Bold}{Italic}";
        // Alone in its window the editor has nowhere to move the focus to.
        QTest::newRow("tab with nowhere to go") << "- a" << "{Tab}";
        QTest::newRow("shift-tab with nowhere to go") << "Intro" << "{Backtab}";
    }

    void swallowedKeys()
    {
        QFETCH(QString, stored);
        QFETCH(QString, keys);

        editor().loadNotes(stored, {});
        caretToEnd(editor());
        press(&editor(), keys);
        // A wrongly queued write-back would only show up after the event loop has run; counting
        // straight after the key press would give 0 in any case.
        QCoreApplication::processEvents();
        QCOMPARE(m_edits->count(), 0);
        QCOMPARE(editor().notes().text, stored);
        QVERIFY(editor().hasFocus());
    }

    void shortcutLooksAndCaret()
    {
        editor().loadNotes(QStringLiteral("Intro"), {});
        caretToEnd(editor());
        // The shortcut and both indents act on an item without words, so the paragraph holds only
        // its marker. The glyph changes with the level: a filled circle at 0, an open circle at 1,
        // a square at 2.
        press(&editor(), QStringLiteral("{Return}- {Indent}{Indent}"));
        const QTextBlock item = block(1);
        QCOMPARE(item.text(), QStringLiteral("■\t"));
        QCOMPARE(NoteStyle::kindOf(item), NoteBlockKind::bullet);
        QCOMPARE(NoteStyle::levelOf(item), 2);
        // The marker is two characters, the glyph and a tab, so the caret must stand at offset 2.
        // Offset 3 below then falls inside the typed word and shows that the marker's face did not
        // spread into it.
        QCOMPARE(editor().textCursor().position(), item.position() + 2);
        press(&editor(), QStringLiteral("word"));
        QCOMPARE(NoteDocuments::formatAt(item, 3).font(), NoteStyle::bodyFormat().font());

        press(&editor(), QStringLiteral("{Return}# Head"));
        const QTextBlock heading = block(2);
        // Unlike a list marker, a heading's "# " is kept as real text in the paragraph and just
        // drawn in its own colour. That is why offset 0 is checked for the marker colour and
        // offset 3, inside "Head", for the heading font.
        QCOMPARE(heading.text(), QStringLiteral("# Head"));
        QCOMPARE(colourAt(heading, 0), NoteStyle::headingMarkerColor());
        QCOMPARE(NoteDocuments::formatAt(heading, 3).font(), NoteStyle::headingFormat(NoteBlockKind::h1).font());
    }

    // "#" and a space in a paragraph that has text turn all of it into heading text.
    void headingShortcutRestylesText()
    {
        editor().loadNotes(QStringLiteral("some words"), {});
        placeCaret(editor(), 0);
        press(&editor(), QStringLiteral("## "));
        QCOMPARE(editor().notes().text, QStringLiteral("## some words"));
        QCOMPARE(NoteDocuments::formatAt(block(0), 5).font(), NoteStyle::headingFormat(NoteBlockKind::h2).font());
        // The three typed characters "## " remain in front of the words, so the caret ends at 3,
        // right before "some". Offset 5 above is inside "some", text that was there before the
        // shortcut.
        QCOMPARE(editor().textCursor().position(), 3);
    }

    void returnInsideItemMovesTheRest()
    {
        editor().loadNotes(QStringLiteral("\t- abcd"), {});
        // Two characters of marker plus the two letters "ab". Return must give "cd" a marker of
        // its own and leave the caret behind that marker, not at the start of the paragraph.
        placeCaret(editor(), 2 + 2);
        press(&editor(), QStringLiteral("{Return}"));
        QCOMPARE(written().text, QStringLiteral("\t- ab\n\t- cd"));
        QCOMPARE(block(1).text(), QStringLiteral("○\tcd"));
        QCOMPARE(editor().textCursor().position(), block(1).position() + 2);
    }

    // Return inside a heading starts a bullet item below; what moves into it
    // is body text, not heading text.
    void returnInsideHeadingMovesTheRestAsBody()
    {
        editor().loadNotes(QStringLiteral("## Head"), {});
        // Three characters of "## " plus "He". In the new item below, offsets 0 and 1 are the
        // bullet and its tab, so offsets 2, 3 and 4 are the typed x and the moved "ad".
        placeCaret(editor(), 5);
        press(&editor(), QStringLiteral("{Return}x"));
        QCOMPARE(written().text, QStringLiteral("## He\n- xad"));
        QCOMPARE(NoteStyle::kindOf(block(1)), NoteBlockKind::bullet);
        for (int offset : {2, 3, 4})
            QCOMPARE(NoteDocuments::formatAt(block(1), offset).font(), NoteStyle::bodyFormat().font());
    }

    // Text typed after changing an item's level (Ctrl+Tab, Ctrl+Shift+Tab)
    // keeps the body's letter spacing and the emphasis of the text before it.
    void typingAfterAnIndentKeepsTheBodyLook_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("bold");
        QTest::newRow("indent at the end") << "- a" << "{Indent}x" << false;
        QTest::newRow("outdent at the end") << "\t- a" << "{Outdent}x" << false;
        QTest::newRow("indent an empty item") << "- " << "{Indent}x" << false;
        QTest::newRow("indent after bold text") << "- a **b**" << "{Indent}x" << true;
    }

    void typingAfterAnIndentKeepsTheBodyLook()
    {
        QFETCH(QString, stored);
        QFETCH(QString, keys);
        QFETCH(bool, bold);
        editor().loadNotes(stored, {});
        caretToEnd(editor());
        press(&editor(), keys);
        const QTextBlock item = block(0);
        const int x = item.text().indexOf(QLatin1Char('x'));
        // A missing x gives -1 and an x in front of the marker gives 0, so both fail here before
        // the format is looked up.
        QVERIFY(x > 0);
        const QFont typed = NoteDocuments::formatAt(item, x).font();
        // Spacing, weight and family are compared one by one, because the row with bold text must
        // differ from the body font in weight and nothing else that matters here.
        QCOMPARE(typed.letterSpacing(), NoteStyle::bodyFormat().font().letterSpacing());
        QCOMPARE(typed.bold(), bold);
        QCOMPARE(typed.family(), NoteStyle::bodyFormat().font().family());
    }

    void returnOnEmptyItemBeforeOthers()
    {
        editor().loadNotes(QStringLiteral("- \n- b"), {});
        placeCaret(editor(), 2);
        // Return on the empty item makes it an empty body line. As another paragraph already
        // follows, no further line is added and the caret moves to the start of that paragraph;
        // compare the end-of-list rows of keystrokes(), where x needs a new line.
        press(&editor(), QStringLiteral("{Return}"));
        QCOMPARE(written().text, QStringLiteral("\n- b"));
        QCOMPARE(editor().textCursor().position(), block(1).position());
        QCOMPARE(NoteStyle::kindOf(block(0)), NoteBlockKind::body);
    }

    void tabMovesOnlyTheFirstSelectedItem()
    {
        // The selected text keeps its emphasis and AI colour.
        editor().loadNotes(QStringLiteral("- a\n- **b**\n- c"), {{1, 3, AISection::summary}});
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(block(0).position() + 2);
        cursor.setPosition(block(2).position() + 3, QTextCursor::KeepAnchor);
        editor().setTextCursor(cursor);
        press(&editor(), QStringLiteral("{Indent}"));
        QCOMPARE(written(), (NotesMarkdown{QStringLiteral("\t- a\n- **b**\n- c"), {{1, 3, AISection::summary}}}));
        QCOMPARE(editor().textCursor().selectionStart(), block(0).position() + 2);
        QCOMPARE(editor().textCursor().selectionEnd(), block(2).position() + 3);
        // A line's x is relative to its block, so the block's own x is added and the document
        // margin taken off. What is left is the indent of one level.
        QCOMPARE(block(0).layout()->lineAt(0).x() + editor().document()->documentLayout()->blockBoundingRect(block(0)).x()
                     - editor().document()->documentMargin(),
                 22.0);
    }

    // Tab and Shift+Tab leave the notes from every kind of paragraph, as
    // they leave any field, and type nothing.
    void tabLeavesTheNotes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << "";
        QTest::newRow("bullet") << "- a";
        QTest::newRow("nested numbered") << "\t1. a";
        QTest::newRow("heading") << "# T";
        QTest::newRow("body") << "Intro";
    }

    void tabLeavesTheNotes()
    {
        QFETCH(QString, stored);
        // The form stands on the stack and owns the three fields, so they go with it at the end of
        // the row. The order in which the fields are created is the order Tab walks through them.
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *before = new QLineEdit(&form);
        auto *notes = new RichNoteEditor(&form);
        auto *after = new QLineEdit(&form);
        for (QWidget *w : {static_cast<QWidget *>(before), static_cast<QWidget *>(notes), static_cast<QWidget *>(after)})
            layout->addWidget(w);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        notes->loadNotes(stored, {});
        // Compared with what the editor reads back after loading, not with the stored text, since
        // empty notes are shown as a bullet item and the check should not depend on how that reads
        // back.
        const QString shown = notes->notes().text;
        for (const auto &[key, target] : {std::pair{Qt::Key_Tab, after}, std::pair{Qt::Key_Backtab, before}}) {
            // The key press of the round before moved the focus away, so each round has to give it
            // back to the notes first.
            notes->setFocus();
            placeCaret(*notes, notes->document()->characterCount() - 1);
            QTest::keyClick(notes, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY(target->hasFocus());
        }
        QCOMPARE(notes->notes().text, shown);
    }

    // Ctrl+B and Ctrl+I on a selection: on unless all of it has the
    // emphasis, list markers and headings untouched, AI text made the user's.
    void emphasisOnSelection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<NoteAIRange>>("ranges");
        QTest::addColumn<int>("from"); // document positions
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("result");

        // Positions count the drawn text, not the stored one. In "- one two" the marker takes 0
        // and 1, so "one" is 2 to 5. In "- a\n- b" each paragraph is three characters and the
        // separator one, so 0 to 7 covers both items with their markers. "Generated" is 9 long, so
        // "more" runs from 10 to 14.
        const QList<NoteAIRange> none;
        QTest::newRow("word of an item") << "- one two" << none << 2 << 5 << "{Bold}" << "- **one** two";
        QTest::newRow("all bold turns off") << "- **one** two" << none << 2 << 5 << "{Bold}" << "- one two";
        QTest::newRow("partly bold turns on") << "**one** two" << none << 0 << 7 << "{Bold}" << "**one two**";
        QTest::newRow("across items") << "- a\n- b" << none << 0 << 7 << "{Italic}" << "- *a*\n- *b*";
        QTest::newRow("heading left alone") << "# T\nx" << none << 0 << 5 << "{Bold}" << "# T\n**x**";
        QTest::newRow("bold then italic") << "one" << none << 0 << 3 << "{Bold}{Italic}" << "***one***";
        QTest::newRow("AI text") << "Generated\nmore" << QList<NoteAIRange>{{0, 2, AISection::summary}} << 0 << 14
                                 << "{Bold}" << "**Generated**\n**more**";
    }

    void emphasisOnSelection()
    {
        QFETCH(QString, stored);
        QFETCH(QList<NoteAIRange>, ranges);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, keys);
        QFETCH(QString, result);

        editor().loadNotes(stored, ranges);
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor().setTextCursor(cursor);
        press(&editor(), keys);
        // The expected range list is empty in all rows: emphasis is an edit, so paragraphs that
        // the AI wrote lose their marking along with the change.
        QCOMPARE(written(), (NotesMarkdown{result, {}}));
        // Each opening brace in the script stands for one command, so "{Bold}{Italic}" is undone
        // twice. The comparison includes the ranges, so undo must bring back the AI marking as
        // well as the text.
        press(&editor(), QStringLiteral("{Undo}").repeated(keys.count(QLatin1Char('{')))); // each key one step
        QCOMPARE(editor().notes(), (NotesMarkdown{stored, ranges}));
    }

    // Each command is one undo step.
    void undoSteps_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("afterUndo");

        // Undoing the shortcut takes back the marker together with the space that triggered it,
        // and leaves the dash that was typed before.
        QTest::newRow("shortcut") << "Intro" << "{Return}- {Undo}" << "Intro\n-";
        QTest::newRow("return in list") << "- a" << "{Return}{Undo}" << "- a";
        QTest::newRow("end of list") << "- a\n- " << "{Return}{Undo}" << "- a\n- ";
        QTest::newRow("tab") << "\t- a" << "{Indent}{Undo}" << "\t- a";
        QTest::newRow("heading") << "Intro" << "{Return}# {Undo}" << "Intro\n#";
        // Typed characters are one step, up to a space.
        QTest::newRow("typed word") << "Intro" << "{Return}abc{Undo}" << "Intro\n";
        // The space closes the first step and belongs to it. Undo therefore removes "cd" and
        // leaves "ab " with its space.
        QTest::newRow("typed words") << "Intro" << "{Return}ab cd{Undo}" << "Intro\nab ";
    }

    void undoSteps()
    {
        QFETCH(QString, stored);
        QFETCH(QString, keys);
        QFETCH(QString, afterUndo);

        editor().loadNotes(stored, {});
        caretToEnd(editor());
        // Typing before the command is its own step.
        press(&editor(), keys);
        QCOMPARE(editor().notes().text, afterUndo);
    }

    // Editing an AI-written paragraph makes all of it the user's.
    void aiParagraphBecomesTheUsers_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<NoteAIRange>>("ranges");

        // "## Summary" / "Generated line" / "- item" / "mine"
        QTest::newRow("typing in the middle") << 1 << 4 << "x" << QList<NoteAIRange>{{0, 1, summary}, {2, 3, summary}};
        QTest::newRow("return at end of item") << 2 << 6 << "{Return}"
                                               << QList<NoteAIRange>{{0, 2, summary}};
        QTest::newRow("backspace at end") << 1 << 14 << "{Backspace}" << QList<NoteAIRange>{{0, 1, summary}, {2, 3, summary}};
        QTest::newRow("backspace after an item's marker") << 2 << 2 << "{Backspace}" << QList<NoteAIRange>{{0, 2, summary}};
        // The Delete at offset 14, the end of "Generated line", pulls the item into the line. Two
        // AI paragraphs become one that the user edited, so just the heading keeps its marking.
        QTest::newRow("delete joining an item") << 1 << 14 << "{Delete}" << QList<NoteAIRange>{{0, 1, summary}};
        QTest::newRow("heading typed into") << 0 << 10 << "!" << QList<NoteAIRange>{{1, 3, summary}};
        QTest::newRow("typing in own line") << 3 << 4 << "!"
                                            << QList<NoteAIRange>{{0, 3, summary}};
    }

    void aiParagraphBecomesTheUsers()
    {
        QFETCH(int, line);
        QFETCH(int, offset);
        QFETCH(QString, keys);
        QFETCH(QList<NoteAIRange>, ranges);

        editor().loadNotes(QStringLiteral("## Summary\nGenerated line\n- item\nmine"), {{0, 3, AISection::summary}});
        // Checks that loading really coloured the paragraph; without this, the colour checks after
        // the edit could pass in a document that never had AI text.
        QCOMPARE(colourAt(block(1), 0), NoteStyle::aiAuthoredColor());
        placeCaret(editor(), block(line).position() + offset);
        press(&editor(), keys);
        QCOMPARE(written().ranges, ranges);
        for (QTextBlock b = editor().document()->begin(); b.isValid(); b = b.next()) {
            // The same half-open test as the stored ranges: with {0, 1} and {2, 3}, block 1 lies
            // in neither and must have the user's colour. The offset used below is the text's
            // length minus that of its words, so "## Summary" is sampled at 10 - 7 = 3.
            const bool ai = std::any_of(ranges.begin(), ranges.end(), [&](const NoteAIRange &r) {
                return b.blockNumber() >= r.startLine && b.blockNumber() < r.endLine;
            });
            // The words: a heading's "## " is drawn in its own colour, as it reads back.
            if (b.length() > 1)
                QCOMPARE(colourAt(b, int(b.text().size() - NoteDocuments::wordsOf(b).size())),
                         ai ? NoteStyle::aiAuthoredColor() : NoteStyle::textColor());
        }
    }

    // Re-indenting replaces the marker: the item becomes the user's.
    void reindentedAIItem()
    {
        editor().loadNotes(QStringLiteral("- item"), {{0, 1, AISection::topics}});
        placeCaret(editor(), 3);
        press(&editor(), QStringLiteral("{Indent}"));
        QCOMPARE(written(), (NotesMarkdown{QStringLiteral("\t- item"), {}}));
    }

    void undoRestoresTheAIParagraph()
    {
        editor().loadNotes(QStringLiteral("Generated"), {{0, 1, AISection::summary}});
        caretToEnd(editor());
        press(&editor(), QStringLiteral("x"));
        QCOMPARE(written().ranges, QList<NoteAIRange>{});
        // Undo is an edit like any other here: it must write back again, now with the old text and
        // the old range, and the paragraph must be drawn in the AI colour once more.
        press(&editor(), QStringLiteral("{Undo}"));
        QCOMPARE(written(), (NotesMarkdown{QStringLiteral("Generated"), {{0, 1, AISection::summary}}}));
        QCOMPARE(colourAt(block(0), 0), NoteStyle::aiAuthoredColor());
    }

    // Loading writes nothing back and promotes nothing.
    void loadsAreNotEdits()
    {
        editor().loadNotes(QStringLiteral("## A\n- b"), {{0, 2, AISection::decisions}});
        editor().setNotes(QStringLiteral("## Other"), {{0, 1, AISection::summary}});
        // The queue is emptied before counting, because a write-back caused by either load would
        // still be waiting here.
        QCoreApplication::processEvents();
        QCOMPARE(m_edits->count(), 0);
        QCOMPARE(editor().notes(), (NotesMarkdown{QStringLiteral("## Other"), {{0, 1, AISection::summary}}}));
        // Only the ranges changed: the marking stays as it is.
        editor().setNotes(QStringLiteral("## Other"), {});
        QCOMPARE(editor().notes().ranges, (QList<NoteAIRange>{{0, 1, AISection::summary}}));
        // The undo stack starts with the load.
        QVERIFY(!editor().document()->isUndoAvailable());
    }

    // Long notes loaded into a shown editor, over notes it already laid out:
    // the top is painted at once, and the rest is laid out behind it until
    // the scroll range covers the whole document and the end scrolls into view.
    void longNotesAreLaidOutWhole()
    {
        editor().loadNotes(QStringLiteral("## Earlier\n- a short note"), {});
        QCoreApplication::processEvents();
        QStringList lines;
        // Every tenth line is a heading, so the layout has to deal with paragraphs of different
        // height and cannot get the total from a single line height.
        for (int i = 0; i < 3000; ++i)
            lines << (i % 10 == 0 ? QStringLiteral("## Topic %1").arg(i) : QStringLiteral("- Point %1 about the rollout").arg(i));
        editor().loadNotes(lines.join(u'\n'), {});
        // The layout is on again (the width follows the scroll bar that now shows).
        QVERIFY(editor().document()->pageSize().width() > 0);
        QCOMPARE(editor().document()->blockCount(), 3000);

        // Grabbed before the event loop runs again, so the picture shows what the load alone has
        // prepared. The bottom right pixel stands for the background, and any different pixel in
        // the top quarter counts as painted text.
        const QImage first = editor().viewport()->grab().toImage();
        const QColor background = first.pixelColor(first.width() - 1, first.height() - 1);
        bool painted = false;
        for (int y = 0; y < first.height() / 4 && !painted; ++y)
            for (int x = 0; x < first.width() && !painted; ++x)
                painted = first.pixelColor(x, y) != background;
        QVERIFY(painted);

        QScrollBar *bar = editor().verticalScrollBar();
        // A function and not a stored number, because the document grows while it is laid out in
        // the background. The height is rounded up to whole pixels, and the check below allows a
        // difference of one for rounding.
        const auto fullRange = [&] {
            return int(std::ceil(editor().document()->documentLayout()->documentSize().height()))
                - editor().viewport()->height();
        };
        // The macro keeps the event loop running while it waits, which is what lets the background
        // layout go on. It ends as soon as the condition holds; 30 seconds is just the upper
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(bar->maximum() - fullRange()) <= 1, 30000);
        caretToEnd(editor());
        editor().ensureCursorVisible();
        // The caret is in block 2999, so a paragraph near the top of the view must be among the
        // last ones. This fails if the scroll bar reached its end while the text shown there
        // belonged to an earlier part.
        QVERIFY(editor().cursorForPosition(QPoint(10, 10)).blockNumber() > 2950);
        QVERIFY(editor().viewport()->rect().contains(editor().cursorRect().center()));
    }

    void emptyNotesOpenAsABulletItem()
    {
        editor().loadNotes(QString(), {});
        QCOMPARE(block(0).text(), QStringLiteral("●\t"));
        QCOMPARE(editor().textCursor().position(), 2);
        // The marker on screen is not part of the empty notes, so being handed the same empty text
        // again must not count as a change or write anything back.
        editor().setNotes(QString(), {});
        QCoreApplication::processEvents();
        QCOMPARE(m_edits->count(), 0);
    }

    // Text written at the start of a list item, by every way text enters
    // the notes, lands after the item's marker in the body's face, with the
    // emphasis switched on just before, whatever put the caret there: a click
    // on the bullet, left of it, above or below the line, right of it, Tab
    // from the field before the notes, Return after an item.
    void textAtAnItemsStart_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("caret");
        QTest::addColumn<QString>("emphasis");
        QTest::addColumn<QString>("result");

        // The first string is more than a label: the test looks for "numbered" and "after Return"
        // in it and decides from its start or end whether to click and where. Rewording an entry
        // can change what its rows do. The second string is the stored text expected in front of
        // the entered words.
        const QList<std::pair<QString, QString>> carets = {
            {QStringLiteral("on the bullet"), QStringLiteral("- ")},
            {QStringLiteral("left of the bullet"), QStringLiteral("- ")},
            {QStringLiteral("above the line"), QStringLiteral("- ")},
            {QStringLiteral("below the line"), QStringLiteral("- ")},
            {QStringLiteral("right of the bullet"), QStringLiteral("- ")},
            {QStringLiteral("no click"), QStringLiteral("- ")},
            {QStringLiteral("after Tab focus"), QStringLiteral("- ")},
            {QStringLiteral("new item after Return"), QStringLiteral("- alpha\n- ")},
            {QStringLiteral("on a numbered item's number"), QStringLiteral("1. ")},
            {QStringLiteral("new numbered item after Return"), QStringLiteral("1. alpha\n1. ")},
        };
        const QList<std::pair<QString, QString>> emphases = {
            {QStringLiteral("none"), QStringLiteral("bold plain")},
            {QStringLiteral("bold"), QStringLiteral("**bold** plain")},
            {QStringLiteral("italic"), QStringLiteral("*bold* plain")},
        };
        // Five ways, ten caret places and three emphases would be 150 rows; drops run without
        // emphasis, which takes away 20 and leaves 130.
        for (const QString &way : {u"typed"_s, u"input method"_s, u"pasted (Ctrl+V)"_s, u"pasted rich text (Shift+Insert)"_s,
                                  u"dropped"_s}) {
            for (const auto &[caret, prefix] : carets) {
                for (const auto &[emphasis, text] : emphases) {
                    // A drop goes where the pointer is, not to a caret that
                    // carries emphasis.
                    if (way == u"dropped" && emphasis != u"none")
                        continue;
                    QTest::addRow("%s, %s, %s", qPrintable(way), qPrintable(caret), qPrintable(emphasis))
                        << way << caret << emphasis << prefix + text;
                }
            }
        }
    }

    void textAtAnItemsStart()
    {
        QFETCH(QString, way);
        QFETCH(QString, caret);
        QFETCH(QString, emphasis);
        QFETCH(QString, result);

        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *before = new QLineEdit(&form);
        auto *notes = new RichNoteEditor(&form);
        layout->addWidget(before);
        layout->addWidget(notes);
        form.resize(800, 500);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy edits(notes, &RichNoteEditor::notesEdited);

        const bool numbered = caret.contains(u"numbered");
        const bool afterReturn = caret.contains(u"after Return");
        // Rows for a new item start from an item "alpha" and get the second one by a real Return
        // below. The others start from an empty numbered item or from empty notes, which open as a
        // bullet.
        notes->loadNotes(afterReturn ? (numbered ? u"1. alpha"_s : u"- alpha"_s) : (numbered ? u"1. "_s : QString()), {});
        if (caret == u"after Tab focus") {
            // Focus must arrive by the key and not by a call to setFocus(), since gaining focus
            // through Tab could place the caret or select text in its own way.
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
            QVERIFY(notes->hasFocus());
        } else {
            notes->setFocus();
        }
        if (afterReturn) {
            placeCaret(*notes, notes->document()->characterCount() - 1);
            QTest::keyClick(notes, Qt::Key_Return);
        }
        // Where the pointer is: the click's point, else on the marker.
        const QTextBlock start = notes->document()->lastBlock();
        QTextCursor afterMarker(notes->document());
        // The caret rectangle right behind the marker is the base for all pointer positions.
        // Twelve pixels to its left is the marker itself, which is also where a drop lands in rows
        // that do not click elsewhere.
        afterMarker.setPosition(start.position() + NoteStyle::markerLength(NoteStyle::kindOf(start), start.text()));
        const QRect line = notes->cursorRect(afterMarker);
        QPoint pointer(line.left() - 12, line.center().y());
        if (caret == u"left of the bullet")
            pointer = QPoint(1, line.center().y());
        else if (caret == u"above the line")
            pointer = QPoint(line.left() + 30, 1);
        else if (caret == u"below the line")
            pointer = QPoint(line.right() + 40, line.bottom() + 120);
        else if (caret == u"right of the bullet")
            pointer = QPoint(line.right() + 200, line.center().y());
        if (caret.startsWith(u"on ") || caret.endsWith(u" the bullet") || caret.endsWith(u" the line"))
            QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, pointer);

        // Called once before the word and once after it, so the emphasis is switched on for "bold"
        // and off again before " plain". With "none" it presses nothing.
        const auto toggle = [&] {
            if (emphasis != u"none")
                QTest::keyClick(notes, emphasis == u"bold" ? Qt::Key_B : Qt::Key_I, Qt::ControlModifier);
        };
        const auto enter = [&](const QString &text) {
            if (way == u"typed") {
                QTest::keyClicks(notes, text);
            } else if (way == u"input method") {
                // The text first appears as a preedit, which is not yet part of the document, and
                // is then committed. This order matters because the editor must treat the marker
                // rightly both while composing and when the final text replaces the preedit.
                QInputMethodEvent composing(text, {});
                QCoreApplication::sendEvent(notes, &composing);
                QInputMethodEvent committed;
                committed.setCommitString(text);
                QCoreApplication::sendEvent(notes, &committed);
            } else if (way.startsWith(u"pasted")) {
                // Allocated on the heap because the clipboard takes ownership. The data for the
                // drop further down lives on the stack instead, as its events merely point to it
                // while they are sent.
                auto *mime = new QMimeData;
                // The 30 point size must not survive the paste; the font check at the end of the
                // test would find it.
                if (way.contains(u"rich"))
                    mime->setHtml(u"<p><span style=\"font-size:30pt\">"_s + text + u"</span></p>"_s);
                else
                    mime->setText(text);
                QGuiApplication::clipboard()->setMimeData(mime);
                if (way.contains(u"Shift+Insert"))
                    QTest::keyClick(notes, Qt::Key_Insert, Qt::ShiftModifier);
                else
                    QTest::keyClick(notes, Qt::Key_V, Qt::ControlModifier);
            } else {
                QMimeData mime;
                mime.setText(text);
                // A drag has to enter the viewport before it can be dropped there, so both events
                // are sent in that order. They go to the viewport, since that is the widget under
                // the pointer in a scroll area.
                QDragEnterEvent enter(pointer, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(notes->viewport(), &enter);
                QDropEvent drop(QPointF(pointer), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(notes->viewport(), &drop);
                QVERIFY(drop.isAccepted());
            }
        };
        toggle();
        enter(u"bold"_s);
        toggle();
        // Always typed with keys, whatever way the first word came in. This shows that the caret
        // was left behind the entered text and that its typing format is plain again.
        QTest::keyClicks(notes, u" plain"_s);

        QCoreApplication::processEvents();
        QVERIFY(!edits.isEmpty());
        QCOMPARE(edits.last().at(0).toString(), result);
        // Written in the body's face, not the marker's.
        const QTextBlock item = notes->document()->lastBlock();
        const int b = item.text().indexOf(u"bold"_s);
        QVERIFY(b >= 0);
        const QFont body = NoteStyle::bodyFormat().font();
        // The first offset is the b of "bold", the second the space after it, so one character of
        // the entered word and one typed later are checked. In a bullet item these are offsets 2
        // and 6. Size and family are compared and not the whole font, because bold and italic rows
        // rightly differ.
        for (const int offset : {b, b + 4}) {
            const QFont written = NoteDocuments::formatAt(item, offset).font();
            QCOMPARE(written.pointSizeF(), body.pointSizeF());
            QCOMPARE(written.family(), body.family());
        }
        // Read back, the item shows the words alone after its marker.
        RichNoteEditor reloaded;
        reloaded.loadNotes(result, {});
        QCOMPARE(reloaded.notes().text, result);
        QCOMPARE(NoteDocuments::contentOf(reloaded.document()->lastBlock()), u"bold plain"_s);
    }

    // Removing or replacing text at a list item's edges, by every key and
    // gesture that does it, on a bullet, a numbered and a nested list. In
    // `stored`, "|" is where the caret is put (two of them: a selection, or
    // for {Drag} where the drag ends). {Triple} triple-clicks the caret's
    // paragraph, {Click} clicks in the gap between the caret's marker and its
    // text, {Drag} presses there and drags to the second "|", {IME} commits
    // "New" from an input method (no preedit first, as a compose key does);
    // {Paste} pastes "New", {ShiftInsert} "New" as rich text; {Menu:name}
    // picks that action of the context menu.
    void editsAtAnItemsEdges_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("result");

        // One list's fixtures: where the caret is put, and what each edit
        // should leave. `triple` is the first item of the bullet list, the
        // last of the numbered one and the nested item of the nested one.
        struct List {
            const char *name;
            // Stored notes with bars for the caret. dragTo and selection carry two bars; the rest
            // carry one. They are written as Markdown, so the same string also gives the text to
            // load once the bars are taken out.
            QString caretAfterMarker, caretInText, caretAtEnd, emptyItem, triple, dragTo, selection, belowEmptyLine,
                onEmptyLine;
            // Stored notes expected after an edit, without bars. Several edits that must agree
            // share one field: afterJoin serves Backspace from before the marker as well as Delete
            // at the end of the item above.
            QString afterBackspace, afterTwoBackspaces, afterJoin, afterTwoDeletes, afterReturnTwoBackspaces,
                emptyItemDeleted, tripled, tripleCut, dragged, typedAtStart, allTyped, allCut, selectionTyped,
                typedAfterJoiningEmptyLine;
        };
        // Designated initialisers must follow the order of the fields in the struct. A field left
        // out would be an empty string, and a row with an empty fixture fails later because no bar
        // is found in it.
        const QList<List> lists = {
            {.name = "bullet",
             .caretAfterMarker = u"- alpha beta\n- |gamma"_s,
             .caretInText = u"- alpha beta\n- gam|ma"_s,
             .caretAtEnd = u"- alpha beta|\n- gamma"_s,
             .emptyItem = u"- alpha beta\n- |\n- gamma"_s,
             .triple = u"- |alpha beta\n- gamma"_s,
             .dragTo = u"- |alpha b|eta\n- gamma"_s,
             .selection = u"- alpha |beta\n- gam|ma"_s,
             .belowEmptyLine = u"- alpha beta\n\n- gam|ma"_s,
             .onEmptyLine = u"- alpha beta\n|\n- gamma"_s,
             .afterBackspace = u"- alpha beta\ngamma"_s,
             .afterTwoBackspaces = u"- alpha betagamma"_s,
             .afterJoin = u"- alpha betagamma"_s,
             .afterTwoDeletes = u"- alpha betaamma"_s,
             .afterReturnTwoBackspaces = u"- alpha bet\n- gamma"_s,
             .emptyItemDeleted = u"- alpha beta\n- gamma"_s,
             .tripled = u"- New\n- gamma"_s,
             .tripleCut = u"- \n- gamma"_s,
             .dragged = u"- Neweta\n- gamma"_s,
             .typedAtStart = u"- alpha beta\n- Newgamma"_s,
             .allTyped = u"- New"_s,
             .allCut = u"- "_s,
             .selectionTyped = u"- alpha Newma"_s,
             .typedAfterJoiningEmptyLine = u"- alpha beta\n- Xgamma"_s},
            {.name = "numbered",
             .caretAfterMarker = u"1. one\n1. |two"_s,
             .caretInText = u"1. one\n1. t|wo"_s,
             .caretAtEnd = u"1. one|\n1. two"_s,
             .emptyItem = u"1. one\n1. |\n1. two"_s,
             .triple = u"1. one\n1. |two"_s,
             .dragTo = u"1. one\n1. |t|wo"_s,
             .selection = u"1. o|ne\n1. tw|o"_s,
             .belowEmptyLine = u"1. one\n\n1. t|wo"_s,
             .onEmptyLine = u"1. one\n|\n1. two"_s,
             .afterBackspace = u"1. one\ntwo"_s,
             .afterTwoBackspaces = u"1. onetwo"_s,
             .afterJoin = u"1. onetwo"_s,
             .afterTwoDeletes = u"1. onewo"_s,
             .afterReturnTwoBackspaces = u"1. on\n1. two"_s,
             .emptyItemDeleted = u"1. one\n1. two"_s,
             .tripled = u"1. one\n1. New"_s,
             .tripleCut = u"1. one\n1. "_s,
             .dragged = u"1. one\n1. Newwo"_s,
             .typedAtStart = u"1. one\n1. Newtwo"_s,
             .allTyped = u"1. New"_s,
             .allCut = u"1. "_s,
             .selectionTyped = u"1. oNewo"_s,
             .typedAfterJoiningEmptyLine = u"1. one\n1. Xtwo"_s},
            {.name = "nested",
             .caretAfterMarker = u"- alpha\n\t- |sub\n- gamma"_s,
             .caretInText = u"- alpha\n\t- s|ub\n- gamma"_s,
             .caretAtEnd = u"- alpha|\n\t- sub\n- gamma"_s,
             .emptyItem = u"- alpha\n\t- |\n\t- sub"_s,
             .triple = u"- alpha\n\t- |sub\n- gamma"_s,
             .dragTo = u"- alpha\n\t- |s|ub\n- gamma"_s,
             .selection = u"- alp|ha\n\t- s|ub\n- gamma"_s,
             .belowEmptyLine = u"- alpha\n\n\t- s|ub\n- gamma"_s,
             .onEmptyLine = u"- alpha\n|\n\t- sub\n- gamma"_s,
             .afterBackspace = u"- alpha\nsub\n- gamma"_s,
             .afterTwoBackspaces = u"- alphasub\n- gamma"_s,
             .afterJoin = u"- alphasub\n- gamma"_s,
             .afterTwoDeletes = u"- alphaub\n- gamma"_s,
             .afterReturnTwoBackspaces = u"- alph\n\t- sub\n- gamma"_s,
             .emptyItemDeleted = u"- alpha\n\t- sub"_s,
             .tripled = u"- alpha\n\t- New\n- gamma"_s,
             .tripleCut = u"- alpha\n\t- \n- gamma"_s,
             .dragged = u"- alpha\n\t- Newub\n- gamma"_s,
             .typedAtStart = u"- alpha\n\t- Newsub\n- gamma"_s,
             .allTyped = u"- New"_s,
             .allCut = u"- "_s,
             .selectionTyped = u"- alpNewub\n- gamma"_s,
             .typedAfterJoiningEmptyLine = u"- alpha\n\t- Xsub\n- gamma"_s},
        };
        const auto row = [](const List &list, const char *edit, const QString &stored, const QString &keys,
                            const QString &result) {
            QTest::addRow("%s: %s", list.name, edit) << stored << keys << result;
        };
        for (const List &l : lists) {
            // The caretAtEnd notes without their bar, used where the keys cancel each other out or
            // where removing an empty line leads back to the plain list.
            const QString unchanged = QString(l.caretAtEnd).remove(u'|');
            // Backspace directly behind a marker removes the marker as a whole and leaves body
            // text; a second one joins that text to the paragraph above. So "- gamma" becomes
            // "gamma" and then part of "betagamma".
            row(l, "Backspace after the marker", l.caretAfterMarker, u"{Backspace}"_s, l.afterBackspace);
            row(l, "Backspace twice after the marker", l.caretAfterMarker, u"{Backspace}{Backspace}"_s, l.afterTwoBackspaces);
            // Home goes in front of the marker. From there Backspace joins the item to the one
            // above in a single step, while Delete in the next row takes the marker away and
            // leaves body text.
            row(l, "Home then Backspace", l.caretInText, u"{Home}{Backspace}"_s, l.afterJoin);
            row(l, "Home then Delete", l.caretInText, u"{Home}{Delete}"_s, l.afterBackspace);
            row(l, "Left from the text's start then Backspace", l.caretAfterMarker, u"{Left}{Backspace}"_s, l.afterJoin);
            // The click must put the caret behind the marker and not inside it, so Backspace acts
            // as it does at the start of the text.
            row(l, "a click in the gap before the text then Backspace", l.caretInText, u"{Click}{Backspace}"_s,
                l.afterBackspace);
            row(l, "Delete at the end", l.caretAtEnd, u"{Delete}"_s, l.afterJoin);
            // The first Delete joins the next item without its marker, the second takes the first
            // letter of its words: "betagamma" becomes "betaamma".
            row(l, "Delete twice at the end", l.caretAtEnd, u"{Delete}{Delete}"_s, l.afterTwoDeletes);
            row(l, "Return then Backspace", l.caretAtEnd, u"{Return}{Backspace}"_s, unchanged);
            // The first Backspace removes the new item together with its marker and returns to the
            // end of the item above. The second is then an ordinary one and takes the a of "beta".
            row(l, "Return then Backspace twice", l.caretAtEnd, u"{Return}{Backspace}{Backspace}"_s, l.afterReturnTwoBackspaces);
            row(l, "Ctrl+Backspace after the marker", l.caretAfterMarker, u"{WordBackspace}"_s, l.afterBackspace);
            row(l, "Ctrl+Delete at the end", l.caretAtEnd, u"{WordDelete}"_s, l.afterJoin);
            row(l, "Ctrl+Delete on an empty item", l.emptyItem, u"{WordDelete}"_s, l.emptyItemDeleted);
            for (const auto &[way, keys] : {std::pair{"typing", u"New"_s}, std::pair{"Ctrl+V", u"{Paste}"_s},
                                           std::pair{"Shift+Insert rich text", u"{ShiftInsert}"_s},
                                           std::pair{"input method", u"{IME}"_s}}) {
                row(l, qPrintable(u"triple-click then "_s + QLatin1String(way)), l.triple, u"{Triple}"_s + keys, l.tripled);
            }
            row(l, "triple-click then Ctrl+X", l.triple, u"{Triple}{Cut}"_s, l.tripleCut);
            row(l, "triple-click then Delete", l.triple, u"{Triple}{Delete}"_s, l.tripleCut);
            row(l, "drag from inside the marker then typing", l.dragTo, u"{Drag}New"_s, l.dragged);
            // Shift+Left and Shift+Home select the marker, yet typing over it keeps the item and
            // puts the words behind its marker. Two rows below, Delete on the same kind of
            // selection does remove the marker: replacing keeps the kind, removing does not.
            row(l, "Shift+Left from the text's start then typing", l.caretAfterMarker, u"{ShiftLeft}New"_s, l.typedAtStart);
            row(l, "Shift+Home from the text's start then typing", l.caretAfterMarker, u"{ShiftHome}New"_s, l.typedAtStart);
            row(l, "Shift+Home from the text's start then Delete", l.caretAfterMarker, u"{ShiftHome}{Delete}"_s,
                l.afterBackspace);
            // The selection starts before the marker, and in lists where another item follows it
            // takes in the line break. The result must still have the marker and the next item on
            // its own line.
            row(l, "Home, Shift+Down then typing", l.triple, u"{Home}{ShiftDown}New"_s, l.tripled);
            // Words typed over the whole list leave one item of the first item's kind and level,
            // which is why the nested list also ends as "- New" without a tab.
            row(l, "Ctrl+A then typing", l.caretInText, u"{SelectAll}New"_s, l.allTyped);
            row(l, "Ctrl+A then Ctrl+V", l.caretInText, u"{SelectAll}{Paste}"_s, l.allTyped);
            row(l, "Ctrl+A then Ctrl+X", l.caretInText, u"{SelectAll}{Cut}"_s, l.allCut);
            row(l, "Ctrl+A then Delete", l.caretInText, u"{SelectAll}{Delete}"_s, l.allCut);
            row(l, "a selection across two items then typing", l.selection, u"New"_s, l.selectionTyped);
            // Joined to an empty line above, an item stays an item: the line goes.
            row(l, "Home, Backspace below an empty line, then typing", l.belowEmptyLine, u"{Home}{Backspace}X"_s,
                l.typedAfterJoiningEmptyLine);
            row(l, "Delete on the empty line above", l.onEmptyLine, u"{Delete}"_s, unchanged);
            row(l, "Return, Return then Backspace at the end", l.caretAtEnd, u"{Return}{Return}{Backspace}"_s, unchanged);
        }
        // A heading's words replaced by every way text comes in: it stays a
        // heading of its level. Its "## " typed over by hand makes body text.
        const QString heading = u"## |Plan\nbody text"_s;
        const QString replaced = u"## New\nbody text"_s;
        for (const auto &[way, keys] : {std::pair{"typing", u"New"_s}, std::pair{"Ctrl+V", u"{Paste}"_s},
                                       std::pair{"Shift+Insert rich text", u"{ShiftInsert}"_s},
                                       std::pair{"input method", u"{IME}"_s}}) {
            QTest::addRow("heading: triple-click then %s", way) << heading << u"{Triple}"_s + keys << replaced;
        }
        QTest::newRow("heading 1: triple-click then typing") << u"# |Plan\nbody text"_s << u"{Triple}New"_s
                                                             << u"# New\nbody text"_s;
        QTest::newRow("heading: triple-click then Delete") << heading << u"{Triple}{Delete}"_s << u"## \nbody text"_s;
        QTest::newRow("heading: End, Shift+Home then typing") << u"## Plan|\nbody text"_s << u"{ShiftHome}New"_s << replaced;
        QTest::newRow("heading: Home, Shift+Down then typing") << heading << u"{Home}{ShiftDown}New"_s << replaced;
        // The bars enclose exactly "## ", so here the heading marker is the whole selection and is
        // replaced like other text. In the row above, the marker is selected along with the words,
        // and the heading stays.
        QTest::newRow("heading: its marker selected by hand then typing") << u"|## |Plan\nbody text"_s << u"New"_s
                                                                          << u"NewPlan\nbody text"_s;
        QTest::newRow("heading: its marker selected by hand then Delete") << u"|## |Plan\nbody text"_s << u"{Delete}"_s
                                                                          << u"Plan\nbody text"_s;
        QTest::newRow("heading: Return before its marker") << u"|## Plan\nbody text"_s << u"{Return}"_s
                                                           << u"\n## Plan\nbody text"_s;
        // Joined, the paragraph a removal starts in keeps its kind: what is
        // left of a heading's "## " is its words.
        QTest::newRow("body text into a heading's marker then Delete") << u"|Intro\n#|# Plan\nbody text"_s
                                                                       << u"{Delete}"_s << u"\\# Plan\nbody text"_s;
        // Return makes its new item after a marker, as typing does.
        QTest::newRow("bullet: Home then Return") << u"- alpha beta\n- gam|ma"_s << u"{Home}{Return}"_s
                                                  << u"- alpha beta\n- \n- gamma"_s;
        // The selection holds "beta" and the line break, and ends in front of the next marker.
        // Return puts one break in their place, so "gamma" must keep its single marker and no
        // extra empty item may appear.
        QTest::newRow("bullet: a selection to the next item's start then Return") << u"- alpha |beta\n|- gamma"_s
                                                                                  << u"{Return}"_s
                                                                                  << u"- alpha \n- gamma"_s;
        // Ctrl+A over all the notes then new words: one paragraph of the
        // first one's kind, as the marker of an item at the start stays.
        const QString fromHeading = u"## Action items\n- alpha\n- be|ta"_s;
        QTest::newRow("notes from a heading: Ctrl+A then typing") << fromHeading << u"{SelectAll}New"_s << u"## New"_s;
        QTest::newRow("notes from a heading: Ctrl+A then Ctrl+V") << fromHeading << u"{SelectAll}{Paste}"_s << u"## New"_s;
        QTest::newRow("notes from a heading: Ctrl+A then input method") << fromHeading << u"{SelectAll}{IME}"_s
                                                                        << u"## New"_s;
        QTest::newRow("notes from a heading: Ctrl+A then Delete") << fromHeading << u"{SelectAll}{Delete}"_s << u"## "_s;
        QTest::newRow("a heading then body text: Ctrl+A then typing") << u"## Plan\nbody |text"_s << u"{SelectAll}New"_s
                                                                      << u"## New"_s;
        QTest::newRow("notes from body text: Ctrl+A then typing") << u"Intro\n- alpha\n- be|ta"_s << u"{SelectAll}New"_s
                                                                  << u"New"_s;
        QTest::newRow("notes from body text: Ctrl+A then Ctrl+V") << u"Intro\n- alpha\n- be|ta"_s << u"{SelectAll}{Paste}"_s
                                                                  << u"New"_s;
        // The last and the first item of a list, triple-clicked.
        QTest::newRow("bullet: triple-click the last item then typing") << u"- alpha beta\n- |gamma"_s << u"{Triple}New"_s
                                                                        << u"- alpha beta\n- New"_s;
        QTest::newRow("nested: triple-click the first item then Ctrl+X") << u"- |alpha\n\t- sub\n- gamma"_s << u"{Triple}{Cut}"_s
                                                                         << u"- \n\t- sub\n- gamma"_s;
        // The menu's actions do not pass through the key handling, so the marker rules need rows
        // of their own here.
        QTest::newRow("bullet: Ctrl+A then the menu's Cut") << u"- alpha beta\n- |gamma"_s << u"{SelectAll}{Menu:edit-cut}"_s
                                                            << u"- "_s;
        QTest::newRow("nested: Ctrl+A then the menu's Delete") << u"- alpha\n\t- |sub\n- gamma"_s
                                                               << u"{SelectAll}{Menu:edit-delete}"_s << u"- "_s;
        QTest::newRow("bullet: Ctrl+Backspace at a paragraph's start after an empty item")
            << u"- alpha\n- \n|gamma"_s << u"{WordBackspace}"_s << u"- alpha\n- gamma"_s;
        // Two more spaces follow the one that belongs to the marker. Ctrl+Backspace removes just
        // those extra ones and stops at the marker, so the paragraph stays an item.
        QTest::newRow("bullet: Ctrl+Backspace after spaces at an item's start") << u"-   |alpha"_s << u"{WordBackspace}"_s
                                                                                << u"- alpha"_s;
        QTest::newRow("numbered: Ctrl+Backspace after spaces at an item's start") << u"1.   |one"_s << u"{WordBackspace}"_s
                                                                                  << u"1. one"_s;
        QTest::newRow("bullet: Ctrl+Delete in an item's last word") << u"- alpha be|ta\n- gamma"_s << u"{WordDelete}"_s
                                                                    << u"- alpha be\n- gamma"_s;
        QTest::newRow("bullet: drag from inside the marker then Ctrl+X") << u"- |alpha b|eta\n- gamma"_s << u"{Drag}{Cut}"_s
                                                                         << u"- eta\n- gamma"_s;
    }

    void editsAtAnItemsEdges()
    {
        QFETCH(QString, stored);
        QFETCH(QString, keys);
        QFETCH(QString, result);

        // Where the bars stand, as document positions once loaded.
        QList<int> bars;
        const QStringList lines = stored.split(u'\n');
        for (const QString &line : lines) {
            // Each line adds two entries, so line i has its bars at 2 * i and 2 * i + 1. Without a
            // bar the first search gives -1, the second then starts at 0 and gives -1 as well.
            const int bar = int(line.indexOf(u'|'));
            const int second = int(line.indexOf(u'|', bar + 1));
            bars << bar << second;
        }
        const QString notesText = QString(stored).remove(u'|');
        editor().loadNotes(notesText, {});
        QList<int> positions;
        for (int i = 0; i < lines.size(); ++i) {
            // The text after a bar is the same in the line and the paragraph.
            const QTextBlock b = block(i);
            // Counted from the end, because stored prefix and drawn marker differ in length. In
            // "\t- s|ub" the bar is at 4 of 6 characters, so two follow it; the paragraph is five
            // long, which puts the caret at offset 3. The second bar's index also counts the first
            // bar, hence the extra 1 below.
            const int lineEnd = int(QString(lines[i]).remove(u'|').size());
            const int paragraphEnd = b.position() + b.length() - 1;
            if (bars[2 * i] >= 0)
                positions << paragraphEnd - (lineEnd - bars[2 * i]);
            if (bars[2 * i + 1] >= 0)
                positions << paragraphEnd - (lineEnd - bars[2 * i + 1] + 1);
        }
        QVERIFY(!positions.isEmpty());
        QTextCursor cursor = editor().textCursor();
        // The first bar becomes the anchor and the last one the caret. A drag starts without a
        // selection, since the mouse gesture is what has to make it.
        cursor.setPosition(positions.first());
        if (positions.size() > 1 && !keys.startsWith(u"{Drag}"))
            cursor.setPosition(positions.last(), QTextCursor::KeepAnchor);
        editor().setTextCursor(cursor);

        QWidget *viewport = editor().viewport();
        // Works out the point when it is called and not in advance, because earlier keys of the
        // same script may have moved the text.
        const auto pointAt = [&](int position) {
            QTextCursor at(editor().document());
            at.setPosition(position);
            return editor().cursorRect(at).center();
        };
        // Filled before the keys run so that any paste in the script finds it. For Shift+Insert it
        // is bold and oversized rich text, yet the expected result is the same plain "New".
        auto *mime = new QMimeData;
        if (keys.contains(u"{ShiftInsert}"))
            mime->setHtml(u"<p><b style=\"font-size:30pt\">New</b></p>"_s);
        else
            mime->setText(u"New"_s);
        QGuiApplication::clipboard()->setMimeData(mime);

        for (qsizetype i = 0; i < keys.size();) {
            // Cuts the script into single keys: "{Drag}New" gives "{Drag}", "N", "e" and "w". The
            // index moves on before the key is handled, so the continue in the click branch does
            // not repeat it.
            const qsizetype end = keys[i] == u'{' ? keys.indexOf(u'}', i) + 1 : i + 1;
            const QString key = keys.mid(i, end - i);
            i = end;
            if (key == u"{Triple}") {
                const QPoint inText = pointAt(positions.first() + 1);
                // Qt's text widgets take a press that soon follows a double click at the same
                // place as a triple click, which selects the paragraph. The point lies one
                // character into the text, so the marker is not what was hit.
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, inText);
                QTest::mouseClick(viewport, Qt::LeftButton, {}, inText);
                // The paragraph's words are selected, not its marker or its line break.
                QCOMPARE(editor().textCursor().selectedText(), NoteDocuments::wordsOf(editor().textCursor().block()));
            } else if (key == u"{Click}" || key == u"{Drag}") {
                // Between the marker's glyph and its text: the gap the tab leaves.
                const QTextBlock item = editor().document()->findBlock(positions.first());
                const QPoint gap(pointAt(item.position() + 1).x() + 3, pointAt(positions.first()).y());
                QTest::mousePress(viewport, Qt::LeftButton, {}, gap);
                if (key == u"{Click}") {
                    QTest::mouseRelease(viewport, Qt::LeftButton, {}, gap);
                    continue;
                }
                const QPoint target = pointAt(positions.last());
                // Built by hand so that it reports the left button as held. Without that state the
                // editor would see a plain hover and select nothing.
                QMouseEvent move(QEvent::MouseMove, target, viewport->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(viewport, &move);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, target);
                QVERIFY(editor().textCursor().hasSelection());
            } else if (key.startsWith(u"{Menu:")) {
                const QPoint at = editor().cursorRect().center();
                // The event is sent directly and must return with the menu still open, so the menu
                // has to be shown without blocking. The active popup is then that menu.
                QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
                QCoreApplication::sendEvent(viewport, &menuEvent);
                QWidget *menu = QApplication::activePopupWidget();
                QVERIFY(menu);
                // The prefix "{Menu:" is 6 characters and the closing brace 1, so
                // "{Menu:edit-cut}" with 15 gives the 8 characters "edit-cut". It is matched
                // against the action's object name, not against its visible text.
                auto *action = menu->findChild<QAction *>(key.mid(6, key.size() - 7));
                QVERIFY(action && action->isEnabled());
                action->trigger();
                menu->close();
            } else if (key == u"{IME}") {
                QInputMethodEvent committed;
                committed.setCommitString(u"New"_s);
                QCoreApplication::sendEvent(&editor(), &committed);
            } else {
                press(&editor(), key);
            }
        }

        // Run on the edited document and again on a freshly loaded one. It looks for marker
        // characters that strayed into the words, and for items whose marker is missing, of the
        // wrong level or in the wrong face.
        const auto checkShown = [&](RichNoteEditor &shown) {
            for (QTextBlock b = shown.document()->begin(); b.isValid(); b = b.next()) {
                const NoteBlockKind kind = NoteStyle::kindOf(b);
                const QString content = NoteDocuments::contentOf(b);
                QVERIFY2(!content.contains(QRegularExpression(u"[●○■•◦▪]|1\\.\\t"_s)), qPrintable(b.text()));
                if (!isListKind(kind))
                    continue;
                // Every item is drawn with its marker, in the marker's face.
                const int level = NoteStyle::levelOf(b);
                const QString marker = NoteStyle::listMarker(kind, level);
                QVERIFY2(b.text().startsWith(marker), qPrintable(b.text()));
                for (int offset = 0; offset < marker.size(); ++offset)
                    QCOMPARE(NoteDocuments::formatAt(b, offset).font(), NoteStyle::markerFormat(level).font());
                // Words start in the body's face, not the marker's.
                if (!content.isEmpty())
                    QCOMPARE(NoteDocuments::formatAt(b, int(marker.size())).font().pointSizeF(),
                             NoteStyle::bodyFormat().font().pointSizeF());
            }
        };
        QCoreApplication::processEvents();
        QCOMPARE(editor().notes().text, result);
        // Keys that leave the notes as they were may send nothing, so the signal is checked only
        // if there was one.
        if (!m_edits->isEmpty())
            QCOMPARE(written().text, result);
        // Drawn as it reads back: kinds, levels, markers and faces.
        QCOMPARE(NoteDocuments::describe(*editor().document()), NoteDocuments::describeRead(editor().notes()));
        checkShown(editor());
        // A failed check inside the lambda returns from the lambda alone. Without this question
        // the test would carry on and pile later failures on top of the first.
        if (QTest::currentTestFailed())
            return;
        // Applies to the cut by key, as the menu's cut has another name in the script. The
        // clipboard should hold the words alone, so that pasting them into an item does not bring
        // a second marker along.
        if (keys.contains(u"{Cut}"))
            QVERIFY(!QGuiApplication::clipboard()->text().contains(QRegularExpression(u"[●○■]|1\\.\\t"_s)));

        // Opened again, the notes are what was shown.
        RichNoteEditor reloaded;
        reloaded.loadNotes(result, {});
        QCOMPARE(reloaded.notes().text, result);
        QCOMPARE(reloaded.document()->blockCount(), editor().document()->blockCount());
        // Both documents are walked in step. The block counts were compared just before, so the
        // second one cannot run out first.
        for (QTextBlock shown = editor().document()->begin(), again = reloaded.document()->begin(); shown.isValid();
             shown = shown.next(), again = again.next()) {
            QCOMPARE(again.text(), shown.text());
            QCOMPARE(NoteStyle::kindOf(again), NoteStyle::kindOf(shown));
        }
        checkShown(reloaded);
        if (QTest::currentTestFailed())
            return;

        // Undo takes every step back to the notes as they were, redo forward again.
        while (editor().document()->isUndoAvailable())
            press(&editor(), u"{Undo}"_s);
        // The undo stack begins at the load, so undoing until nothing is left ends at the loaded
        // notes and not at an empty document.
        QCOMPARE(editor().notes().text, notesText);
        while (editor().document()->isRedoAvailable())
            QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor().notes().text, result);
    }

    // A screen update that still carries an older text arrives between a
    // keystroke and the write-back: what was typed stays.
    void staleUpdateNeverRevertsTyping()
    {
        editor().loadNotes(QStringLiteral("- a"), {});
        caretToEnd(editor());
        press(&editor(), QStringLiteral("b"));
        QCOMPARE(written().text, QStringLiteral("- ab"));
        // "c" is typed; before its write-back the screen updates with the
        // text it had before "b", then with the echo of the "b" write-back.
        press(&editor(), QStringLiteral("c"));
        // Both texts are older than what is on screen, but the editor has held them before, and so
        // it must tell them from notes that are really new. Reloading either would lose the "c".
        editor().setNotes(QStringLiteral("- a"), {});
        editor().setNotes(QStringLiteral("- ab"), {});
        QCOMPARE(editor().notes().text, QStringLiteral("- abc"));
        QCOMPARE(written().text, QStringLiteral("- abc"));
        editor().setNotes(QStringLiteral("- abc"), {});
        QCOMPARE(editor().textCursor().position(), editor().document()->characterCount() - 1);
        // The two signals are "- ab" and "- abc". The echo of the second has just been set and
        // must neither move the caret nor cause a third.
        QCOMPARE(m_edits->count(), 2);
        // New notes from the pipeline do reload, and a keystroke not yet
        // written back is not stored over them.
        press(&editor(), QStringLiteral("d"));
        editor().setNotes(QStringLiteral("## Summary\nNew"), {{0, 2, AISection::summary}});
        QCOMPARE(editor().notes().text, QStringLiteral("## Summary\nNew"));
        // The write-back for "d" was still waiting when the new notes came in. Running the events
        // shows that it was dropped and not sent with either the old or the new text.
        QCoreApplication::processEvents();
        QCOMPARE(m_edits->count(), 2);
    }

    // Keystrokes of one event-loop pass give one write-back.
    void writeBacksAreCoalesced()
    {
        editor().loadNotes(QStringLiteral("- a"), {});
        caretToEnd(editor());
        QTest::keyClicks(&editor(), QStringLiteral("bcdef"));
        // The five keys are delivered directly, without a turn of the event loop in between, so
        // nothing has been sent yet. The one signal that follows carries the text after the last
        // key.
        QCOMPARE(m_edits->count(), 0);
        QCOMPARE(written().text, QStringLiteral("- abcdef"));
        QCOMPARE(m_edits->count(), 1);
    }

    // Nothing typed is lost when the editor is destroyed before its write-back.
    void pendingEditSurvivesDestruction()
    {
        editor().loadNotes(QStringLiteral("- a"), {});
        caretToEnd(editor());
        QTest::keyClicks(&editor(), QStringLiteral("b"));
        QString saved;
        // The receiver is the test object, which outlives the editor. The lambda runs directly
        // during the editor's destruction, so the text is there as soon as the reset returns.
        connect(m_editor.get(), &RichNoteEditor::notesEdited, this, [&](const QString &text) { saved = text; });
        m_edits.reset();
        m_editor.reset();
        QCOMPARE(saved, QStringLiteral("- ab"));
        // Puts a fresh editor and spy in place, so the fixture is whole again before cleanup()
        // takes it down.
        init();
    }

    void paste_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("result");

        // Empty notes open as a bullet item, so the first entry goes into that item and the second
        // gets a new one of the same kind. The bold of "two" is lost.
        QTest::newRow("html list into bullet") << "" << "text/html" << "<ul><li>one</li><li><b>two</b></li></ul>"
                                               << "- one\n- two";
        // Each cell becomes a paragraph of its own, in reading order, and the first one continues
        // the line that holds the caret.
        QTest::newRow("html table into body") << "Intro " << "text/html"
                                              << "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
                                              << "Intro a\nb\nc\nd";
        QTest::newRow("rich text loses emphasis") << "Intro " << "text/html" << "<p><i>x</i> <b>y</b></p>" << "Intro x y";
        // Both "\r\n" and a lone "\r" end a line, without leaving an empty one. The first line
        // joins the heading and the rest become body text, whereas the numbered row below repeats
        // the item's kind.
        QTest::newRow("plain lines into heading") << "# T" << "text/plain" << "A\r\nB\rC" << "# TA\nB\nC";
        QTest::newRow("plain into numbered") << "1. " << "text/plain" << "a\nb" << "1. a\n1. b";
        // Stars and brackets are stored with backslashes, so pasted text that looks like Markdown
        // reads back as the same characters and not as emphasis or a link.
        QTest::newRow("markdown stays literal") << "Intro " << "text/plain" << "*x* [y](z)" << "Intro \\*x\\* \\[y\\](z)";
    }

    void paste()
    {
        QFETCH(QString, stored);
        QFETCH(QString, format);
        QFETCH(QString, data);
        QFETCH(QString, result);

        editor().loadNotes(stored, {});
        caretToEnd(editor());
        auto *mime = new QMimeData;
        mime->setData(format, data.toUtf8());
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(written().text, result);
        // Headings are left out because their own style may be bold; elsewhere a bold character
        // could only have come from the pasted text. The last position of a block is its separator
        // and is skipped.
        for (QTextBlock b = editor().document()->begin(); b.isValid(); b = b.next())
            for (int i = 0; i < b.length() - 1; ++i)
                QVERIFY(!NoteStyle::isBold(NoteDocuments::formatAt(b, i)) || isHeadingKind(NoteStyle::kindOf(b)));
    }

    void pasteIntoAIParagraph()
    {
        editor().loadNotes(QStringLiteral("Generated"), {{0, 1, AISection::summary}});
        caretToEnd(editor());
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral(" more"));
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(written(), (NotesMarkdown{QStringLiteral("Generated more"), {}}));
    }

    void readingColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("inset");

        // The rows fit a column of 720 centred in the width, with a side inset of at least 16:
        // 1000 - 720 leaves 280, so 140 on each side, and 752 gives exactly 16. At 740 the half
        // would be 10, so the minimum applies.
        QTest::newRow("1000") << 1000 << 140.0;
        QTest::newRow("1002") << 1002 << 141.0;
        QTest::newRow("752") << 752 << 16.0;
        QTest::newRow("740") << 740 << 16.0;
        QTest::newRow("600") << 600 << 16.0;
    }

    void readingColumn()
    {
        QFETCH(int, width);
        QFETCH(qreal, inset);

        editor().loadNotes(QStringLiteral("Intro"), {});
        editor().resize(width, 400);
        QCOMPARE(editor().sideInset(), inset);
        // The text starts at the inset.
        const QRect caret = editor().cursorRect(QTextCursor(editor().document()));
        // The caret rectangle is in viewport coordinates. It is mapped to the editor so that the
        // distance is measured from the editor's own left edge, as the inset is.
        QCOMPARE(editor().viewport()->mapTo(&editor(), caret.topLeft()).x(), int(inset));
    }

    void darkSchemeRecolours()
    {
        editor().loadNotes(QStringLiteral("## A\nmine"), {{0, 1, AISection::summary}});
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Dark);
        QCOMPARE(colourAt(block(0), 3), NoteStyle::aiAuthoredColor());
        QCOMPARE(colourAt(block(1), 0), NoteStyle::textColor());
        // The two checks above compare the document with NoteStyle's current colours and would
        // also pass if neither had changed. Comparing with the dark token shows that the scheme
        // really switched.
        QCOMPARE(NoteStyle::textColor(), PLColor::get(PLColorToken::ink1, PLAppearance::Scheme::Dark));
        QCOMPARE(m_edits->count(), 0);
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so its generated
// meta-object code has to be included here, after the class, to be compiled with it.
BREVICANTO_TEST_MAIN(TestRichNoteEditor)
#include "TestRichNoteEditor.moc"
