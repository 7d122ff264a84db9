#include "editor/RichNoteEditor.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include "design/PLAppearance.h"
#include "editor/ListMarkerEdits.h"
#include "editor/NoteStyle.h"
#include "editor/ParagraphNormalizer.h"

namespace {

// Texts remembered as the editor's own: the screen is never that many
// write-backs behind. Compared by size first, so looking one up is cheap.
constexpr qsizetype kOwnTextLimit = 64;

// Pasted text as plain paragraphs: every kind of line break becomes "\n";
// other control characters and embedded objects are dropped.
QString plainParagraphs(const QMimeData *source)
{
    QString text;
    if (source->hasText())
        text = source->text();
    else if (source->hasHtml()) // lists and tables: one line per item or cell
        text = QTextDocumentFragment::fromHtml(source->html()).toPlainText().trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString out;
    out.reserve(text.size());
    for (QChar c : std::as_const(text)) {
        switch (c.unicode()) {
        case '\r':
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            out += QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            out += QLatin1Char(' ');
            break;
        case QChar::ObjectReplacementCharacter:
            break;
        default:
            if (c == QLatin1Char('\n') || c == QLatin1Char('\t') || (!c.isNonCharacter() && c.category() != QChar::Other_Control))
                out += c;
            break;
        }
    }
    return out;
}

// Whether the key types text (not Return, Tab or Backspace, which edit the
// paragraphs themselves).
bool typesText(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return !event->text().isEmpty() && event->text().at(0).isPrint() && modifiers == Qt::NoModifier;
}

bool isReturn(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

} // namespace

RichNoteEditor::RichNoteEditor(QWidget *parent) : QTextEdit(parent)
{
    setAccessibleName(tr("Notes"));
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFont(NoteStyle::bodyFont());
    document()->setDefaultFont(NoteStyle::bodyFont());
    // The vertical inset scrolls with the text; the sides are the reading
    // column's margins (updateSideInset).
    document()->setDocumentMargin(kVerticalInset);
    updateSideInset();

    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        // A load makes every paragraph afresh: none has a kept line to forget.
        if (m_loading)
            return;
        if (m_editing) {
            m_touchedFrom = m_touchedFrom < 0 ? position : std::min(m_touchedFrom, position);
            m_touchedTo = std::max(m_touchedTo, position + added);
        }
        NoteMarkdown::forgetLines(*document(), position, position + added);
        scheduleWriteBack();
    });
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &RichNoteEditor::restyleForScheme);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichNoteEditor::keepCaretOutOfMarkers);
    apply(QString(), {});
}

RichNoteEditor::~RichNoteEditor()
{
    // Nothing typed is lost when the editor goes away before its write-back.
    flushPendingEdits();
}

void RichNoteEditor::loadNotes(const QString &text, const QList<NoteAIRange> &ranges)
{
    flushPendingEdits();
    m_ownTexts.clear();
    apply(text, ranges);
}

void RichNoteEditor::setNotes(const QString &text, const QList<NoteAIRange> &ranges)
{
    // A text the editor showed itself (the current one, or one from before
    // keystrokes the screen has not caught up with) changes nothing; the
    // ranges alone never reload.
    if (isOwnText(text))
        return;
    if (text == notes().text) { // what is shown, not yet written back
        rememberOwnText(text);
        return;
    }
    // New notes from elsewhere (regenerated) replace what is shown; a write-
    // back still pending would store the old notes over them, so it is dropped.
    apply(text, ranges);
}

NotesMarkdown RichNoteEditor::notes() const
{
    // Only the paragraphs changed since the last call are converted again.
    return NoteMarkdown::writeKeepingLines(*document());
}

void RichNoteEditor::apply(const QString &text, const QList<NoteAIRange> &ranges)
{
    m_loading = true;
    // A load is not an edit: it is not undone and writes nothing back.
    document()->setUndoRedoEnabled(false);
    // Read with the layout switched off (an empty page lays nothing out) and
    // then handed to it as a new document: the layout then does the part in
    // view at once and the rest in steps on its timer, where a change to a
    // laid-out document would lay out every paragraph of long notes before
    // anything is painted.
    const QSizeF page = document()->pageSize();
    document()->setPageSize(QSizeF(0, 0));
    NoteMarkdown::read(*document(), text.isEmpty() ? QStringLiteral("- ") : text, ranges);
    document()->setPageSize(page);
    document()->setUndoRedoEnabled(true);
    if (text.isEmpty()) {
        QTextCursor cursor(document());
        cursor.setPosition(std::min(2, document()->characterCount() - 1));
        setTextCursor(cursor);
    }
    setCurrentCharFormat(NoteStyle::bodyFormat());
    m_dirty = false;
    m_typingEnd = -1;
    m_lastWritten = NotesMarkdown{text, ranges};
    rememberOwnText(text);
    m_loading = false;
}

void RichNoteEditor::rememberOwnText(const QString &text)
{
    if (!m_ownTexts.isEmpty() && m_ownTexts.last() == text)
        return;
    if (m_ownTexts.size() >= kOwnTextLimit)
        m_ownTexts.removeFirst();
    m_ownTexts.append(text);
}

bool RichNoteEditor::isOwnText(const QString &text) const
{
    return std::find(m_ownTexts.crbegin(), m_ownTexts.crend(), text) != m_ownTexts.crend();
}

void RichNoteEditor::scheduleWriteBack()
{
    m_dirty = true;
    if (m_writeBackScheduled)
        return;
    m_writeBackScheduled = true;
    // After the event that made the change: one conversion for all the
    // changes of one pass of the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_writeBackScheduled = false;
            flushPendingEdits();
        },
        Qt::QueuedConnection);
}

void RichNoteEditor::flushPendingEdits()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    const NotesMarkdown now = notes();
    rememberOwnText(now.text);
    if (now == m_lastWritten)
        return;
    m_lastWritten = now;
    Q_EMIT notesEdited(now.text, now.ranges);
}

// ---- User edits ----

int RichNoteEditor::aiParagraphStart(int location) const
{
    const int last = document()->characterCount() - 1; // the final separator
    if (last <= 0)
        return -1;
    location = std::clamp(location, 0, last);
    const QTextBlock block = document()->findBlock(location);
    if (!block.isValid())
        return -1;
    const int start = block.position();
    const int end = start + block.length() - 1;
    QTextCursor probe(document());
    // The character after the location and the one before it, in this block.
    for (const int at : {location, location - 1}) {
        if (at < start || at >= end)
            continue;
        probe.setPosition(at + 1);
        if (NoteStyle::isAIAuthored(probe.charFormat()))
            return start;
    }
    return -1;
}

void RichNoteEditor::promote(int paragraphStart, bool joinPrevious)
{
    if (paragraphStart < 0 || paragraphStart >= document()->characterCount())
        return;
    const QTextBlock block = document()->findBlock(paragraphStart);
    if (!block.isValid() || block.length() <= 1)
        return;
    QTextCursor cursor(document());
    // After a command (its own edit block) the promotion joins that step.
    if (joinPrevious)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QTextCharFormat format = fragment.charFormat();
        NoteStyle::unmarkAIAuthored(format);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
}

// Every edit of the person's (a key, the mouse, a paste, a drop, the input
// method, the menu) is one undo step that leaves each paragraph it touched
// drawn as it is saved (ParagraphNormalizer). Typed characters that follow
// one another join one step, as in any text view; a space ends the step, so
// that a Markdown shortcut it makes is a step of its own.
void RichNoteEditor::asOneEdit(const std::function<void()> &edit, bool typing)
{
    if (m_editing) { // part of the edit around it
        edit();
        return;
    }
    m_editing = true;
    m_touchedFrom = m_touchedTo = -1;
    const bool goesOn = typing && textCursor().position() == m_typingEnd
        && document()->availableUndoSteps() == m_typingUndoSteps;
    QTextCursor step(document());
    if (goesOn)
        step.joinPreviousEditBlock();
    else
        step.beginEditBlock();
    edit();
    step.endEditBlock(); // reports what changed
    if (m_touchedFrom >= 0) {
        QTextCursor repair(document());
        repair.joinPreviousEditBlock();
        ParagraphNormalizer::normalize(repair, m_touchedFrom, m_touchedTo);
        repair.endEditBlock();
        // Laid out only now, at the end of the step.
        ensureCursorVisible();
    }
    m_editing = false;
    m_typingEnd = typing ? textCursor().position() : -1;
    m_typingUndoSteps = document()->availableUndoSteps();
}

void RichNoteEditor::userEdit(int location, const std::function<void()> &edit)
{
    const int aiParagraph = aiParagraphStart(location);
    if (aiParagraph < 0) {
        edit(); // ordinary typing keeps Qt's merging of keystrokes into one undo step
        return;
    }
    // The edit and the promotion it causes are undone together.
    // Inside an edit block Qt reports changes only at its end: whether the
    // edit changed anything is seen in the paragraph's text.
    const QString paragraphBefore = document()->findBlock(aiParagraph).text();
    const int lengthBefore = document()->characterCount();
    QTextCursor group(document());
    group.beginEditBlock();
    edit();
    if (document()->characterCount() != lengthBefore || document()->findBlock(aiParagraph).text() != paragraphBefore)
        promote(aiParagraph, false);
    group.endEditBlock();
}

bool RichNoteEditor::runCommand(int location, const std::function<NoteEditingCommands::Result(QTextCursor &)> &command)
{
    const int aiParagraph = aiParagraphStart(location);
    QTextCursor cursor = textCursor();
    const NoteEditingCommands::Result result = command(cursor);
    if (!result.handled)
        return false;
    if (result.textChanged)
        promote(aiParagraph, true);
    if (result.typing.isValid())
        cursor.setCharFormat(result.typing);
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void RichNoteEditor::keyPressEvent(QKeyEvent *event)
{
    m_mouseDown = false; // a release taken by a drag of the selection never came
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        QTextEdit::keyPressEvent(event); // undoing is not editing: nothing is promoted
        m_typingEnd = -1;
        return;
    }
    const bool typing = typesText(event) && event->text() != QLatin1String(" ") && !textCursor().hasSelection();
    asOneEdit([&] { editByKey(event); }, typing);
}

void RichNoteEditor::editByKey(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cut)) {
        cutSelection();
        return;
    }
    if (removeAtMarkers(event))
        return;
    if (typesText(event) && textCursor().hasSelection()) {
        replaceSelection([&] { QTextEdit::keyPressEvent(event); });
        return;
    }
    if (typesText(event))
        placeCaretForTyping();
    const QTextCursor cursor = textCursor();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isReturn(event)) {
        // A selection goes as typing over it takes it; at an item's start
        // the new line is made after the marker, as typed text is.
        if (cursor.hasSelection()) {
            replaceSelection([&] { pressReturn(event); });
        } else {
            placeCaretForTyping();
            pressReturn(event);
        }
        return;
    }
    // Tab and Shift+Tab move focus (tabChangesFocus); with Ctrl they indent
    // and outdent list items, and type nothing anywhere else. A Tab that
    // finds nothing to move the focus to types nothing either.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !(modifiers & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        const bool outdent = event->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        const int start = document()->findBlock(cursor.selectionStart()).position();
        runCommand(start, [outdent](QTextCursor &c) { return NoteEditingCommands::indent(c, outdent); });
        return;
    }
    if (event->matches(QKeySequence::Bold) || event->matches(QKeySequence::Italic)) {
        toggleEmphasis(event->matches(QKeySequence::Bold));
        return;
    }
    if (event->text() == QLatin1String(" ") && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
        const int location = cursor.selectionStart();
        if (runCommand(location, [location](QTextCursor &c) { return NoteEditingCommands::markdownShortcut(c, location); }))
            return;
    }
    // Backspace takes the character before the caret.
    const bool backspace = event->key() == Qt::Key_Backspace && !cursor.hasSelection();
    userEdit(backspace ? cursor.position() - 1 : cursor.selectionStart(), [&] { QTextEdit::keyPressEvent(event); });
}

void RichNoteEditor::pressReturn(QKeyEvent *event)
{
    const int location = textCursor().selectionStart();
    if (!runCommand(location, [](QTextCursor &c) { return NoteEditingCommands::returnKey(c); }))
        userEdit(location, [&] { QTextEdit::keyPressEvent(event); });
}

// A caret a click put before or inside a list item's marker (empty notes
// open as one item, whose bullet takes a click at the start of the line)
// writes after the marker, in the item's face: written there, the words
// would stand before the marker or split it, in the marker's small face.
// Right after the marker the caret stays, but the marker's face is not the
// item's either. Bold or italic switched on or off there with no selection
// holds: the marker itself is never emphasised, so whatever emphasis the
// caret carries is the person's.
void RichNoteEditor::placeCaretForTyping()
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return;
    const QTextBlock block = cursor.block();
    const NoteBlockKind kind = NoteStyle::kindOf(block);
    const int contentStart = block.position() + NoteStyle::markerLength(kind, block.text());
    if (contentStart == block.position() || cursor.position() > contentStart)
        return;
    const QTextCharFormat typing = NoteStyle::typingFormat(kind, cursor.charFormat());
    cursor.setPosition(contentStart);
    cursor.setCharFormat(typing);
    setTextCursor(cursor);
}

void RichNoteEditor::toggleEmphasis(bool bold)
{
    // Every AI paragraph the emphasis touches becomes the user's, in the
    // same undo step.
    const QTextCursor before = textCursor();
    QList<int> aiParagraphs;
    const int end = before.selectionEnd();
    for (QTextBlock block = document()->findBlock(before.selectionStart()); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int location = std::max(before.selectionStart(), block.position());
        if (const int start = aiParagraphStart(location); start >= 0)
            aiParagraphs.append(start);
    }
    QTextCursor group(document());
    group.beginEditBlock();
    QTextCursor cursor = before;
    const NoteEditingCommands::Result result = NoteEditingCommands::toggleEmphasis(cursor, bold);
    if (result.textChanged) {
        for (const int start : std::as_const(aiParagraphs))
            promote(start, false);
    }
    group.endEditBlock();
    if (result.typing.isValid())
        cursor.setCharFormat(result.typing);
    setTextCursor(cursor);
}

void RichNoteEditor::inputMethodEvent(QInputMethodEvent *event)
{
    asOneEdit([&] { composeText(event); });
}

void RichNoteEditor::composeText(QInputMethodEvent *event)
{
    const bool entering = !event->commitString().isEmpty() || !event->preeditString().isEmpty();
    if (entering && textCursor().hasSelection()) {
        replaceSelection([&] { QTextEdit::inputMethodEvent(event); });
        return;
    }
    if (entering)
        placeCaretForTyping();
    userEdit(textCursor().selectionStart(), [&] { QTextEdit::inputMethodEvent(event); });
}

bool RichNoteEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() || source->hasHtml();
}

void RichNoteEditor::insertFromMimeData(const QMimeData *source)
{
    asOneEdit([&] { insertParagraphs(source); });
}

void RichNoteEditor::insertParagraphs(const QMimeData *source)
{
    const QStringList lines = plainParagraphs(source).split(QLatin1Char('\n'));
    QTextCursor cursor = textCursor();
    userEdit(cursor.selectionStart(), [&] {
        QTextCursor group(document());
        group.beginEditBlock();
        if (cursor.hasSelection()) {
            ListMarkerEdits::removeSelection(cursor, true);
            setTextCursor(cursor);
        }
        // Pasted or dropped at a marker, the text lands after it, as typed text does.
        placeCaretForTyping();
        cursor = textCursor();
        // The source's own look is dropped; the caret's emphasis (Ctrl+B or
        // Ctrl+I just pressed, or the bold word it stands in) is kept, as for typing.
        const QTextCharFormat emphasis = cursor.charFormat();
        cursor.beginEditBlock();
        const QTextBlock block = cursor.block();
        const NoteBlockKind kind = NoteStyle::kindOf(block);
        const int level = NoteStyle::levelOf(block);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                // Further lines continue a list as items of its level; after
                // any other paragraph they are body paragraphs.
                if (isListKind(kind)) {
                    cursor.insertBlock(NoteStyle::paragraphFormat(kind, level), NoteStyle::bodyFormat());
                    cursor.insertText(NoteStyle::listMarker(kind, level), NoteStyle::markerFormat(level));
                } else {
                    cursor.insertBlock(NoteStyle::paragraphFormat(NoteBlockKind::body, 0), NoteStyle::bodyFormat());
                }
            }
            const NoteBlockKind lineKind = i == 0 || isListKind(kind) ? kind : NoteBlockKind::body;
            cursor.insertText(lines[i], NoteStyle::typingFormat(lineKind, emphasis));
        }
        cursor.endEditBlock();
        group.endEditBlock();
    });
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData *RichNoteEditor::createMimeDataFromSelection() const
{
    // Copied, cut or dragged: the words, never the markers' characters.
    auto *data = new QMimeData;
    data->setText(ListMarkerEdits::plainText(textCursor()));
    return data;
}

// ---- List markers ----

// Backspace, Delete, their Ctrl forms and Ctrl+U where they would take part
// of a marker or move one into a paragraph's text. False: the key is the
// text view's own.
bool RichNoteEditor::removeAtMarkers(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool wordBackspace = event->matches(QKeySequence::DeleteStartOfWord);
    const bool backspace = wordBackspace
        || (event->key() == Qt::Key_Backspace && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier);
    const bool wordDelete = event->matches(QKeySequence::DeleteEndOfWord);
    const bool line = event->matches(QKeySequence::DeleteCompleteLine);
    if (!backspace && !wordDelete && !line && !event->matches(QKeySequence::Delete))
        return false;
    QTextCursor cursor = textCursor();
    if (line) {
        const QTextBlock block = cursor.block();
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    if (cursor.hasSelection()) {
        removeSelection();
        return true;
    }
    bool handled = false;
    userEdit(backspace ? cursor.position() - 1 : cursor.position(), [&] {
        handled = backspace ? ListMarkerEdits::backspace(cursor, wordBackspace)
                            : ListMarkerEdits::deleteForward(cursor, wordDelete);
    });
    if (handled) {
        setTextCursor(cursor);
        ensureCursorVisible();
    }
    return handled;
}

void RichNoteEditor::removeSelection()
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    asOneEdit([&] { userEdit(cursor.selectionStart(), [&] { ListMarkerEdits::removeSelection(cursor, false); }); });
    setTextCursor(cursor);
    ensureCursorVisible();
}

void RichNoteEditor::cutSelection()
{
    if (!textCursor().hasSelection())
        return;
    copy(); // createMimeDataFromSelection: the words without markers
    removeSelection();
}

// Text typed or composed over a selection: the selection goes as Delete
// would take it, except that a marker selected alone stays, and the text is
// written where typing writes. One undo step, as in any text view.
void RichNoteEditor::replaceSelection(const std::function<void()> &type)
{
    QTextCursor cursor = textCursor();
    userEdit(cursor.selectionStart(), [&] {
        QTextCursor group(document());
        group.beginEditBlock();
        ListMarkerEdits::removeSelection(cursor, true);
        setTextCursor(cursor);
        placeCaretForTyping();
        type();
        group.endEditBlock();
    });
}

// The caret and a selection's ends never stand inside a marker: a key moves
// the caret over it in one step, the way the key goes; a click or a drag
// puts it after the marker, where words are written.
void RichNoteEditor::keepCaretOutOfMarkers()
{
    QTextCursor cursor = textCursor();
    const int position = cursor.position();
    const bool back = !m_mouseDown && position < m_lastCaret;
    const int caret = ListMarkerEdits::outsideMarker(*document(), position, back);
    const int anchor = cursor.hasSelection() ? ListMarkerEdits::outsideMarker(*document(), cursor.anchor(), false) : caret;
    m_lastCaret = caret;
    if (caret == position && anchor == cursor.anchor())
        return;
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void RichNoteEditor::mousePressEvent(QMouseEvent *event)
{
    m_mouseDown = true;
    QTextEdit::mousePressEvent(event);
    // A triple-click on an item or a heading selects its words: typed or
    // pasted over, they are replaced and the paragraph and the one after it stay.
    QTextCursor cursor = textCursor();
    if (ListMarkerEdits::narrowToWords(cursor))
        setTextCursor(cursor);
}

// Dragged text dropped here, and a selection dragged away, are edits too.
void RichNoteEditor::mouseMoveEvent(QMouseEvent *event)
{
    asOneEdit([&] { QTextEdit::mouseMoveEvent(event); });
}

void RichNoteEditor::dropEvent(QDropEvent *event)
{
    asOneEdit([&] { QTextEdit::dropEvent(event); });
}

void RichNoteEditor::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    m_mouseDown = false;
}

void RichNoteEditor::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's Cut and Delete take what the keys take.
    const std::pair<const char *, void (RichNoteEditor::*)()> removals[] = {
        {"edit-cut", &RichNoteEditor::cutSelection},
        {"edit-delete", &RichNoteEditor::removeSelection},
    };
    for (const auto &[name, remove] : removals) {
        if (QAction *action = menu->findChild<QAction *>(QLatin1String(name))) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, remove);
        }
    }
    menu->popup(event->globalPos());
}

// ---- Reading column and appearance ----

qreal RichNoteEditor::sideInsetFor(qreal width)
{
    return std::max((width - kTargetReadingWidth) / 2, kMinSideInset);
}

void RichNoteEditor::resizeEvent(QResizeEvent *event)
{
    updateSideInset();
    QTextEdit::resizeEvent(event);
}

void RichNoteEditor::updateSideInset()
{
    const qreal inset = sideInsetFor(width());
    if (std::abs(inset - m_sideInset) <= 0.5)
        return;
    m_sideInset = inset;
    // The document's own margin gives the vertical inset on all sides; the
    // viewport margins add the rest of the side inset.
    const int side = std::max(0, int(std::lround(inset - kVerticalInset)));
    setViewportMargins(side, 0, side, 0);
}

void RichNoteEditor::restyleForScheme()
{
    // Colours are resolved when text is built: rebuild the same notes in the
    // new scheme, keeping the caret and the scroll position.
    flushPendingEdits();
    const QTextCursor cursor = textCursor();
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    const int scroll = verticalScrollBar()->value();
    const NotesMarkdown shown = notes();
    const NotesMarkdown written = m_lastWritten;
    apply(shown.text, shown.ranges);
    m_lastWritten = written;
    QTextCursor restored(document());
    const int last = document()->characterCount() - 1;
    restored.setPosition(std::min(anchor, last));
    restored.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
    setTextCursor(restored);
    verticalScrollBar()->setValue(scroll);
}
