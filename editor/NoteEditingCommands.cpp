/*
 * Applies editing commands to the document behind a cursor: typed prefixes become lists or
 * headings, Return continues or ends a list, list levels change, and bold or italic is toggled. A
 * command reads the paragraph's kind and text through NoteStyle, returns a default Result when it
 * does not apply, and otherwise groups its changes in one edit block so they undo together. The
 * Result also carries the format for the next typed text, or an invalid one to leave it alone.
 * indent and toggleEmphasis edit through a second cursor, which keeps the caller's selection.
 */
#include "editor/NoteEditingCommands.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/NoteStyle.h"

namespace {

using CommandResult = NoteEditingCommands::Result;

// `textChanged` is false when the key is taken but no characters or character formats were
// altered.
CommandResult handled(const QTextCharFormat &typing, bool textChanged = true)
{
    return CommandResult{true, textChanged, typing};
}

// The typing format left as it is. A default QTextCharFormat is a valid,
// empty format: given to a cursor with a selection it would wipe the
// selection's emphasis and AI colour.
QTextCharFormat unchanged()
{
    // A plain QTextFormat has an invalid type and the conversion keeps it, so isValid() is false
    // here, unlike on a default QTextCharFormat.
    return QTextFormat().toCharFormat();
}

// Replaces [from, to) with `text` in one format.
void replaceRange(QTextCursor &cursor, int from, int to, const QString &text, const QTextCharFormat &format)
{
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(text, format);
}

// The whole stretch must match: "###", or "-" followed by a space, gives nothing.
std::optional<NoteBlockKind> shortcutTarget(QStringView typed)
{
    if (typed == QLatin1String("#"))
        return NoteBlockKind::h1;
    if (typed == QLatin1String("##"))
        return NoteBlockKind::h2;
    if (typed == QLatin1String("-"))
        return NoteBlockKind::bullet;
    if (typed == QLatin1String("1."))
        return NoteBlockKind::numbered;
    return std::nullopt;
}

// Meant for paragraphs already known to be list items: an empty body line would pass too.
bool isEmptyItem(const QString &content)
{
    return content.isEmpty() || (content.size() == 2 && NoteStyle::startsWithBulletMarker(content))
        || content == NoteStyle::numberedMarker();
}

} // namespace

// `location` is the document position just after the typed prefix. What follows it in the
// paragraph stays and becomes the text of the new item or heading.
NoteEditingCommands::Result NoteEditingCommands::markdownShortcut(QTextCursor &cursor, int location)
{
    QTextDocument *document = cursor.document();
    if (!document)
        return {};
    const QTextBlock block = document->findBlock(location);
    if (!block.isValid())
        return {};
    const QString text = block.text();
    const NoteBlockKind kind = text.isEmpty() ? NoteBlockKind::body : NoteStyle::kindOf(block);
    const int start = block.position();
    const int contentStart = start + NoteStyle::markerLength(kind, text);
    if (location <= contentStart)
        return {};
    const QStringView typed = QStringView(text).mid(contentStart - start, location - contentStart);
    // Leading tabs choose a list's level: two tabs and "-" ask for a bullet at level 2, before
    // clamping.
    qsizetype tabs = 0;
    while (tabs < typed.size() && typed[tabs] == QLatin1Char('\t'))
        ++tabs;
    const std::optional<NoteBlockKind> target = shortcutTarget(typed.mid(tabs));
    if (!target)
        return {};

    if (isListKind(*target)) {
        // A prefix for the kind the item already has stays as text; one for the other list kind
        // converts the item.
        if (kind == *target)
            return {};
        const int level = NoteStyle::clampLevel(int(tabs));
        const QString marker = NoteStyle::listMarker(*target, level);
        cursor.beginEditBlock();
        // Starts at the paragraph, not at its content, so an old marker goes with the prefix: for
        // a bullet at 10 with "1." typed after its two-character marker, [10, 14) is replaced.
        replaceRange(cursor, start, location, marker, NoteStyle::markerFormat(level));
        cursor.setBlockFormat(NoteStyle::paragraphFormat(*target, level));
        cursor.endEditBlock();
        cursor.setPosition(start + int(marker.size()));
        return handled(NoteStyle::bodyFormat());
    }

    // A heading: the counted tabs are dropped, the rest of the paragraph
    // takes the heading's look.
    const QString marker = NoteStyle::headingMarker(*target);
    cursor.beginEditBlock();
    replaceRange(cursor, start, location, marker, NoteStyle::headingMarkerFormat());
    cursor.setBlockFormat(NoteStyle::paragraphFormat(*target, 0));
    // Measured again because the marker changed the length: "##Plan" at 0 becomes "## Plan", so
    // [3, 7) takes the heading format.
    const QTextBlock converted = document->findBlock(start);
    const int textStart = start + int(marker.size());
    const int textEnd = converted.position() + converted.length() - 1;
    if (textEnd > textStart) {
        cursor.setPosition(textStart);
        cursor.setPosition(textEnd, QTextCursor::KeepAnchor);
        // Replaces the formats rather than merging, so the text's earlier character formatting
        // does not survive.
        cursor.setCharFormat(NoteStyle::headingFormat(*target));
    }
    cursor.endEditBlock();
    // Also drops the selection made for formatting, so the next key does not overwrite the text.
    cursor.setPosition(textStart);
    return handled(NoteStyle::headingFormat(*target));
}

// The paragraph where the selection starts decides what happens. Body text gets a default Result,
// as does a caret before the end of a heading's marker.
NoteEditingCommands::Result NoteEditingCommands::returnKey(QTextCursor &cursor)
{
    QTextDocument *document = cursor.document();
    if (!document)
        return {};
    const QTextBlock block = document->findBlock(cursor.selectionStart());
    const NoteBlockKind kind = NoteStyle::kindOf(block);
    const QString content = block.text();

    if (isListKind(kind) && isEmptyItem(content)) {
        // An empty item ends the list: it becomes an empty body line and the
        // caret goes below it.
        const QTextBlockFormat bodyParagraph = NoteStyle::paragraphFormat(NoteBlockKind::body, 0);
        const QTextCharFormat body = NoteStyle::typingFormat(NoteBlockKind::body);
        cursor.beginEditBlock();
        cursor.setPosition(block.position());
        // The paragraph separator is left out: the marker goes but the line stays.
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(bodyParagraph);
        // An empty paragraph has no characters to carry a format, so the block's own format
        // decides how text typed there looks.
        cursor.setBlockCharFormat(body);
        // The emptied paragraph takes one position, so the next one starts at + 1. Only at the
        // document's end is a new line inserted.
        if (block.next().isValid())
            cursor.setPosition(block.position() + 1);
        else
            cursor.insertBlock(bodyParagraph, body);
        cursor.endEditBlock();
        return handled(body);
    }

    // Before or inside a heading's "# " the line breaks as in body text.
    if (isHeadingKind(kind)
        && cursor.selectionStart() < block.position() + NoteStyle::headingMarker(kind).size())
        return {};
    if (isListKind(kind) || isHeadingKind(kind)) {
        // Continue the list, or start one below a heading; what follows the
        // caret moves into the new item.
        const NoteBlockKind itemKind = isListKind(kind) ? kind : NoteBlockKind::bullet;
        // Kind and level are read before the selection is removed, since joining paragraphs can
        // change the block's format.
        const int level = isListKind(kind) ? NoteStyle::levelOf(block) : 0;
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        // Splits at the caret and leaves the cursor at the new paragraph's start, so the marker
        // inserted next lands before the text that moved down.
        cursor.insertBlock(NoteStyle::paragraphFormat(itemKind, level), NoteStyle::bodyFormat());
        cursor.insertText(NoteStyle::listMarker(itemKind, level), NoteStyle::markerFormat(level));
        if (isHeadingKind(kind)) {
            // The rest of a heading becomes the item's body text.
            const int textStart = cursor.position();
            const QTextBlock item = cursor.block();
            QTextCursor rest(cursor);
            // `rest` is anchored just after the new marker, so the marker keeps its own format.
            rest.setPosition(item.position() + item.length() - 1, QTextCursor::KeepAnchor);
            if (rest.hasSelection())
                rest.setCharFormat(NoteStyle::bodyFormat());
            cursor.setPosition(textStart);
        }
        cursor.endEditBlock();
        return handled(NoteStyle::bodyFormat());
    }
    return {};
}

// Changes one paragraph, the one where the selection starts, even when the selection spans
// several.
NoteEditingCommands::Result NoteEditingCommands::indent(QTextCursor &cursor, bool outdent)
{
    QTextDocument *document = cursor.document();
    if (!document)
        return {};
    const QTextBlock block = document->findBlock(cursor.selectionStart());
    if (!block.isValid() || block.length() <= 1)
        return {};
    const NoteBlockKind kind = NoteStyle::kindOf(block);
    if (!isListKind(kind))
        return {};
    const int level = NoteStyle::levelOf(block);
    const int newLevel = NoteStyle::clampLevel(outdent ? level - 1 : level + 1);
    // clampLevel gives back the present level at either limit, so there is nothing to edit.
    if (newLevel == level)
        return handled(unchanged(), false); // the key is swallowed

    // Anchor and position are kept apart so that a selection made backwards stays backwards.
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    const int start = block.position();
    const int oldMarker = NoteStyle::markerLength(kind, block.text());
    QTextCursor edit(document);
    edit.beginEditBlock();
    if (oldMarker > 0) {
        QTextCharFormat markerFormat = NoteStyle::markerFormat(newLevel);
        // The new marker is fresh text with a fresh format, so the old one's AI mark has to be
        // carried over.
        if (NoteStyle::isAIAuthored(NoteStyle::firstCharFormat(block)))
            NoteStyle::markAIAuthored(markerFormat);
        replaceRange(edit, start, start + oldMarker, NoteStyle::listMarker(kind, newLevel), markerFormat);
    }
    edit.setPosition(start);
    edit.setBlockFormat(NoteStyle::paragraphFormat(kind, newLevel));
    edit.endEditBlock();
    // Markers are as long at every level: the selection stays where it was.
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // A caret right after the marker would type in the marker's face.
    const bool afterMarker = anchor == position && position == start + oldMarker;
    // Elsewhere the typing format is left alone, which protects a selection's formats. Without a
    // marker only the block format changed, so `textChanged` is false.
    return handled(afterMarker ? NoteStyle::typingFormat(kind) : unchanged(), oldMarker > 0);
}

NoteEditingCommands::Result NoteEditingCommands::toggleEmphasis(QTextCursor &cursor, bool bold)
{
    QTextDocument *document = cursor.document();
    if (!document)
        return {};
    const auto has = [bold](const QTextCharFormat &format) {
        return bold ? NoteStyle::isBold(format) : format.fontItalic();
    };
    // Given an empty format, sets a single property, so merging the result leaves colour and the
    // other emphasis as they were.
    const auto with = [bold](QTextCharFormat format, bool on) {
        if (bold)
            format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        else
            format.setFontItalic(on);
        return format;
    };
    if (!cursor.hasSelection()) {
        if (isHeadingKind(NoteStyle::kindOf(cursor.block())))
            return handled(unchanged(), false);
        // Without a selection the document is not touched: the toggled format is only returned,
        // for the text typed next.
        const QTextCharFormat typing = cursor.charFormat();
        return handled(with(typing, !has(typing)), false);
    }

    // The emphasised stretches: the selection within each paragraph's text.
    struct Range { int from, to; };
    QList<Range> ranges;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // A paragraph that starts exactly at `end` is not part of the selection.
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        const NoteBlockKind kind = NoteStyle::kindOf(block);
        if (isHeadingKind(kind))
            continue;
        // Markers and paragraph separators are left out: for a bullet at 10 reading marker plus
        // "ab", a selection from 5 to 13 yields [12, 13).
        const int from = std::max(start, block.position() + NoteStyle::markerLength(kind, block.text()));
        const int to = std::min(end, block.position() + block.length() - 1);
        if (from < to)
            ranges.append({from, to});
    }
    // One character without the emphasis is enough to turn it on for the whole selection; it is
    // turned off only when every character in the ranges has it.
    bool on = false;
    QTextCursor probe(document);
    for (const Range &range : std::as_const(ranges)) {
        for (int at = range.from; at < range.to && !on; ++at) {
            // charFormat() describes the character before the cursor, so the one at `at` is read
            // from `at + 1`.
            probe.setPosition(at + 1);
            on = !has(probe.charFormat());
        }
    }
    // Only headings, markers or empty paragraphs were selected: the key is taken and nothing
    // changes.
    if (ranges.isEmpty())
        return handled(unchanged(), false);

    QTextCursor edit(document);
    edit.beginEditBlock();
    for (const Range &range : std::as_const(ranges)) {
        edit.setPosition(range.from);
        edit.setPosition(range.to, QTextCursor::KeepAnchor);
        edit.mergeCharFormat(with(QTextCharFormat(), on));
    }
    edit.endEditBlock();

    // The merge has already formatted the selection, so no typing format is passed back to
    // overwrite it.
    return handled(unchanged(), true);
}
