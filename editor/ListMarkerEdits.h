#pragma once

#include <QString>
#include <QTextCursor>

class QTextBlock;
class QTextDocument;

// Removing and replacing text at a list item's edges. A marker ("●" and a
// tab, "1." and a tab) is characters in the document but one unit to the
// person: no edit leaves part of it, or moves its characters into a
// paragraph's text, and an item never loses its marker while it stays an item.
//
// The caret may stand before a marker (Home) or after it, never inside it.
// Backspace right after a marker takes it away: the item becomes a body
// paragraph. Body paragraphs have no levels of their own (they are drawn
// flush left), so a nested item becomes one at level 0 too: kept at its
// level it would be stored indented and drawn flush. Backspace before a
// marker, or Delete at the end of the paragraph above, joins the item's
// words to that paragraph, the marker left out; joined to an empty line
// above, a paragraph stays whole and the line goes. An empty item goes at
// one Backspace, as if the Return that made it had not been pressed.
//
// Each edit is one undo step on the cursor's document.
class ListMarkerEdits
{
public:
    // Where a paragraph's text starts: after its list marker, if it has one.
    static int textStart(const QTextBlock &block);
    // Where a paragraph's words start: after its list marker or its heading's
    // "# " or "## ".
    static int wordsStart(const QTextBlock &block);
    // A position inside a marker moved to the marker's start (`towardStart`)
    // or to the text after it; any other position as it is.
    static int outsideMarker(const QTextDocument &document, int position, bool towardStart);

    // Backspace (`wordwise`: Ctrl+Backspace) or Delete (Ctrl+Delete) with no
    // selection. False when no marker is concerned: the text view's own key
    // does what is meant.
    static bool backspace(QTextCursor &cursor, bool wordwise);
    static bool deleteForward(QTextCursor &cursor, bool wordwise);

    // Removes the cursor's selection. When `replacing` (text typed, pasted,
    // dropped or composed in its place), a selection of a marker alone
    // removes nothing: the words go after the marker. A selection from a
    // paragraph's start to another's start (a triple-click) takes whole
    // paragraphs: the one where it ends stays as it was. A heading selected
    // from its start to its end or beyond keeps its "# " or "## ", as an
    // item keeps its marker; its "# " alone is text like any other.
    static void removeSelection(QTextCursor &cursor, bool replacing);

    // A triple-click's selection of a list item or a heading (the paragraph
    // and its line break) narrowed to its words. False when it is not that.
    static bool narrowToWords(QTextCursor &cursor);

    // The selected text, paragraphs on lines of their own, without markers.
    static QString plainText(const QTextCursor &selection);

private:
    enum class Mode { Key, Deleting, Replacing };
    struct Removal {
        int from = 0;
        int to = 0;
        bool unmarks = false; // the paragraph at `from` loses its marker and its list kind
        bool keepsLast = false; // joined, the paragraph at `to` keeps its kind, not the one at `from`
        bool operator==(const Removal &) const = default;
    };
    // Ctrl+Backspace or Ctrl+Delete, when the word's removal concerns a marker.
    static bool removeWordTo(QTextCursor &cursor, QTextCursor::MoveOperation move);
    static Removal adjusted(const QTextDocument &document, int from, int to, Mode mode);
    static void apply(QTextCursor &cursor, const Removal &removal);
};
