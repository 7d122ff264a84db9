#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextFormat>

#include "editor/NoteBlockKind.h"

class QTextBlock;

// The look of the notes: paragraph kinds, list markers, fonts, paragraph and
// character formats. Loading, typing and the editing commands all build their
// paragraphs from here, so a paragraph looks the same however it was made.
//
// A paragraph's kind and list level live on its QTextBlockFormat; whether the
// notes generator wrote a character (and has not been edited since) lives on
// its QTextCharFormat. List markers are ordinary text at the start of the
// paragraph ("●", "○", "■" or "1.", then a tab), so the caret moves past them.
class NoteStyle
{
public:
    // Format properties (QTextFormat user properties).
    enum Property {
        BlockKindProperty = QTextFormat::UserProperty + 0x4e1, // QString: toRawString(NoteBlockKind)
        IndentLevelProperty,                  // int: list level, 0 ... kMaxIndentLevel
        AIAuthoredProperty,                   // bool, on characters
        HeadingMarkerProperty,                // bool, on the "# " / "## " characters
    };

    // Deepest list level. Tab stops there, and stored or typed deeper levels
    // are read as this one: a note with thousands of leading tabs must not
    // push its text off the page.
    static constexpr int kMaxIndentLevel = 8;
    static int clampLevel(int level);

    // ---- Markers ----
    // "●" at level 0, "○" at 1, "■" at 2 and deeper.
    static QString bulletGlyph(int level);
    // The glyph of the level and a tab for bullets, "1." and a tab for
    // numbered items, nothing for other kinds.
    static QString listMarker(NoteBlockKind kind, int level);
    static QString numberedMarker() { return QStringLiteral("1.\t"); }
    // "# " or "## " for headings, nothing for other kinds.
    static QString headingMarker(NoteBlockKind kind);
    // Whether text starts with one of the six recognised bullet markers:
    // "●", "○", "■", "•", "◦" or "▪" followed by a tab.
    static bool startsWithBulletMarker(QStringView text);
    // Length of the list marker `text` starts with for that kind (2 for a
    // bullet marker, 3 for "1." and a tab), else 0.
    static int markerLength(NoteBlockKind kind, QStringView text);

    // ---- Fonts (sizes in design points) ----
    static QFont serifFace(qreal size, QFont::Weight weight);
    static QFont sansFace(qreal size, QFont::Weight weight);
    static QFont emphasisFont(bool italic, bool sans, qreal size, QFont::Weight weight);
    static bool isSansFont(const QFont &font);
    // Serif, 16 pt, regular: body text and the editor's default font.
    static QFont bodyFont();

    // ---- Formats ----
    // Spacing, line height and (for list items) indents and the tab stop
    // of a kind at a level, plus the kind and level themselves.
    static QTextBlockFormat paragraphFormat(NoteBlockKind kind, int level);
    static QTextCharFormat bodyFormat();
    // Heading text of h1 / h2; the body format for other kinds.
    static QTextCharFormat headingFormat(NoteBlockKind kind);
    // The list marker of a level.
    static QTextCharFormat markerFormat(int level);
    // The "# " / "## " in front of a heading.
    static QTextCharFormat headingMarkerFormat();
    // Words in bold, italic or both: the emphasis face of `base`'s font at
    // its size and letter spacing.
    static QTextCharFormat emphasised(const QTextCharFormat &base, bool bold, bool italic);
    // What new text in a paragraph of this kind gets.
    static QTextCharFormat typingFormat(NoteBlockKind kind);
    // The same, bold and italic where the caret's format `caret` is (emphasis
    // switched on with no selection, or the emphasised word the caret is in);
    // headings keep their own face.
    static QTextCharFormat typingFormat(NoteBlockKind kind, const QTextCharFormat &caret);

    // ---- Reading formats back ----
    // Missing or unknown kind: body. Missing level: 0.
    static NoteBlockKind kindOf(const QTextBlockFormat &format);
    static int levelOf(const QTextBlockFormat &format);
    static NoteBlockKind kindOf(const QTextBlock &block);
    static int levelOf(const QTextBlock &block);
    static bool isAIAuthored(const QTextCharFormat &format);
    // The format of a paragraph's first character (its block's character
    // format when it is empty): a paragraph is AI-written when this is.
    static QTextCharFormat firstCharFormat(const QTextBlock &block);
    static bool isBold(const QTextCharFormat &format);
    // Whether the format is the face of a paragraph's words (body text, bold
    // or italic), not a heading's or a marker's: only words in it carry
    // emphasis of their own.
    static bool isWordsFace(const QTextCharFormat &format);

    // ---- AI-authored text ----
    // Adds the AI flag and the AI-authored colour.
    static void markAIAuthored(QTextCharFormat &format);
    // The format, marked when `aiAuthored`.
    static QTextCharFormat withAIAuthored(QTextCharFormat format, bool aiAuthored);
    // Removes the flag and gives the text the ordinary text colour.
    static void unmarkAIAuthored(QTextCharFormat &format);

    // ---- Colours (current light / dark scheme) ----
    static QColor textColor();
    static QColor aiAuthoredColor();
    static QColor headingMarkerColor();
    // The colour a character of this format takes in the current scheme.
    static QColor colorFor(const QTextCharFormat &format);
};
