#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "design/PLExactFont.h"

// Breaks a transcript line into the lines it shows at a width: at spaces,
// a word wider than the whole width cut between characters where it must,
// line breaks kept. White space at either end of the text and at the ends of
// each line is dropped; spaces between words on a line stay as they are.
//
// Shaping every line of a long transcript to measure it would take most of
// the time of opening it, so widths are measured per word, once per word
// for as long as the wrapper lives, and the lines are made by adding them
// up. Painting uses the same lines, so what was measured is what is drawn.
class TranscriptTextWrap
{
public:
    explicit TranscriptTextWrap(const QFont &font);

    // A line's place in the text.
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
    };

    const PLExactFont &font() const { return m_font; }
    // At least one line (empty for a text without words).
    QStringList lines(const QString &text, qreal width) const;
    qsizetype lineCount(const QString &text, qreal width) const;
    // The same lines as places in the text, for drawing some of them only;
    // the first maxLines + 1 of them at most (more than maxLines: the text goes on).
    QList<Span> spans(const QString &text, qreal width, qsizetype maxLines) const;
    // The text of one of them as it is drawn.
    static QString lineText(const QString &text, Span span);

    // Words remembered at most; past it the memory starts afresh.
    static constexpr qsizetype kMaxWords = 50000;

private:
    // Calls `line(start, length)` for each line, in order, with the line's
    // place in `text`, until it returns false.
    template <typename LineFunction>
    void layout(QStringView text, qreal width, LineFunction line) const;
    qreal advance(QStringView word) const;
    // Where a word wider than `width` is cut: the ends of its full pieces.
    // The last piece, from the last cut on, is `lastWidth` wide.
    QList<qsizetype> cutWord(const QString &word, qreal width, qreal &lastWidth) const;

    PLExactFont m_font;
    qreal m_space;
    mutable QHash<QString, qreal> m_widths;
};
