#include "model/MeetingNotesText.h"

#include <QStringList>

#include <algorithm>
#include <optional>

#include "model/Meeting.h"

namespace MeetingNotesText {

namespace {

// The level placed right under the document's "## Notes".
constexpr qsizetype kNotesSectionLevel = 3;
// Markdown stops at six levels.
constexpr qsizetype kDeepestHeading = 6;
// More indent than this makes a line code, not a heading or a fence.
constexpr qsizetype kMostIndent = 3;

// The spaces in front of the line's text, or none when it is indented as code
// (a tab, or four spaces or more).
std::optional<qsizetype> blockIndent(QStringView line)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ')
        ++spaces;
    if (spaces > kMostIndent || (spaces < line.size() && line[spaces] == u'\t'))
        return std::nullopt;
    return spaces;
}

// The number of '#' of a heading line ("## Summary" -> 2, its text after a
// space), or 0 for any other line.
qsizetype headingLevel(QStringView line)
{
    const std::optional<qsizetype> indent = blockIndent(line);
    if (!indent)
        return 0;
    const QStringView text = line.mid(*indent);
    qsizetype level = 0;
    while (level < text.size() && text[level] == u'#')
        ++level;
    if (level == 0 || level > kDeepestHeading || level == text.size())
        return 0;
    return text[level] == u' ' || text[level] == u'\t' ? level : 0;
}

// The fence that opens a fenced code block ("```", "~~~~python"), or empty.
QString openingFence(QStringView line)
{
    const std::optional<qsizetype> indent = blockIndent(line);
    if (!indent)
        return {};
    const QStringView text = line.mid(*indent);
    if (text.isEmpty() || (text[0] != u'`' && text[0] != u'~'))
        return {};
    qsizetype length = 0;
    while (length < text.size() && text[length] == text[0])
        ++length;
    // A backtick fence's info text holds no backtick.
    if (length < 3 || (text[0] == u'`' && text.mid(length).contains(u'`')))
        return {};
    return text.left(length).toString();
}

// Whether `line` closes the block `fence` opened: the same character, at
// least as many, and nothing else.
bool closesFence(QStringView line, const QString &fence)
{
    const std::optional<qsizetype> indent = blockIndent(line);
    if (!indent)
        return false;
    const QStringView text = line.mid(*indent).trimmed();
    return text.size() >= fence.size() && std::all_of(text.begin(), text.end(), [&](QChar c) { return c == fence[0]; });
}

// Each line's heading level; 0 for text, code included.
QList<qsizetype> headingLevels(const QStringList &lines)
{
    QList<qsizetype> levels;
    QString fence;
    for (const QString &line : lines) {
        if (!fence.isEmpty()) {
            if (closesFence(line, fence))
                fence.clear();
            levels << 0;
            continue;
        }
        fence = openingFence(line);
        levels << (fence.isEmpty() ? headingLevel(line) : 0);
    }
    return levels;
}

} // namespace

bool lacksInsights(const Meeting &meeting)
{
    if (!meeting.insights || !meeting.notesAIRanges.isEmpty())
        return false;
    const QString summary = meeting.insights->summary.value_or(QString()).trimmed();
    return summary.isEmpty() || !meeting.notes.contains(summary);
}

QString withHeadingsUnderNotes(const QString &notes)
{
    QStringList lines = notes.split(u'\n');
    const QList<qsizetype> levels = headingLevels(lines);
    qsizetype top = 0;
    for (const qsizetype level : levels) {
        if (level > 0)
            top = top == 0 ? level : std::min(top, level);
    }
    if (top == 0)
        return notes;
    // Every heading moves by the same step, so the notes keep their own outline.
    const qsizetype shift = std::max<qsizetype>(0, kNotesSectionLevel - top);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (levels[i] == 0)
            continue;
        const QString content = lines[i].trimmed();
        const qsizetype level = std::min(kDeepestHeading, levels[i] + shift);
        lines[i] = QString(level, u'#') + content.mid(levels[i]);
    }
    return lines.join(u'\n');
}

} // namespace MeetingNotesText
