#include "editor/ListMarkerEdits.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/NoteStyle.h"

int ListMarkerEdits::textStart(const QTextBlock &block)
{
    return block.position() + NoteStyle::markerLength(NoteStyle::kindOf(block), block.text());
}

int ListMarkerEdits::wordsStart(const QTextBlock &block)
{
    const QString heading = NoteStyle::headingMarker(NoteStyle::kindOf(block));
    if (!heading.isEmpty() && block.text().startsWith(heading))
        return block.position() + int(heading.size());
    return textStart(block);
}

int ListMarkerEdits::outsideMarker(const QTextDocument &document, int position, bool towardStart)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return position;
    const int text = textStart(block);
    if (position <= block.position() || position >= text)
        return position;
    return towardStart ? block.position() : text;
}

namespace {

// The caret's paragraph: where it starts, where its words start (after a
// marker) and where it ends (before its line break).
struct Paragraph {
    explicit Paragraph(const QTextCursor &cursor)
        : block(cursor.block()), start(block.position()), text(ListMarkerEdits::textStart(block)),
          end(start + block.length() - 1)
    {
    }
    bool marked() const { return text > start; }

    QTextBlock block;
    int start, text, end;
};

} // namespace

bool ListMarkerEdits::backspace(QTextCursor &cursor, bool wordwise)
{
    if (cursor.hasSelection())
        return false;
    const Paragraph p(cursor);
    if (cursor.position() == p.start && p.block.previous().length() == 1) {
        // Joined to an empty line, a paragraph stays as it is: the line goes.
        apply(cursor, {p.start - 1, p.start, false, true});
        return true;
    }
    if (p.marked() && cursor.position() == p.text) {
        if (p.text == p.end && p.block.previous().isValid())
            apply(cursor, {p.start - 1, p.end}); // an empty item goes; the caret ends the paragraph above
        else
            apply(cursor, {p.start, p.text, true});
        return true;
    }
    if (p.marked() && cursor.position() == p.start) {
        if (p.block.previous().isValid())
            apply(cursor, {p.start - 1, p.text});
        return true; // the first paragraph has nothing above to join
    }
    // Otherwise a character of the text, or the line break before a
    // paragraph without a marker: the key's own.
    return wordwise && removeWordTo(cursor, QTextCursor::PreviousWord);
}

bool ListMarkerEdits::deleteForward(QTextCursor &cursor, bool wordwise)
{
    if (cursor.hasSelection())
        return false;
    const Paragraph p(cursor);
    if (p.marked() && cursor.position() == p.start) {
        apply(cursor, {p.start, p.text, true});
        return true;
    }
    if (cursor.position() == p.end) {
        // With or without Ctrl, Delete at a paragraph's end takes the line
        // break alone: the next paragraph's words join this one. An empty
        // line goes, and the next paragraph stays as it is.
        if (!p.block.next().isValid())
            return false;
        if (p.start == p.end)
            apply(cursor, {p.end, p.end + 1, false, true});
        else
            apply(cursor, adjusted(*cursor.document(), p.end, p.end + 1, Mode::Key));
        return true;
    }
    return wordwise && removeWordTo(cursor, QTextCursor::NextWord);
}

bool ListMarkerEdits::removeWordTo(QTextCursor &cursor, QTextCursor::MoveOperation move)
{
    QTextCursor probe(cursor);
    probe.movePosition(move);
    const Removal plain{std::min(probe.position(), cursor.position()), std::max(probe.position(), cursor.position())};
    const Removal removal = adjusted(*cursor.document(), plain.from, plain.to, Mode::Key);
    if (removal == plain)
        return false; // no marker concerned: the key's own
    apply(cursor, removal);
    return true;
}

void ListMarkerEdits::removeSelection(QTextCursor &cursor, bool replacing)
{
    if (!cursor.hasSelection())
        return;
    apply(cursor, adjusted(*cursor.document(), cursor.selectionStart(), cursor.selectionEnd(),
                           replacing ? Mode::Replacing : Mode::Deleting));
}

bool ListMarkerEdits::narrowToWords(QTextCursor &cursor)
{
    if (!cursor.hasSelection())
        return false;
    const QTextBlock block = cursor.document()->findBlock(cursor.selectionStart());
    if (cursor.selectionStart() != block.position() || wordsStart(block) == block.position())
        return false;
    const int end = block.position() + block.length() - 1;
    if (cursor.selectionEnd() != (block.next().isValid() ? end + 1 : end))
        return false;
    cursor.setPosition(wordsStart(block));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return true;
}

QString ListMarkerEdits::plainText(const QTextCursor &selection)
{
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QStringList lines;
    for (QTextBlock block = selection.document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = std::max(from, textStart(block));
        const int end = std::min(to, block.position() + block.length() - 1);
        lines << (end > start ? block.text().mid(start - block.position(), end - start) : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

ListMarkerEdits::Removal ListMarkerEdits::adjusted(const QTextDocument &document, int from, int to, Mode mode)
{
    const QTextBlock first = document.findBlock(from);
    const QTextBlock last = document.findBlock(to);
    from = outsideMarker(document, from, true);
    to = outsideMarker(document, to, false);
    const bool fromParagraphStart = from == first.position();
    const int firstText = textStart(first);
    if (fromParagraphStart && firstText > from) {
        if (to <= firstText && mode != Mode::Replacing) // the marker alone, deleted
            return Removal{from, firstText, true};
        from = firstText; // words replaced or deleted, or a marker typed over: the item stays an item
    } else if (fromParagraphStart && mode != Mode::Key && to >= first.position() + first.length() - 1) {
        // A heading selected whole (and maybe more) gives way to its new
        // words: it stays a heading of its level. Its "# " alone, or with
        // part of its words, is text like any other.
        from = wordsStart(first);
    }
    if (last.position() > first.position()) {
        // From a paragraph's start to the next one's (before or after its
        // marker): whole paragraphs, and the one after them stays as it was.
        // Deleted, a selection of empty paragraphs takes their line breaks.
        const bool whole = mode != Mode::Key && fromParagraphStart && to <= textStart(last);
        if (whole && (mode == Mode::Replacing || last.position() - 1 > from))
            to = last.position() - 1;
        else
            to = std::max(to, textStart(last)); // joined: the words come, the marker goes
    }
    return {from, to};
}

void ListMarkerEdits::apply(QTextCursor &cursor, const Removal &removal)
{
    // Of the paragraphs a removal joins, the one it starts in keeps its kind
    // and level (left to itself, the text view keeps the last one's when the
    // removal starts at a paragraph's start), or with `keepsLast` the one it
    // ends in.
    const QTextDocument &document = *cursor.document();
    const bool joins = document.findBlock(removal.from) != document.findBlock(removal.to);
    const QTextBlock kept = document.findBlock(removal.keepsLast ? removal.to : removal.from);
    const QTextBlockFormat paragraph = kept.blockFormat();
    cursor.beginEditBlock();
    if (removal.to > removal.from) {
        cursor.setPosition(removal.from);
        cursor.setPosition(removal.to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(removal.from);
    if (joins)
        cursor.setBlockFormat(paragraph);
    if (removal.unmarks) {
        cursor.setBlockFormat(NoteStyle::paragraphFormat(NoteBlockKind::body, 0));
        if (cursor.block().length() <= 1)
            cursor.setBlockCharFormat(NoteStyle::typingFormat(NoteBlockKind::body));
    }
    cursor.endEditBlock();
}
