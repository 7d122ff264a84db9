/*
 * Drives a RichNoteEditor with random user input and looks for a step after which its document and
 * its saved notes disagree. Each seed is one test row, and a single generator supplies the notes,
 * the caret and the steps, so the same seed and sizes draw the same choices again. For each
 * sequence the test loads new notes, then alternates step, which sends the events, with fault,
 * which inspects the result. Finally it undoes everything and redoes it, comparing with the states
 * recorded on the way. The Run struct carries the editor, the signal spy, the generator and the
 * step log between these functions.
 */
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

#include "NoteDocuments.h"
#include "editor/RichNoteEditor.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Each seed runs this many edit sequences of this many steps, each on notes
// of its own. BREVICANTO_EDIT_SEEDS="5,6" runs those seeds instead of the
// fixed ones, "fresh:20" twenty new ones (printed, to run again);
// BREVICANTO_EDIT_SEQUENCES and BREVICANTO_EDIT_STEPS change the sizes.
constexpr int kSequences = 8;
constexpr int kSteps = 30;
const QList<quint32> kFixedSeeds{1, 2, 3};

// The fallback is used when the variable is unset, is not a number, or is zero or negative, so a
// sequence count or step count is at least 1.
int sizeFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Notes a person might hold: headings, body text with emphasis, empty lines,
// bullet and numbered items nested up to two levels, now and then written
// by the notes generator.
NotesMarkdown randomNotes(QRandomGenerator &random)
{
    static const QStringList words{u"alpha"_s, u"beta"_s, u"gamma"_s, u"plan"_s, u"next"_s, u"**bold**"_s, u"*it*"_s};
    // Picks one to three words, possibly the same one twice. The count is drawn in the loop's
    // initialiser, because in the condition it would be drawn again on every pass.
    const auto someWords = [&] {
        QStringList picked;
        for (int i = 0, n = 1 + int(random.bounded(3)); i < n; ++i)
            picked << words[random.bounded(int(words.size()))];
        return picked.join(u' ');
    };
    QStringList lines;
    int listLevel = -1; // of the line before, when it is an item
    for (int i = 0, n = 3 + int(random.bounded(5)); i < n; ++i) {
        // Half of the eight forms are list items: 4 to 6 are bullets and 7 is a numbered item.
        // Headings, body text and empty lines have one form each per case above them.
        const int form = int(random.bounded(8));
        int level = -1;
        QString line;
        switch (form) {
        case 0:
            // Headings are kept free of emphasis: "**bold**" becomes "bold".
            line = u"# "_s + someWords().remove(u'*');
            break;
        case 1:
            line = u"## "_s + someWords().remove(u'*');
            break;
        case 2:
            line = someWords();
            break;
        case 3:
            break; // an empty line
        default:
            // The upper bound is exclusive, so an item is at most one level deeper than the item
            // before it. After a line that is no item, listLevel is -1 and the bound is 1, which
            // leaves only level 0. After level 0 it is 2, giving 0 or 1, and after level 1 or 2 it
            // is 3.
            level = int(random.bounded(std::min(listLevel + 2, 3)));
            line = QString(level, u'\t') + (form == 7 ? u"1. "_s : u"- "_s) + someWords();
            break;
        }
        // For a line that is not an item this stores -1, so the next item starts again at level 0.
        listLevel = level;
        lines << line;
    }
    NotesMarkdown notes{lines.join(u'\n'), {}};
    // One set of notes in three gets a single AI range. Its end is exclusive and at least start +
    // 1, so the range is never empty and never passes the last line: with 5 lines and start 3, the
    // end is 4 or 5.
    if (random.bounded(3) == 0) {
        const int start = int(random.bounded(int(lines.size())));
        notes.ranges.append({start, start + 1 + int(random.bounded(int(lines.size()) - start)), AISection::summary});
    }
    return notes;
}

// Makes line breaks and tabs visible as \n and \t in failure messages. The text is taken by value,
// so the caller's string stays unchanged.
QString oneLine(QString text)
{
    return text.replace(u'\n', u"\\n"_s).replace(u'\t', u"\\t"_s);
}

} // namespace

// Random edits, by keys, the mouse, the clipboard, drops and the input
// method, on the editor as a person uses it: after every step what is
// drawn is what its saved notes read back to, and undo goes back to the
// notes as they were loaded.
class TestRandomNoteEdits : public QObject
{
    Q_OBJECT

private:
    // The pointers are borrowed from the sequence being run, so a Run must not outlive its editor,
    // spy or generator.
    struct Run {
        RichNoteEditor *editor;
        QSignalSpy *edits;
        QRandomGenerator *random;
        QStringList steps;
        // Starts outside the viewport, so the first press of a sequence is not turned down for
        // being near a double-click.
        QPoint lastDoubleClick{-100, -100};
    };

    // The result is in viewport coordinates, so mouse and drop events aimed with it go to the
    // viewport and not to the editor. A separate cursor is used to leave the editor's own caret
    // and selection alone.
    static QPoint pointAt(RichNoteEditor &editor, int position)
    {
        QTextCursor at(editor.document());
        at.setPosition(position);
        return editor.cursorRect(at).center();
    }

    // The count includes the final paragraph separator, so the exclusive bound gives valid cursor
    // positions from 0 to the end of the text. An empty document has a count of 1 and gives 0.
    static int randomPosition(Run &run)
    {
        return int(run.random->bounded(run.editor->document()->characterCount()));
    }

    // A press near the last double-click would be taken as its third click.
    static bool clickable(const Run &run, QPoint point)
    {
        // Only distance is checked, not the time passed. With a drag distance of 10, a point 12
        // across and 9 down is 21 away and is accepted.
        return (point - run.lastDoubleClick).manhattanLength() > 2 * QApplication::startDragDistance();
    }

    // One random step: returns its description, or nothing when the drawn
    // step cannot be taken here (then another is drawn).
    static std::optional<QString> step(Run &run)
    {
        RichNoteEditor &editor = *run.editor;
        QWidget *viewport = editor.viewport();
        QRandomGenerator &random = *run.random;
        // Shift+Tab is listed as Key_Backtab because that is the key Qt reports for it.
        static const QList<std::tuple<const char *, Qt::Key, Qt::KeyboardModifiers>> keys{
            {"Return", Qt::Key_Return, Qt::NoModifier},
            {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
            {"Delete", Qt::Key_Delete, Qt::NoModifier},
            {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier},
            {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
            {"Tab", Qt::Key_Tab, Qt::NoModifier},
            {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
            {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
            {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
            {"Home", Qt::Key_Home, Qt::NoModifier},
            {"End", Qt::Key_End, Qt::NoModifier},
            {"Left", Qt::Key_Left, Qt::NoModifier},
            {"Right", Qt::Key_Right, Qt::NoModifier},
            {"Up", Qt::Key_Up, Qt::NoModifier},
            {"Down", Qt::Key_Down, Qt::NoModifier},
            {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier},
            {"Shift+End", Qt::Key_End, Qt::ShiftModifier},
            {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
            {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier},
            {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier},
            {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier},
            {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
            {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
            {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
            {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
            {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
            {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
        };
        // Several typed texts are Markdown prefixes, and two of the clips contain a line break, so
        // that paragraphs are created and joined by more than the Return key.
        static const QStringList typed{u"x"_s, u"New"_s, u"ab "_s, u" "_s, u"- "_s, u"1. "_s, u"# "_s, u"## "_s};
        static const QStringList clips{u"New"_s, u"two words"_s, u"one\ntwo"_s, u"\nlast"_s};

        // Out of ten draws, four are keys from the table, and typing, clicking, dragging,
        // dropping, the input method and undo or redo get one each.
        switch (random.bounded(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const auto &[name, key, modifiers] = keys[random.bounded(int(keys.size()))];
            if (key == Qt::Key_V && random.bounded(2) == 0) {
                // Something other than what was last copied.
                const QString clip = clips[random.bounded(int(clips.size()))];
                QGuiApplication::clipboard()->setText(clip);
                QTest::keyClick(&editor, key, modifiers);
                return u"Ctrl+V \""_s + oneLine(clip) + u'"';
            }
            // A Ctrl+V that arrives here pastes whatever the clipboard holds, which may be text
            // copied or cut earlier, even in a previous sequence of the same seed.
            QTest::keyClick(&editor, key, modifiers);
            return QString::fromLatin1(name);
        }
        case 4: {
            const QString text = typed[random.bounded(int(typed.size()))];
            QTest::keyClicks(&editor, text);
            return u"type \""_s + text + u'"';
        }
        case 5: {
            // A click somewhere, a double-click on a word, a triple-click on a paragraph.
            const int position = randomPosition(run);
            const QPoint point = pointAt(editor, position);
            // The step is turned down before any event is sent, so the editor is untouched and
            // only random numbers have been used up.
            if (!clickable(run, point))
                return std::nullopt;
            const int clicks = 1 + int(random.bounded(3));
            if (clicks == 1) {
                QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
            } else {
                // The third click follows at the same point without a clickable check, since here
                // it is meant to complete a triple-click.
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
                if (clicks == 3)
                    QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
                run.lastDoubleClick = point;
            }
            return QStringList{u"click"_s, u"double-click"_s, u"triple-click"_s}[clicks - 1] + u" at "_s
                + QString::number(position);
        }
        case 6: {
            // A drag from outside the selection (a press inside it would
            // start dragging the selection away).
            const int from = randomPosition(run);
            const int to = randomPosition(run);
            const QPoint start = pointAt(editor, from);
            const QPoint end = pointAt(editor, to);
            const QTextCursor selection = editor.textCursor();
            // The test uses the position the press would land on, which need not equal from. Both
            // ends count as inside: with a selection from 4 to 9, presses at 4 and at 9 are turned
            // down too.
            const int pressed = editor.cursorForPosition(start).position();
            if (!clickable(run, start)
                || (selection.hasSelection() && pressed >= selection.selectionStart() && pressed <= selection.selectionEnd()))
                return std::nullopt;
            QTest::mousePress(viewport, Qt::LeftButton, {}, start);
            // No button causes a move, so the button is NoButton, while the set of held buttons
            // contains the left one. Without it the editor would see a plain hover and not extend
            // the selection.
            QMouseEvent move(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
            return u"drag from "_s + QString::number(from) + u" to "_s + QString::number(to);
        }
        case 7: {
            // Text dropped from another program.
            const int position = randomPosition(run);
            const QPoint point = pointAt(editor, position);
            const QString text = clips[random.bounded(int(clips.size()))];
            QMimeData mime;
            mime.setText(text);
            // The enter event comes before the drop, as in a real drag. Both events only point at
            // mime, which works because sendEvent returns after they are handled, while mime is
            // still alive.
            QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &enter);
            QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &drop);
            return u"drop \""_s + oneLine(text) + u"\" at "_s + QString::number(position);
        }
        case 8: {
            // An input method: composed, then committed.
            const QString text = random.bounded(2) ? u"New"_s : u"é"_s;
            // The composing text is shown at the caret but is not yet part of the document. The
            // second event has an empty composing text, which clears it, and inserts the committed
            // text.
            QInputMethodEvent composing(text, {});
            QCoreApplication::sendEvent(&editor, &composing);
            QInputMethodEvent committed;
            committed.setCommitString(text);
            QCoreApplication::sendEvent(&editor, &committed);
            return u"input method \""_s + text + u'"';
        }
        default: {
            // Undo is drawn twice as often as redo. The key is sent even when there is nothing to
            // undo or redo, and still counts as a step.
            const bool undo = random.bounded(3) != 0;
            QTest::keyClick(&editor, Qt::Key_Z, undo ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
            return undo ? u"Ctrl+Z"_s : u"Ctrl+Shift+Z"_s;
        }
        }
    }

    // Lists only the lines that differ. value() gives an empty string past the end, so with three
    // drawn lines and two wanted ones the third is shown against nothing. The text is for messages
    // only: callers decide by comparing the lists themselves.
    static QString difference(const QStringList &drawn, const QStringList &wanted, const QString &wantedName)
    {
        QString out;
        for (qsizetype i = 0; i < std::max(drawn.size(), wanted.size()); ++i) {
            const QString d = drawn.value(i), w = wanted.value(i);
            if (d != w)
                out += u"\n  drawn:     "_s + oneLine(d) + u"\n  "_s + wantedName + u": "_s + oneLine(w);
        }
        return out;
    }

    // What is wrong with the editor's document now, or nothing.
    static QString fault(Run &run)
    {
        RichNoteEditor &editor = *run.editor;
        QCoreApplication::processEvents(); // the write-back
        const NotesMarkdown saved = editor.notes();
        // Before the first signal there is nothing to compare. Afterwards the latest signal has to
        // match the current notes even if this step sent none, so a text change that was not
        // announced shows up here.
        if (!run.edits->isEmpty() && run.edits->last().at(0).toString() != saved.text)
            return u"written back \""_s + oneLine(run.edits->last().at(0).toString()) + u"\", shown \""_s
                + oneLine(saved.text) + u'"';
        for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next()) {
            // The generated words, typed texts and clips contain none of these glyphs, so one
            // found in an item's words comes from a marker that has slipped into the content.
            if (NoteDocuments::contentOf(b).contains(QRegularExpression(u"[●○■•◦▪]|1\\.\\t"_s)))
                return u"a marker character in the words of \""_s + oneLine(b.text()) + u'"';
        }
        // One list describes the live document, the other a document read from the saved notes. A
        // difference means that saving and loading again would change what the user sees.
        const QStringList drawn = NoteDocuments::describe(*editor.document());
        const QStringList loaded = NoteDocuments::describeRead(saved);
        if (drawn == loaded)
            return {};
        return u"saved \""_s + oneLine(saved.text) + u"\"; drawn and read back differ:"_s
            + difference(drawn, loaded, u"read back"_s);
    }

private Q_SLOTS:
    // Qt Test calls this after each row, failed ones included. The clipboard outlives the editor,
    // so without clearing it one seed's text could be pasted in the next and a seed run alone
    // would behave differently.
    void cleanup()
    {
        QGuiApplication::clipboard()->clear();
    }

    void drawnIsSavedAfterEveryEdit_data()
    {
        QTest::addColumn<quint32>("seed");
        QList<quint32> seeds = kFixedSeeds;
        const QString asked = qEnvironmentVariable("BREVICANTO_EDIT_SEEDS");
        // The prefix is six characters long, so mid(6) turns "fresh:20" into "20".
        if (asked.startsWith(u"fresh:")) {
            seeds.clear();
            for (int i = 0, n = asked.mid(6).toInt(); i < n; ++i)
                seeds << QRandomGenerator::system()->generate();
        } else if (!asked.isEmpty()) {
            seeds.clear();
            for (const QString &seed : asked.split(u','))
                seeds << seed.trimmed().toUInt();
        }
        // The seed is part of the row's name, so the test output shows which one to run again.
        for (const quint32 seed : std::as_const(seeds))
            QTest::addRow("seed %u", seed) << seed;
    }

    void drawnIsSavedAfterEveryEdit()
    {
        QFETCH(quint32, seed);
        const int sequences = sizeFromEnvironment("BREVICANTO_EDIT_SEQUENCES", kSequences);
        const int steps = sizeFromEnvironment("BREVICANTO_EDIT_STEPS", kSteps);
        // The generator runs on through all sequences, so a later sequence depends on the draws of
        // the earlier ones. To repeat sequence 5 the count must be at least 6, as they are
        // numbered from 0, and the step count must stay the same.
        QRandomGenerator random(seed);
        for (int sequence = 0; sequence < sequences; ++sequence) {
            // Each sequence has its own editor, so no undo history is carried over.
            RichNoteEditor editor;
            editor.resize(800, 1000);
            editor.show();
            editor.setFocus();
            // Mouse steps are aimed by the editor's layout and keys need a window, so the steps
            // wait until it is exposed.
            QVERIFY(QTest::qWaitForWindowExposed(&editor));
            const NotesMarkdown notes = randomNotes(random);
            editor.loadNotes(notes.text, notes.ranges);
            // The spy is attached after loading, so it records only signals sent from here on.
            QSignalSpy edits(&editor, &RichNoteEditor::notesEdited);
            const QStringList loaded = NoteDocuments::describe(*editor.document());
            // The final comparison is with what the editor returns right after loading, not with
            // the generated Markdown.
            const NotesMarkdown asLoaded = editor.notes();
            QTextCursor caret(editor.document());
            caret.setPosition(int(random.bounded(editor.document()->characterCount())));
            editor.setTextCursor(caret);
            Run run{&editor, &edits, &random, {}};
            run.steps << u"caret at "_s + QString::number(caret.position());

            // Captures by reference, so each call reports the steps logged up to then. randomNotes
            // makes at most one range, hence ranges[0], and its exclusive end is reduced by one to
            // show the last AI line.
            const auto replay = [&] {
                return QStringLiteral("seed %1, sequence %2, notes \"%3\" (AI lines %4), steps:\n  %5")
                    .arg(seed)
                    .arg(sequence)
                    .arg(oneLine(notes.text))
                    .arg(notes.ranges.isEmpty() ? u"none"_s
                                                : QStringLiteral("%1-%2").arg(notes.ranges[0].startLine).arg(notes.ranges[0].endLine - 1))
                    .arg(run.steps.join(u"\n  "_s));
            };
            // The log already holds the caret entry, so <= gives exactly the requested number of
            // steps: with 30, the loop ends at 31 entries. Steps that were turned down are not
            // logged and do not count.
            while (run.steps.size() <= steps) {
                const std::optional<QString> taken = step(run);
                if (!taken)
                    continue;
                run.steps << *taken;
                const QString wrong = fault(run);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u"\nafter "_s + replay()));
            }
            // Undone step by step back to the notes as loaded, each state
            // drawn as saved; redone through the same states.
            QList<QStringList> undone{NoteDocuments::describe(*editor.document())};
            run.steps << u"Ctrl+Z until there is nothing to undo"_s;
            // After n undos the list holds n + 1 states, from the latest edit at the front to the
            // loaded notes at the back.
            while (editor.document()->isUndoAvailable()) {
                QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
                const QString wrong = fault(run);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u"\nafter "_s + replay()));
                undone << NoteDocuments::describe(*editor.document());
            }
            QVERIFY2(NoteDocuments::describe(*editor.document()) == loaded,
                     qPrintable(replay() + difference(NoteDocuments::describe(*editor.document()), loaded, u"loaded"_s)));
            QCOMPARE(editor.notes(), asLoaded);
            // The last entry is the state the editor is in now. Without it, the new last entry is
            // the state one redo away: from S2, S1, S0, dropping S0 leaves S1 to match first, then
            // S2.
            undone.removeLast();
            while (!undone.isEmpty()) {
                // Each undo must have left a redo, so running out while states remain is a
                // failure. Fault is not called again here, because each state compared with has
                // already passed it.
                QVERIFY(editor.document()->isRedoAvailable());
                QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                const QStringList redone = NoteDocuments::describe(*editor.document());
                QVERIFY2(redone == undone.last(),
                         qPrintable(replay() + u"\n  Ctrl+Shift+Z "_s + QString::number(undone.size())
                                    + u" times short of the last:"_s + difference(redone, undone.last(), u"undone"_s)));
                undone.removeLast();
            }
        }
    }
};

BREVICANTO_TEST_MAIN(TestRandomNoteEdits)
#include "TestRandomNoteEdits.moc"
