#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// A stretch of inline text with one emphasis.
struct NoteInlineRun {
    QString text;
    bool bold = false;
    bool italic = false;

    bool operator==(const NoteInlineRun &) const = default;
};

// The text inside one line of the notes: "**" around bold, "*" around italic,
// "***" around both. Read with md4c (CommonMark's inline rules: emphasis,
// code spans, links, backslash escapes, entities); code, link and image
// markup leave only their text.
//
// Written so that reading gives back exactly the characters and emphasis
// that were written: plain characters are written as they stand when the
// reader would take them literally anyway (a composer's "[Ana] Send the deck"
// stays as it is), and backslash-escaped only where it would not (a typed
// "a*b*c", "`code`", "[x](y)" or "&amp;"). Emphasis never starts or ends on
// whitespace (CommonMark would not read it back), and emphasis that no
// marker placement can express next to its neighbours is written as plain
// text rather than as stray asterisks.
class NoteInlineMarkdown
{
public:
    // Runs of the text, adjacent runs of equal emphasis merged. Leading and
    // trailing spaces and tabs are kept, as plain text.
    static QList<NoteInlineRun> parse(QStringView text);

    // Inline Markdown that parse() reads back as normalized(runs).
    // guardLineStart: the text starts a body line, so a start that would read
    // as an indent, a heading or a list marker ("\t", "  ", "# ", "- ", "3. ")
    // is escaped too.
    static QString write(const QList<NoteInlineRun> &runs, bool guardLineStart);

    // Runs with the whitespace at the edges of emphasis moved outside it,
    // empty runs dropped and equal neighbours merged.
    static QList<NoteInlineRun> normalized(const QList<NoteInlineRun> &runs);
};
