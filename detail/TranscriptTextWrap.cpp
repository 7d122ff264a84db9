#include "detail/TranscriptTextWrap.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// White space a line may break at; the spaces that must not break stay in their word.
bool isWrapSpace(QChar c)
{
    return c.isSpace() && !isLineBreak(c) && c != QChar::Nbsp && c != QChar(0x2007) && c != QChar(0x202F);
}

} // namespace

TranscriptTextWrap::TranscriptTextWrap(const QFont &font)
    : m_font(font), m_space(m_font.horizontalAdvance(QStringLiteral(" ")))
{
}

qreal TranscriptTextWrap::advance(QStringView word) const
{
    // Looked up without copying the word; only a new word is copied.
    const QString key = QString::fromRawData(word.data(), word.size());
    const auto found = m_widths.constFind(key);
    if (found != m_widths.cend())
        return *found;
    if (m_widths.size() >= kMaxWords)
        m_widths.clear();
    const QString copy = word.toString();
    const qreal width = m_font.horizontalAdvance(copy);
    m_widths.insert(copy, width);
    return width;
}

QList<qsizetype> TranscriptTextWrap::cutWord(const QString &word, qreal width, qreal &lastWidth) const
{
    // Where a break is allowed inside the word (after a hyphen or a slash),
    // else between characters (never inside one: an emoji or an accented
    // letter stays whole). Each piece is measured as it is drawn, found by
    // halving, so even a very long word costs few measurements.
    const auto boundaries = [&](QTextBoundaryFinder::BoundaryType type) {
        QList<qsizetype> ends;
        QTextBoundaryFinder finder(type, word);
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
            ends.append(at);
        return ends;
    };
    const QList<qsizetype> breaks = boundaries(QTextBoundaryFinder::Line);
    const QList<qsizetype> characters = boundaries(QTextBoundaryFinder::Grapheme);
    const auto pieceWidth = [&](qsizetype from, qsizetype to) { return m_font.horizontalAdvance(word.mid(from, to - from)); };
    // The farthest of `ends` after `from` whose piece fits; -1 when none does.
    const auto farthestFitting = [&](const QList<qsizetype> &ends, qsizetype from) -> qsizetype {
        auto first = std::upper_bound(ends.cbegin(), ends.cend(), from);
        auto last = std::lower_bound(first, ends.cend(), word.size());
        qsizetype found = -1;
        while (first < last) {
            const auto middle = first + (last - first) / 2;
            if (pieceWidth(from, *middle) <= width) {
                found = *middle;
                first = middle + 1;
            } else {
                last = middle;
            }
        }
        return found;
    };

    QList<qsizetype> cuts;
    qsizetype from = 0;
    for (;;) {
        lastWidth = pieceWidth(from, word.size());
        if (lastWidth <= width)
            return cuts;
        qsizetype cut = farthestFitting(breaks, from);
        if (cut < 0)
            cut = farthestFitting(characters, from);
        if (cut < 0) // not even one character fits: it gets a line of its own
            cut = *std::upper_bound(characters.cbegin(), characters.cend(), from);
        if (cut >= word.size())
            return cuts;
        cuts.append(cut);
        from = cut;
    }
}

template <typename LineFunction>
void TranscriptTextWrap::layout(QStringView text, qreal width, LineFunction line) const
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace())
        ++begin;
    while (end > begin && text[end - 1].isSpace())
        --end;
    if (begin == end) {
        line(begin, 0);
        return;
    }

    // The line being filled: [lineStart, lineEnd) of the text, `used` wide;
    // no line while lineStart < 0.
    qsizetype lineStart = -1;
    qsizetype lineEnd = 0;
    qreal used = 0;
    qsizetype spaces = 0; // between the line's last word and the next one
    auto finishLine = [&] {
        const bool more = line(lineStart, lineEnd - lineStart);
        lineStart = -1;
        used = 0;
        return more;
    };

    for (qsizetype i = begin; i < end;) {
        const QChar c = text[i];
        if (isLineBreak(c)) {
            if (!(lineStart < 0 ? line(i, 0) : finishLine())) // an empty line between two breaks, or the line so far
                return;
            spaces = 0;
            ++i;
            continue;
        }
        if (isWrapSpace(c)) {
            ++spaces;
            ++i;
            continue;
        }
        qsizetype wordEnd = i + 1;
        while (wordEnd < end && !isWrapSpace(text[wordEnd]) && !isLineBreak(text[wordEnd]))
            ++wordEnd;
        const QStringView word = text.sliced(i, wordEnd - i);
        const qreal wordWidth = advance(word);
        if (lineStart >= 0 && used + spaces * m_space + wordWidth <= width) {
            used += spaces * m_space + wordWidth;
            lineEnd = wordEnd;
        } else {
            if (lineStart >= 0 && !finishLine())
                return;
            if (wordWidth <= width) {
                lineStart = i;
                lineEnd = wordEnd;
                used = wordWidth;
            } else {
                // A word wider than a whole line is cut; its last piece
                // starts the line the next words join.
                qreal lastWidth = 0;
                qsizetype pieceStart = 0;
                for (qsizetype cut : cutWord(word.toString(), width, lastWidth)) {
                    if (!line(i + pieceStart, cut - pieceStart))
                        return;
                    pieceStart = cut;
                }
                lineStart = i + pieceStart;
                lineEnd = wordEnd;
                used = lastWidth;
            }
        }
        spaces = 0;
        i = wordEnd;
    }
    if (lineStart >= 0)
        finishLine();
}

QString TranscriptTextWrap::lineText(const QString &text, Span span)
{
    QString piece = text.mid(span.start, span.length);
    // Spaces were measured as plain spaces: tabs and the like are drawn as such.
    const auto otherSpace = [](QChar c) { return c != u' ' && isWrapSpace(c); };
    if (std::any_of(piece.cbegin(), piece.cend(), otherSpace))
        std::replace_if(piece.begin(), piece.end(), otherSpace, QChar(u' '));
    return piece;
}

QStringList TranscriptTextWrap::lines(const QString &text, qreal width) const
{
    QStringList out;
    layout(text, width, [&](qsizetype start, qsizetype length) {
        out.append(lineText(text, {start, length}));
        return true;
    });
    return out;
}

QList<TranscriptTextWrap::Span> TranscriptTextWrap::spans(const QString &text, qreal width, qsizetype maxLines) const
{
    QList<Span> out;
    layout(text, width, [&](qsizetype start, qsizetype length) {
        out.append({start, length});
        return out.size() <= maxLines;
    });
    return out;
}

qsizetype TranscriptTextWrap::lineCount(const QString &text, qreal width) const
{
    qsizetype count = 0;
    layout(text, width, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}
