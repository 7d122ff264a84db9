#include "model/MeetingNotesText.h"

#include <md4c.h>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include "model/Meeting.h"

namespace MeetingNotesText {

namespace {

// The level placed right under the document's "## Notes".
constexpr int kNotesSectionLevel = 3;
// Markdown stops at six levels.
constexpr int kDeepestHeading = 6;

// A heading as md4c read it, with where its text lies in the UTF-8 bytes.
struct FoundHeading {
    int level = 0;
    // Directly in the document, not in a quote or a list item.
    bool topLevel = false;
    // The bytes from the first character of its text to the end of the last;
    // -1 for a heading without text ("#").
    qsizetype firstByte = -1;
    qsizetype endByte = -1;
    // For a heading without text: the end of the text before it and the
    // start of the text after it, between which its line must lie.
    qsizetype textBefore = 0;
    qsizetype textAfter = -1;
};

struct Scan {
    const char *begin = nullptr;
    qsizetype size = 0;
    int depth = 0;
    QList<FoundHeading> headings;
    // The heading whose text is being read, or -1.
    qsizetype open = -1;
    qsizetype lastTextEnd = 0;
    // Headings without text still waiting for the text after them.
    QList<qsizetype> waiting;
};

int enterBlock(MD_BLOCKTYPE type, void *detail, void *userdata)
{
    auto *scan = static_cast<Scan *>(userdata);
    if (type == MD_BLOCK_H) {
        FoundHeading heading;
        heading.level = int(static_cast<const MD_BLOCK_H_DETAIL *>(detail)->level);
        heading.topLevel = scan->depth == 1;
        heading.textBefore = scan->lastTextEnd;
        scan->open = scan->headings.size();
        scan->headings << heading;
    }
    ++scan->depth;
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void *, void *userdata)
{
    auto *scan = static_cast<Scan *>(userdata);
    --scan->depth;
    if (type == MD_BLOCK_H) {
        if (scan->headings[scan->open].firstByte < 0)
            scan->waiting << scan->open;
        scan->open = -1;
    }
    return 0;
}

int noSpan(MD_SPANTYPE, void *, void *)
{
    return 0;
}

int onText(MD_TEXTTYPE, const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    auto *scan = static_cast<Scan *>(userdata);
    // Line breaks and padding come from md4c's own constants, not the notes.
    if (text < scan->begin || text >= scan->begin + scan->size)
        return 0;
    const qsizetype start = text - scan->begin;
    if (scan->open >= 0) {
        FoundHeading &heading = scan->headings[scan->open];
        if (heading.firstByte < 0)
            heading.firstByte = start;
        heading.endByte = start + qsizetype(size);
    }
    for (const qsizetype waiting : std::as_const(scan->waiting))
        scan->headings[waiting].textAfter = start;
    scan->waiting.clear();
    scan->lastTextEnd = start + qsizetype(size);
    return 0;
}

// The headings of the notes as a reader of GitHub-flavoured Markdown finds
// them: code, HTML blocks and the like hold none.
Scan scanHeadings(const QByteArray &utf8)
{
    Scan scan;
    scan.begin = utf8.constData();
    scan.size = utf8.size();
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = noSpan;
    parser.leave_span = noSpan;
    parser.text = onText;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &scan);
    for (const qsizetype waiting : std::as_const(scan.waiting))
        scan.headings[waiting].textAfter = utf8.size();
    return scan;
}

// An ATX heading's opening: up to three spaces, one to six '#', then a blank or the end.
const QRegularExpression &atxOpening()
{
    static const QRegularExpression re(QStringLiteral("^ {0,3}(#{1,6})(?:[ \\t]|$)"));
    return re;
}

// An ATX heading without text ("#", "## ##").
const QRegularExpression &emptyAtxHeading()
{
    static const QRegularExpression re(QStringLiteral("^ {0,3}#{1,6}(?:[ \\t]+#*)?[ \\t]*$"));
    return re;
}

const QRegularExpression &setextUnderline()
{
    static const QRegularExpression re(QStringLiteral("^ {0,3}(?:=+|-+)[ \\t]*$"));
    return re;
}

// Where each heading stands in the lines, and how it is written again.
struct HeadingLines {
    int level = 0;
    qsizetype first = 0;
    // The last line of its text; for a setext heading the underline follows.
    qsizetype last = 0;
    bool setext = false;
};

// The top-level headings placed on their lines, in order. A heading whose lines do not
// read as md4c said (a line break other than "\n") is left as written.
QList<HeadingLines> placeHeadings(const QStringList &lines, const QByteArray &utf8)
{
    QList<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i < utf8.size(); ++i)
        if (utf8[i] == '\n')
            lineStarts << i + 1;
    const auto lineOf = [&](qsizetype byte) {
        return qsizetype(std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), byte) - lineStarts.cbegin()) - 1;
    };

    const Scan scan = scanHeadings(utf8);
    QList<HeadingLines> placed;
    for (qsizetype i = 0; i < scan.headings.size();) {
        const FoundHeading &heading = scan.headings[i];
        if (heading.firstByte >= 0) {
            const qsizetype first = lineOf(heading.firstByte);
            const qsizetype last = lineOf(heading.endByte - 1);
            const bool atx = atxOpening().match(lines[first]).hasMatch();
            const bool setext = !atx && last + 1 < lines.size() && setextUnderline().match(lines[last + 1]).hasMatch();
            if (heading.topLevel && ((atx && first == last) || setext))
                placed << HeadingLines{heading.level, first, last, setext};
            ++i;
            continue;
        }
        // Headings without text have no place of their own in md4c's report:
        // the empty heading lines between the texts around them are theirs,
        // in order, when there are exactly as many.
        qsizetype end = i;
        while (end < scan.headings.size() && scan.headings[end].firstByte < 0
               && scan.headings[end].textBefore == heading.textBefore)
            ++end;
        const qsizetype from = heading.textBefore == 0 ? 0 : lineOf(heading.textBefore - 1) + 1;
        const qsizetype to = lineOf(heading.textAfter - 1);
        QList<qsizetype> empty;
        for (qsizetype line = from; line <= to && line < lines.size(); ++line)
            if (emptyAtxHeading().match(lines[line]).hasMatch())
                empty << line;
        if (empty.size() == end - i) {
            for (qsizetype k = i; k < end; ++k)
                if (scan.headings[k].topLevel)
                    placed << HeadingLines{scan.headings[k].level, empty[k - i], empty[k - i], false};
        }
        i = end;
    }
    return placed;
}

} // namespace

bool lacksInsights(const Meeting &meeting)
{
    if (!meeting.insights || !meeting.notesAIRanges.isEmpty())
        return false;
    const QString summary = meeting.insights->summary.value_or(QString()).trimmed();
    return summary.isEmpty() || !meeting.notes.contains(summary);
}

QString withoutBlankLinesAround(const QString &notes)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < notes.size() && notes[i].isSpace(); ++i)
        if (notes[i] == u'\n')
            start = i + 1;
    qsizetype end = notes.size();
    while (end > start && notes[end - 1].isSpace())
        --end;
    return notes.mid(start, end - start);
}

QString withHeadingsUnderNotes(const QString &notes)
{
    const QStringList lines = notes.split(u'\n');
    const QList<HeadingLines> headings = placeHeadings(lines, notes.toUtf8());
    if (headings.isEmpty())
        return notes;
    const int top = std::min_element(headings.cbegin(), headings.cend(), [](const HeadingLines &a, const HeadingLines &b) {
                        return a.level < b.level;
                    })->level;
    // Every heading moves by the same step, so the notes keep their own outline.
    const int shift = std::max(0, kNotesSectionLevel - top);

    QStringList written;
    qsizetype next = 0;
    for (const HeadingLines &heading : headings) {
        written << lines.mid(next, heading.first - next);
        const QString marks(std::min(kDeepestHeading, heading.level + shift), u'#');
        if (heading.setext) {
            // "###" has no underlined form: the heading's lines become one ATX line.
            QStringList text;
            for (qsizetype line = heading.first; line <= heading.last; ++line)
                text << lines[line].trimmed();
            written << marks + u' ' + text.join(u' ');
            next = heading.last + 2;
        } else {
            const QString line = lines[heading.first].trimmed();
            written << marks + line.mid(atxOpening().match(line).capturedLength(1));
            next = heading.first + 1;
        }
    }
    written << lines.mid(next);
    return written.join(u'\n');
}

} // namespace MeetingNotesText
