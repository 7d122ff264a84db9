/*
 * Translates a whole note between a QTextDocument and Markdown text plus the ranges of its
 * AI-authored lines. One paragraph is one line in both directions, so a line index in the ranges
 * is also a paragraph index. Writing goes through lineFor() for each non-empty paragraph unless a
 * kept line is reused; reading splits the text, classifies each line with parseLine() and inserts
 * it with formats built once. After writeKeepingLines(), changed paragraphs must go through
 * forgetLines() before the next such call, or their old lines are written again.
 */
#include "editor/NoteMarkdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/NoteInlineMarkdown.h"
#include "editor/NoteStyle.h"

namespace {

QString tabs(int level)
{
    // Clamped like the level in parseLine(), so a written indent reads back as the same level.
    return QString(NoteStyle::clampLevel(level), QLatin1Char('\t'));
}

// The inline runs of a block from `skip` characters on.
QList<NoteInlineRun> blockRuns(const QTextBlock &block, int skip)
{
    QList<NoteInlineRun> runs;
    // Fragment positions count from the start of the document, so the skip is turned into such a
    // position too.
    const int start = block.position() + skip;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int fragmentEnd = fragment.position() + fragment.length();
        if (fragmentEnd <= start)
            continue;
        QString text = fragment.text();
        // A fragment can span the end of the marker. With the block at 10 and a skip of 2, a
        // fragment starting at 10 loses its first two characters.
        if (fragment.position() < start)
            text = text.mid(start - fragment.position());
        // A heading's or a marker's face carried into the words is no emphasis.
        const QTextCharFormat format = fragment.charFormat();
        const bool own = NoteStyle::isWordsFace(format);
        // Neighbours are not merged here; NoteInlineMarkdown::write() normalizes the list.
        runs.append(NoteInlineRun{text, own && NoteStyle::isBold(format), own && format.fontItalic()});
    }
    return runs;
}

// Every format a load uses, built once per load: a 5,000-line note would
// otherwise build and hash them again for every line.
class LoadFormats
{
public:
    LoadFormats()
    {
        // The index doubles as the AI flag: m_sets[0] is for the user's text, m_sets[1] for
        // AI-authored text.
        for (int ai = 0; ai < 2; ++ai) {
            Set &set = m_sets[ai];
            set.body = NoteStyle::withAIAuthored(NoteStyle::bodyFormat(), ai);
            set.h1 = NoteStyle::withAIAuthored(NoteStyle::headingFormat(NoteBlockKind::h1), ai);
            set.h2 = NoteStyle::withAIAuthored(NoteStyle::headingFormat(NoteBlockKind::h2), ai);
            set.headingMarker = NoteStyle::withAIAuthored(NoteStyle::headingMarkerFormat(), ai);
            for (int level = 0; level <= NoteStyle::kMaxIndentLevel; ++level)
                set.markers.append(NoteStyle::withAIAuthored(NoteStyle::markerFormat(level), ai));
            for (int bold = 0; bold < 2; ++bold)
                for (int italic = 0; italic < 2; ++italic)
                    set.inlines[bold][italic] = NoteStyle::emphasised(set.body, bold, italic);
        }
        // The nesting order fixes the layout that paragraph() computes its index from. The 5
        // covers body, h1, h2, bullet and numbered; another kind would need it raised.
        for (int kind = 0; kind < 5; ++kind)
            for (int level = 0; level <= NoteStyle::kMaxIndentLevel; ++level)
                m_paragraphs.append(NoteStyle::paragraphFormat(NoteBlockKind(kind), level));
        for (Set &set : m_sets) {
            for (QTextCharFormat *format : {&set.body, &set.h1, &set.h2, &set.headingMarker})
                hashOnce(*format);
            for (QTextCharFormat &format : set.markers)
                hashOnce(format);
            for (auto &formats : set.inlines)
                for (QTextCharFormat &format : formats)
                    hashOnce(format);
        }
    }

    const QTextCharFormat &body(bool ai) const { return m_sets[ai].body; }
    // Body text in its emphasis face.
    const QTextCharFormat &runFormat(bool bold, bool italic, bool ai) const { return m_sets[ai].inlines[bold][italic]; }
    const QTextCharFormat &heading(NoteBlockKind kind, bool ai) const
    {
        // Kinds other than the two headings get the body format, so typing() can be asked for any
        // kind.
        return kind == NoteBlockKind::h1 ? m_sets[ai].h1 : kind == NoteBlockKind::h2 ? m_sets[ai].h2 : m_sets[ai].body;
    }
    const QTextCharFormat &typing(NoteBlockKind kind) const { return heading(kind, false); }
    const QTextCharFormat &headingMarker(bool ai) const { return m_sets[ai].headingMarker; }
    const QTextCharFormat &marker(int level, bool ai) const { return m_sets[ai].markers[NoteStyle::clampLevel(level)]; }
    const QTextBlockFormat &paragraph(NoteBlockKind kind, int level) const
    {
        // Each kind has one row of kMaxIndentLevel + 1 entries; the clamp keeps a level from
        // reaching into the next kind's row.
        return m_paragraphs[int(kind) * (NoteStyle::kMaxIndentLevel + 1) + NoteStyle::clampLevel(level)];
    }

private:
    // Every insert copies the format it is given and looks the copy up by its
    // hash; a format compared once keeps its hash, and so do its copies, so a
    // long note hashes each format once instead of once per insert.
    static void hashOnce(const QTextCharFormat &format)
    {
        QTextCharFormat other;
        other.setProperty(QTextFormat::UserProperty, true);
        // The result does not matter; the comparison is made for the hash it leaves on the format.
        [[maybe_unused]] const bool same = format == other;
    }

    struct Set {
        QTextCharFormat body, h1, h2, headingMarker;
        QList<QTextCharFormat> markers;
        QTextCharFormat inlines[2][2]; // [bold][italic]
    };
    Set m_sets[2];
    QList<QTextBlockFormat> m_paragraphs;
};

// Inserting moves the cursor behind each run, so the runs land in order. A run's emphasis becomes
// a character format and its markers do not enter the document.
void insertInline(QTextCursor &cursor, const QString &text, bool ai, const LoadFormats &formats)
{
    if (text.isEmpty())
        return;
    for (const NoteInlineRun &run : NoteInlineMarkdown::parse(text))
        cursor.insertText(run.text, formats.runFormat(run.bold, run.italic, ai));
}

// Fills the paragraph the cursor stands in; starting it and setting its block format is the
// caller's part. The marker goes in as real characters with a format of its own, which is why
// lineFor() has to skip it again for list items.
void insertParagraph(QTextCursor &cursor, const NoteMarkdown::Line &line, bool ai, const LoadFormats &formats)
{
    switch (line.kind) {
    case NoteBlockKind::h1:
    case NoteBlockKind::h2:
        cursor.insertText(NoteStyle::headingMarker(line.kind), formats.headingMarker(ai));
        // Heading text is kept as it stands, without inline markup.
        if (!line.text.isEmpty())
            cursor.insertText(line.text, formats.heading(line.kind, ai));
        break;
    case NoteBlockKind::bullet:
    case NoteBlockKind::numbered:
        cursor.insertText(NoteStyle::listMarker(line.kind, line.level), formats.marker(line.level, ai));
        insertInline(cursor, line.text, ai, formats);
        break;
    case NoteBlockKind::body:
        insertInline(cursor, line.text, ai, formats);
        break;
    }
}

} // namespace

// The counterpart of parseLine(): what it returns for a paragraph has to be classified there as
// the same kind and level. Inline text is escaped for that, but a heading with its marker is not,
// since insertParagraph() inserts heading text unparsed.
QString NoteMarkdown::lineFor(const QTextBlock &block)
{
    const QString content = block.text();
    if (content.isEmpty())
        return {};
    NoteBlockKind kind = NoteStyle::kindOf(block);
    const int level = NoteStyle::levelOf(block);
    if (isHeadingKind(kind)) {
        // The marker stands in the text; the line is the text as it stands.
        if (content.startsWith(QLatin1String("# ")) || content.startsWith(QLatin1String("## ")))
            return content;
        // A heading whose marker was deleted reads back as body text: store it
        // as such, so that what it reads back to is what was shown.
        return NoteInlineMarkdown::write(blockRuns(block, 0), true);
    }
    switch (kind) {
    case NoteBlockKind::bullet:
        // No line start guard is needed behind a marker: in "- # a" parseLine() stops at the "- "
        // and the rest is item text.
        return tabs(level) + QStringLiteral("- ")
            + NoteInlineMarkdown::write(blockRuns(block, NoteStyle::markerLength(kind, content)), false);
    // The number shown is not stored. parseLine() drops the digits, so "1. " serves for each item.
    case NoteBlockKind::numbered:
        return tabs(level) + QStringLiteral("1. ")
            + NoteInlineMarkdown::write(blockRuns(block, NoteStyle::markerLength(kind, content)), false);
    default:
        // The guard applies to the text after the tabs, because parseLine() looks for markers only
        // once the indent is passed.
        return tabs(level) + NoteInlineMarkdown::write(blockRuns(block, 0), true);
    }
}

namespace {

// A paragraph's line as last written, kept on the paragraph.
struct KeptLine : QTextBlockUserData {
    KeptLine(QString text, bool ai) : line(std::move(text)), aiAuthored(ai) { }
    QString line;
    bool aiAuthored;
};

NotesMarkdown writeBlocks(const QTextDocument &document, bool keep)
{
    QString text;
    // Room for the characters and line breaks; escapes, markers and tabs can take more, and the
    // string then grows.
    text.reserve(document.characterCount() + document.blockCount());
    QList<int> aiLines;
    int index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
        if (index > 0)
            text += QLatin1Char('\n');
        // The length counts the paragraph separator, so 1 means empty. The line break is already
        // added and the loop still advances the index: "a", "" and "b" give "a\n\nb", with "b" at
        // index 2.
        if (block.length() <= 1)
            continue; // an empty paragraph: empty line, never AI-written
        QString line;
        bool aiAuthored = false;
        // The cast gives null when there is no user data or it is of another class; the line is
        // then worked out afresh.
        if (const auto *kept = keep ? dynamic_cast<const KeptLine *>(block.userData()) : nullptr) {
            line = kept->line;
            aiAuthored = kept->aiAuthored;
        } else {
            line = NoteMarkdown::lineFor(block);
            aiAuthored = NoteStyle::isAIAuthored(NoteStyle::firstCharFormat(block));
            // QTextBlock is a handle, so setting the data on a copy reaches the paragraph itself,
            // which owns the KeptLine from then on.
            if (keep)
                QTextBlock(block).setUserData(new KeptLine(line, aiAuthored));
        }
        text += line;
        if (aiAuthored)
            aiLines.append(index);
    }
    return NotesMarkdown{text, NoteMarkdown::aiLineRuns(aiLines)};
}

} // namespace

// Neither uses nor leaves kept lines, so the result reflects the document as it stands even where
// forgetLines() was not called.
NotesMarkdown NoteMarkdown::write(const QTextDocument &document)
{
    return writeBlocks(document, false);
}

NotesMarkdown NoteMarkdown::writeKeepingLines(QTextDocument &document)
{
    return writeBlocks(document, true);
}

// Takes document positions and includes the paragraphs holding both ends. With paragraphs at 0, 6
// and 12, the span 7 to 12 clears those at 6 and 12. Clearing the user data deletes the KeptLine.
void NoteMarkdown::forgetLines(QTextDocument &document, int from, int to)
{
    for (QTextBlock block = document.findBlock(std::max(from, 0)); block.isValid() && block.position() <= to;
         block = block.next())
        block.setUserData(nullptr);
}

NoteMarkdown::Line NoteMarkdown::parseLine(QStringView line)
{
    int indent = 0;
    qsizetype pos = 0;
    // Four spaces are tested before two so that they make one level, not two; six spaces make two
    // levels. A single space is no indent and stays in the text.
    for (;;) {
        const QStringView rest = line.mid(pos);
        if (rest.startsWith(QLatin1Char('\t')))
            pos += 1;
        else if (rest.startsWith(QLatin1String("    ")))
            pos += 4;
        else if (rest.startsWith(QLatin1String("  ")))
            pos += 2;
        else
            break;
        ++indent;
    }
    // The level is capped, but pos has passed the whole indent, so surplus tabs do not end up in
    // the text.
    const int level = NoteStyle::clampLevel(indent);
    const QStringView rest = line.mid(pos);
    // Headings have no level; an indent before them is dropped.
    if (rest.startsWith(QLatin1String("# ")))
        return Line{NoteBlockKind::h1, 0, rest.mid(2).toString()};
    if (rest.startsWith(QLatin1String("## ")))
        return Line{NoteBlockKind::h2, 0, rest.mid(3).toString()};
    if (rest.startsWith(QLatin1String("- ")))
        return Line{NoteBlockKind::bullet, level, rest.mid(2).toString()};
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits].isDigit())
        ++digits;
    // For "12. x" digits is 2 and the text starts at 4. A character must follow the dot, so "3."
    // alone is body text. guardStart() in NoteInlineMarkdown.cpp repeats this test and has to
    // change with it.
    if (digits > 0 && digits + 1 < rest.size() && rest[digits] == QLatin1Char('.') && rest[digits + 1].isSpace())
        return Line{NoteBlockKind::numbered, level, rest.mid(digits + 2).toString()};
    // A line of nothing but indent ends up here as well, and its level is not kept.
    if (rest.isEmpty())
        return Line{};
    // An unmarked line is body text: that is how body paragraphs and the
    // composer's summary line are stored.
    return Line{NoteBlockKind::body, level, rest.toString()};
}

// Builds the full set of formats for one line; for many lines read() shares a single set. The
// paragraph's block format is left as it is.
void NoteMarkdown::appendParagraph(QTextCursor &cursor, const Line &line, bool aiAuthored)
{
    insertParagraph(cursor, line, aiAuthored, LoadFormats());
}

void NoteMarkdown::read(QTextDocument &document, const QString &text, const QList<NoteAIRange> &ranges)
{
    // The views point into text, which outlives the loop. Empty text still gives one empty line,
    // so the first paragraph gets its formats.
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    const QList<bool> ai = aiLineMask(ranges, int(lines.size()));
    const LoadFormats formats;
    document.clear();
    QTextCursor cursor(&document);
    // Groups the inserts into one change, so the document is not laid out anew for each line.
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line line = parseLine(lines[i]);
        const QTextBlockFormat &block = formats.paragraph(line.kind, line.level);
        // What is typed into an empty paragraph is the user's, whatever the line was.
        const QTextCharFormat &typing = formats.typing(line.kind);
        // A cleared document still has one paragraph. Inserting a block for the first line too
        // would leave an empty one on top and shift each line index by one.
        if (i == 0) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(typing);
        } else {
            cursor.insertBlock(block, typing);
        }
        insertParagraph(cursor, line, ai[i], formats); // an empty line has no characters to mark
    }
    cursor.endEditBlock();
}

// Joins consecutive line numbers into half-open ranges: 2, 3, 5 give 2 to 4 and 5 to 6. The input
// must ascend without duplicates, as a repeated number would start a new range. Line numbers carry
// no section, so each range gets summary.
QList<NoteAIRange> NoteMarkdown::aiLineRuns(const QList<int> &ascendingLines)
{
    QList<NoteAIRange> ranges;
    if (ascendingLines.isEmpty())
        return ranges;
    int first = ascendingLines.front();
    int last = first;
    for (qsizetype i = 1; i < ascendingLines.size(); ++i) {
        const int line = ascendingLines[i];
        if (line != last + 1) {
            ranges.append(NoteAIRange{first, last + 1, AISection::summary});
            first = line;
        }
        last = line;
    }
    // The loop closes a range only when it meets a gap, so the last one is still open here.
    ranges.append(NoteAIRange{first, last + 1, AISection::summary});
    return ranges;
}

QList<bool> NoteMarkdown::aiLineMask(const QList<NoteAIRange> &ranges, int lineCount)
{
    // Counting starts and ends keeps this linear however wide or many the
    // ranges are; a reversed range marks nothing.
    QList<qint64> depth(lineCount + 1, 0);
    for (const NoteAIRange &range : ranges) {
        // Capping the end at lineCount keeps it inside depth, which has one entry more than there
        // are lines for this case.
        const int start = std::max(range.startLine, 0);
        const int end = std::min(range.endLine, lineCount);
        if (start >= end)
            continue;
        ++depth[start];
        --depth[end];
    }
    QList<bool> mask(lineCount, false);
    qint64 open = 0;
    for (int i = 0; i < lineCount; ++i) {
        open += depth[i];
        mask[i] = open > 0;
    }
    return mask;
}
