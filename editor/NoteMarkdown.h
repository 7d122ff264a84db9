#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include "editor/NoteBlockKind.h"
#include "model/NoteAIRange.h"

class QTextBlock;
class QTextCursor;
class QTextDocument;

// A meeting's notes as stored: the notes text and the AI-written line runs.
struct NotesMarkdown {
    QString text;
    QList<NoteAIRange> ranges;

    bool operator==(const NotesMarkdown &) const = default;
};

// The stored form of the notes, one paragraph per line, and its conversion
// to and from the editor's rich text:
//
//     # Heading            ## Heading           (never indented)
//     <tabs>- bullet item  <tabs>1. numbered item (every item "1.")
//     <tabs>body text      (empty line: empty paragraph)
//
// List levels are leading tabs (four or two spaces also count one level on
// reading). Inline text carries bold and italic (NoteInlineMarkdown). The AI
// ranges name the lines the notes generator wrote; on reading they may be
// anything (out of range, reversed, overlapping) and are clipped to the lines.
class NoteMarkdown
{
public:
    // One stored line, taken apart.
    struct Line {
        NoteBlockKind kind = NoteBlockKind::body;
        int level = 0;
        QString text; // without indent and marker
        bool operator==(const Line &) const = default;
    };

    // Rich text to stored notes. The document is only read.
    static NotesMarkdown write(const QTextDocument &document);
    // The same, keeping each paragraph's line on the paragraph until
    // forgetLines() is called for it: the editor converts a long note after
    // every keystroke, and only the paragraphs it changed need converting.
    static NotesMarkdown writeKeepingLines(QTextDocument &document);
    // Drops the kept lines of the paragraphs in [from, to] (positions).
    static void forgetLines(QTextDocument &document, int from, int to);
    // Stored notes to rich text: replaces the document's content (the
    // caller decides about its undo stack).
    static void read(QTextDocument &document, const QString &text, const QList<NoteAIRange> &ranges);

    // The line of one paragraph.
    static QString lineFor(const QTextBlock &block);
    static Line parseLine(QStringView line);
    // Appends one paragraph at the cursor (marker, text); `aiAuthored`
    // marks all of it.
    static void appendParagraph(QTextCursor &cursor, const Line &line, bool aiAuthored);

    // Maximal runs of ascending line indexes, each with section summary.
    static QList<NoteAIRange> aiLineRuns(const QList<int> &ascendingLines);
    // For each of lineCount lines whether a range covers it.
    static QList<bool> aiLineMask(const QList<NoteAIRange> &ranges, int lineCount);
};
