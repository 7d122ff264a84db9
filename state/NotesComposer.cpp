/*
 * Lays out a meeting's insights as Markdown sections and merges the result with what the user
 * wrote. notesWithInsights first cuts the user's part out of the old notes with the old ranges,
 * then composes new text and puts the user's part below it. Composition goes through a Builder,
 * which collects lines and records a range per section as it goes. The ranges it returns are what
 * a later call needs to tell engine lines from user lines, so text and ranges have to be stored
 * together.
 */
#include "state/NotesComposer.h"

#include <QSet>
#include <QStringList>

#include "platform/LocaleDateFormatter.h"
#include "speech/SpeechText.h"

namespace NotesComposer {

namespace {

// Lines and ranges of a composition under way.
class Builder {
public:
    // Opens a section: a blank line first unless it is the first one.
    void beginSection()
    {
        // The separator is added before the section start is taken, so it falls outside every
        // range. With a one-line summary, the summary covers entries 0 and 1 as range 0 to 2,
        // entry 2 is the blank, and the next section starts at 3.
        if (!m_lines.isEmpty())
            m_lines.append(QString());
        m_sectionStart = int(m_lines.size());
    }
    void line(const QString &text) { m_lines.append(text); }
    void endSection(AISection section)
    {
        // The end is exclusive: it is the index the next entry would get. Each call pairs with the
        // latest beginSection, as there is a single start field.
        m_ranges.append(NoteAIRange{m_sectionStart, int(m_lines.size()), section});
    }
    ComposedNotes finish(bool topicLayout) const
    {
        // With no sections the joined text is empty, which notesWithInsights relies on to detect
        // that nothing was composed.
        return ComposedNotes{m_lines.join(QLatin1Char('\n')), m_ranges, topicLayout};
    }

private:
    QStringList m_lines;
    QList<NoteAIRange> m_ranges;
    int m_sectionStart = 0;
};

void addSummary(Builder &notes, const std::optional<QString> &summary)
{
    const QString text = summary.value_or(QString()).trimmed();
    if (text.isEmpty())
        return;
    notes.beginSection();
    notes.line(QStringLiteral("## Summary"));
    notes.line(text);
    notes.endSection(AISection::summary);
}

void addList(Builder &notes, const char *heading, const std::optional<QList<QString>> &items, AISection section)
{
    if (!items || items->isEmpty())
        return;
    notes.beginSection();
    notes.line(QString::fromLatin1(heading));
    for (const QString &item : *items)
        notes.line(QStringLiteral("- ") + item);
    notes.endSection(section);
}

// Returns an empty string for a missing or placeholder owner, so callers can leave the part out
// and the join adds no stray space.
QString ownerPart(const std::optional<QString> &owner)
{
    if (!owner || owner->isEmpty() || isPlaceholderValue(*owner))
        return {};
    return QLatin1Char('[') + *owner + QLatin1Char(']');
}

const LocaleDateFormatter &mediumDates()
{
    static const LocaleDateFormatter formatter(LocaleDateFormatter::Style::Medium, LocaleDateFormatter::Style::None);
    return formatter;
}

} // namespace

ComposedNotes composeNotesFromInsights(const MeetingInsights &insights)
{
    if (insights.discussionTopics && !insights.discussionTopics->isEmpty())
        return composeTopicNotes(insights);
    return composeSectionNotes(insights);
}

// Reads the summary, discussion topics and next steps only; decisions, action items, topics and
// open questions appear in the section layout instead.
ComposedNotes composeTopicNotes(const MeetingInsights &insights)
{
    Builder notes;
    addSummary(notes, insights.summary);
    for (const DiscussionTopic &topic : insights.discussionTopics.value_or(QList<DiscussionTopic>{})) {
        notes.beginSection();
        notes.line(QStringLiteral("## ") + topic.title);
        for (const TopicPoint &point : topic.points) {
            // Skipping a blank point skips its sub-points too, since they would have no parent
            // bullet.
            if (trimSpacesAndTabs(point.text).isEmpty())
                continue;
            notes.line(QStringLiteral("- ") + point.text);
            for (const SubPoint &sub : point.subPoints.value_or(QList<SubPoint>{}))
                if (!trimSpacesAndTabs(sub.text).isEmpty())
                    notes.line(QStringLiteral("\t- ") + sub.text);
        }
        notes.endSection(AISection::discussionTopic);
    }
    if (insights.nextSteps && !insights.nextSteps->isEmpty()) {
        notes.beginSection();
        notes.line(QStringLiteral("## Next Steps"));
        for (const NextStep &step : *insights.nextSteps) {
            const QString line = nextStepLine(step);
            if (!trimSpacesAndTabs(line).isEmpty())
                notes.line(QStringLiteral("- ") + line);
        }
        notes.endSection(AISection::nextSteps);
    }
    return notes.finish(true);
}

ComposedNotes composeSectionNotes(const MeetingInsights &insights)
{
    Builder notes;
    addSummary(notes, insights.summary);
    addList(notes, "## Decisions", insights.decisions, AISection::decisions);
    if (insights.actionItems && !insights.actionItems->isEmpty()) {
        notes.beginSection();
        notes.line(QStringLiteral("## Action items"));
        for (const ActionItem &item : *insights.actionItems)
            notes.line(QStringLiteral("- ") + actionItemLine(item));
        notes.endSection(AISection::actionItems);
    }
    addList(notes, "## Topics", insights.topics, AISection::topics);
    addList(notes, "## Open questions", insights.openQuestions, AISection::openQuestions);
    return notes.finish(false);
}

NotesUpdate notesWithInsights(const MeetingInsights &insights, const QString &notes, const QList<NoteAIRange> &ranges)
{
    // Must use the old ranges, because they index into the old notes and not into the new
    // composition.
    const QString userPart = userNotesForPrompt(notes, ranges);
    const ComposedNotes composed = composeNotesFromInsights(insights);
    // Without a composition the earlier engine text is still dropped, and the empty range list
    // marks what remains as the user's.
    if (composed.text.isEmpty())
        return NotesUpdate{userPart, {}};
    // The user's own lines stay below the composition in both layouts: an
    // engine asked to fold them into its topics may still leave some out.
    if (userPart.trimmed().isEmpty())
        return NotesUpdate{composed.text, composed.ranges};
    // Appending the user's part after the composition keeps the composed ranges valid without
    // shifting them. The blank line in between lies in no range and is skipped as blank on the
    // next extraction.
    return NotesUpdate{composed.text + QStringLiteral("\n\n") + userPart, composed.ranges};
}

// An owner of "TBD", the description "Send draft" and the deadline "Friday" give "Send draft
// (Friday)". All parts missing give an empty string, which composeTopicNotes filters out.
QString nextStepLine(const NextStep &step)
{
    QStringList parts;
    if (const QString owner = ownerPart(step.owner); !owner.isEmpty())
        parts << owner;
    if (!step.description.isEmpty())
        parts << step.description;
    if (step.deadline && !step.deadline->isEmpty() && !isPlaceholderValue(*step.deadline))
        parts << QLatin1Char('(') + *step.deadline + QLatin1Char(')');
    return parts.join(QLatin1Char(' '));
}

QString actionItemLine(const ActionItem &item)
{
    return actionItemLine(item, mediumDates());
}

QString actionItemLine(const ActionItem &item, const LocaleDateFormatter &dates)
{
    QStringList parts;
    if (const QString owner = ownerPart(item.owner); !owner.isEmpty())
        parts << owner;
    parts << item.description;
    if (item.dueDate)
        parts << QStringLiteral("(due ") + dates.format(*item.dueDate) + QLatin1Char(')');
    return parts.join(QLatin1Char(' '));
}

bool isPlaceholderValue(const QString &text)
{
    static const QSet<QString> placeholderValues{
        QStringLiteral("not mentioned"), QStringLiteral("not specified"), QStringLiteral("none"),
        QStringLiteral("n/a"), QStringLiteral("na"), QStringLiteral("unknown"), QStringLiteral("tbd"),
        QStringLiteral("to be determined"), QStringLiteral("immediate"), QStringLiteral("not applicable"),
        QStringLiteral("null"), QStringLiteral("undefined"),
    };
    // Stripped from both ends only, so "(TBD)." becomes "tbd" and matches, while the slash inside
    // "n/a" is untouched. Text made up solely of these characters shrinks to nothing and is not a
    // placeholder.
    static const QString edges = QStringLiteral("()[].,");
    QString value = text.trimmed();
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && edges.contains(value[start]))
        ++start;
    while (end > start && edges.contains(value[end - 1]))
        --end;
    return placeholderValues.contains(value.mid(start, end - start).toLower());
}

QString userNotesForPrompt(const QString &notes, const QList<NoteAIRange> &ranges)
{
    if (ranges.isEmpty())
        return notes;
    const QStringList lines = notes.split(QLatin1Char('\n'));
    auto isAILine = [&](qsizetype index) {
        for (const NoteAIRange &range : ranges)
            if (index >= range.startLine && index < range.endLine)
                return true;
        return false;
    };
    // The search stops at the first user line, and everything after it is returned without another
    // look at the ranges.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isAILine(i) && !trimSpacesAndTabs(lines[i]).isEmpty())
            return lines.mid(i).join(QLatin1Char('\n'));
    }
    return {};
}

bool isEmpty(const MeetingInsights &insights)
{
    // Generic because the lists hold different element types; an absent list counts the same as an
    // empty one.
    auto none = [](const auto &list) { return !list || list->isEmpty(); };
    return insights.summary.value_or(QString()).trimmed().isEmpty() && none(insights.discussionTopics)
        && none(insights.nextSteps) && none(insights.decisions) && none(insights.actionItems)
        && none(insights.topics) && none(insights.openQuestions);
}

} // namespace NotesComposer
