#include "model/MeetingNotesText.h"

#include <QStringList>

#include "model/Meeting.h"

namespace MeetingNotesText {

namespace {

// Markdown stops at six levels; a heading already there stays as it is.
constexpr qsizetype kDeepestHeading = 6;

// The number of '#' of a heading line ("## Summary" -> 2, its text after one
// space), or 0 for any other line.
qsizetype headingLevel(QStringView line)
{
    qsizetype level = 0;
    while (level < line.size() && line[level] == u'#')
        ++level;
    return level > 0 && level < line.size() && line[level] == u' ' ? level : 0;
}

} // namespace

bool lacksInsights(const Meeting &meeting)
{
    if (!meeting.insights || !meeting.notesAIRanges.isEmpty())
        return false;
    const QString summary = meeting.insights->summary.value_or(QString()).trimmed();
    return summary.isEmpty() || !meeting.notes.contains(summary);
}

QString withHeadingsOneLevelDown(const QString &notes)
{
    QStringList lines = notes.split(u'\n');
    for (QString &line : lines) {
        const QString content = line.trimmed();
        const qsizetype level = headingLevel(content);
        if (level > 0 && level < kDeepestHeading)
            line = u'#' + content;
    }
    return lines.join(u'\n');
}

} // namespace MeetingNotesText
