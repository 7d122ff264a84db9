/*
 * Walks the paragraphs of a range and rewrites those parts of their formats that differ from what
 * their text calls for. Each paragraph goes through two steps in a fixed order: normalizeKind()
 * settles kind, level and marker from the leading characters, then normalizeFaces() reads that
 * kind and level back from the block to work out the format of every character. Both compare
 * before they write and report whether they wrote, so a paragraph that is already right is left
 * untouched.
 */
#include "editor/ParagraphNormalizer.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/NoteInlineMarkdown.h"
#include "editor/NoteMarkdown.h"
#include "editor/NoteStyle.h"

namespace {

// Whether two formats draw a character alike. Formats built by different
// steps can hold the same properties in another order, which QTextFormat's
// own comparison tells apart.
bool drawnAlike(const QTextCharFormat &a, const QTextCharFormat &b)
{
    // Compares just what the normalizer cares about; a difference in another property does not
    // cause a rewrite.
    return a.font() == b.font() && a.foreground().color() == b.foreground().color()
        && a.baselineOffset() == b.baselineOffset() && NoteStyle::isAIAuthored(a) == NoteStyle::isAIAuthored(b)
        && a.boolProperty(NoteStyle::HeadingMarkerProperty) == b.boolProperty(NoteStyle::HeadingMarkerProperty);
}

// The list kind whose marker the text starts with, if any.
std::optional<NoteBlockKind> markedListKind(const QString &text)
{
    // Both kinds are tried whatever kind the paragraph has: a bullet paragraph whose text now
    // starts with "1." and a tab becomes a numbered item.
    for (const NoteBlockKind kind : {NoteBlockKind::bullet, NoteBlockKind::numbered})
        if (NoteStyle::markerLength(kind, text) > 0)
            return kind;
    return std::nullopt;
}

} // namespace

bool ParagraphNormalizer::normalize(QTextCursor &cursor, int from, int to)
{
    QTextDocument *document = cursor.document();
    // The position of the final paragraph separator, the last one findBlock() can resolve; 0 in an
    // empty document.
    const int last = document->characterCount() - 1;
    bool changed = false;
    // `to` stays valid through the loop because no step changes the length of the text: a bullet
    // marker of two characters is replaced by another of two, and the rest is formatting.
    for (QTextBlock block = document->findBlock(std::clamp(from, 0, last));
         block.isValid() && block.position() <= std::clamp(to, 0, last); block = block.next()) {
        changed |= normalizeKind(cursor, block);
        changed |= normalizeFaces(cursor, block);
    }
    return changed;
}

bool ParagraphNormalizer::normalizeKind(QTextCursor &cursor, const QTextBlock &block)
{
    const QString text = block.text();
    NoteBlockKind kind = NoteStyle::kindOf(block);
    int level = NoteStyle::levelOf(block);
    if (text.isEmpty()) {
        kind = NoteBlockKind::body;
        level = 0;
    } else if (isHeadingKind(kind)) {
        // Only paragraphs that are headings already get here, so body text starting with "# " is
        // not turned into one. An h1 that now reads "## Plan" becomes h2, and one reading "Plan"
        // becomes body.
        kind = text.startsWith(QLatin1String("## ")) ? NoteBlockKind::h2
            : text.startsWith(QLatin1String("# "))   ? NoteBlockKind::h1
                                                     : NoteBlockKind::body;
        level = 0;
    } else if (isListKind(kind)) {
        const std::optional<NoteBlockKind> marked = markedListKind(text);
        kind = marked.value_or(NoteBlockKind::body);
        if (!marked)
            level = 0; // as the marker's Backspace leaves an item
    }
    bool changed = false;
    const QTextBlockFormat paragraph = NoteStyle::paragraphFormat(kind, level);
    // The stored kind and level take part in this comparison, so a bullet and a numbered item of
    // one level differ although their spacing is the same.
    if (block.blockFormat() != paragraph) {
        cursor.setPosition(block.position());
        // Replaces the format instead of merging, so that indents and tab stops of the former kind
        // do not linger.
        cursor.setBlockFormat(paragraph);
        changed = true;
    }
    // A list marker is its level's, as it reads back.
    const int markerLength = NoteStyle::markerLength(kind, text);
    const QString marker = NoteStyle::listMarker(kind, level);
    // A level 1 item starting with "●" gets "○" here, and a level 0 item starting with "•" gets
    // "●".
    if (markerLength > 0 && QStringView(text).left(markerLength) != marker) {
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + markerLength, QTextCursor::KeepAnchor);
        cursor.insertText(marker, NoteStyle::markerFormat(level));
        changed = true;
    }
    return changed;
}

bool ParagraphNormalizer::normalizeFaces(QTextCursor &cursor, const QTextBlock &block)
{
    const QString text = block.text();
    if (text.isEmpty()) {
        // What is typed on an empty line is body text.
        if (drawnAlike(block.charFormat(), NoteStyle::bodyFormat()))
            return false;
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(NoteStyle::bodyFormat());
        return true;
    }
    // One format per character of the text, so that drawn[i] and wanted[i] both belong to text[i].
    QList<QTextCharFormat> drawn;
    drawn.reserve(text.size());
    for (auto it = block.begin(); !it.atEnd(); ++it)
        drawn.insert(drawn.size(), it.fragment().length(), it.fragment().charFormat());
    // A single character without the flag is enough to take it from the whole paragraph.
    const bool aiAuthored = std::all_of(drawn.cbegin(), drawn.cend(), NoteStyle::isAIAuthored);

    const NoteBlockKind kind = NoteStyle::kindOf(block);
    QList<QTextCharFormat> wanted;
    wanted.reserve(text.size());
    if (isHeadingKind(kind)) {
        // Counts on normalizeKind() having run: the text is then known to start with this marker,
        // and the remaining length below cannot be negative.
        const qsizetype marker = NoteStyle::headingMarker(kind).size();
        wanted.insert(0, marker, NoteStyle::withAIAuthored(NoteStyle::headingMarkerFormat(), aiAuthored));
        wanted.insert(marker, text.size() - marker, NoteStyle::withAIAuthored(NoteStyle::headingFormat(kind), aiAuthored));
    } else {
        const int marker = NoteStyle::markerLength(kind, text);
        wanted.insert(0, marker, NoteStyle::withAIAuthored(NoteStyle::markerFormat(NoteStyle::levelOf(block)), aiAuthored));
        // Bold and italic as the saved line reads back.
        QString words;
        // One bold and italic pair per character of `words`, found by converting the paragraph to
        // its line and parsing that line again.
        QList<std::pair<bool, bool>> emphasis;
        for (const NoteInlineRun &run :
             NoteInlineMarkdown::parse(NoteMarkdown::parseLine(NoteMarkdown::lineFor(block)).text)) {
            words += run.text;
            emphasis.insert(emphasis.size(), run.text.size(), {run.bold, run.italic});
        }
        // The pairs can be indexed by position only if the words came back unchanged. If not, each
        // character's own emphasis is used instead.
        const bool readsBack = QStringView(text).mid(marker) == words;
        // The four combinations are built once per paragraph and not once per character;
        // faces[1][0] is bold without italic.
        QTextCharFormat faces[2][2];
        for (int bold = 0; bold < 2; ++bold)
            for (int italic = 0; italic < 2; ++italic)
                faces[bold][italic] = NoteStyle::withAIAuthored(NoteStyle::emphasised(NoteStyle::bodyFormat(), bold, italic), aiAuthored);
        for (qsizetype i = marker; i < text.size(); ++i) {
            const QTextCharFormat &own = drawn[i];
            auto [bold, italic] = readsBack ? emphasis[i - marker] : std::pair{false, false};
            if (!readsBack || text[i].isSpace()) {
                // Without the isWordsFace() test, DemiBold heading text joined into a body
                // paragraph would count as bold.
                bold = NoteStyle::isWordsFace(own) && NoteStyle::isBold(own);
                italic = NoteStyle::isWordsFace(own) && own.fontItalic();
            }
            wanted.append(faces[bold][italic]);
        }
    }

    bool changed = false;
    for (qsizetype i = 0; i < text.size();) {
        if (drawnAlike(drawn[i], wanted[i])) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        // Gathers neighbours that are wrong and want the same format into one change. If
        // characters 2 to 4 are wrong alike, i stops at 2, end runs to 5, the selection covers 2
        // up to 5, and the scan goes on from 5.
        while (end < text.size() && !drawnAlike(drawn[end], wanted[end]) && wanted[end] == wanted[i])
            ++end;
        cursor.setPosition(block.position() + int(i));
        cursor.setPosition(block.position() + int(end), QTextCursor::KeepAnchor);
        // Sets the full format, so properties carried in from another paragraph go as well.
        cursor.setCharFormat(wanted[i]);
        changed = true;
        i = end;
    }
    return changed;
}
