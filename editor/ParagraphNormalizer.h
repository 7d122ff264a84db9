#pragma once

class QTextBlock;
class QTextCursor;

// Makes edited paragraphs what their saved lines read back to, so that what
// the editor draws is what it saves after any edit: the text view's own keys,
// joins and removals carry paragraph and character formats from one
// paragraph to another without regard to the markers.
//
// A paragraph's kind follows the marker characters it starts with: a list
// item without its marker is body text, a heading's "# " or "## " says which
// heading it is and a heading without one is body text, an empty paragraph
// is an empty body line. Its characters then take the faces its line reads
// back to: the marker's, the heading's, or the body's with the bold and
// italic that are saved (a heading's face carried into body text is plain
// text, never bold). A paragraph is generated only when all of it is.
// A space or a tab keeps the bold or italic it was typed with, which its
// line does not save: emphasis switched on goes on over the space to the
// next word.
class ParagraphNormalizer
{
public:
    // The paragraphs from the one holding `from` to the one holding `to`,
    // changed through `cursor` (inside the caller's undo step). Whether
    // anything changed.
    static bool normalize(QTextCursor &cursor, int from, int to);

private:
    static bool normalizeKind(QTextCursor &cursor, const QTextBlock &block);
    static bool normalizeFaces(QTextCursor &cursor, const QTextBlock &block);
};
