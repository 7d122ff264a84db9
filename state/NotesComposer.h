#pragma once

#include <QList>
#include <QString>

#include "model/ActionItem.h"
#include "model/MeetingInsights.h"
#include "model/NextStep.h"
#include "model/NoteAIRange.h"

class LocaleDateFormatter;

// Turns a meeting's insights into the Markdown of its notes, with the line
// ranges the engine wrote, and finds the user's own part of existing notes.
// Pure text work; safe on any thread.
namespace NotesComposer {

struct ComposedNotes {
    QString text;
    QList<NoteAIRange> ranges;
    bool usedTopicLayout = false;
};

// The topic layout when the insights carry discussion topics, else the
// section layout.
ComposedNotes composeNotesFromInsights(const MeetingInsights &insights);
ComposedNotes composeTopicNotes(const MeetingInsights &insights);
ComposedNotes composeSectionNotes(const MeetingInsights &insights);

// The notes a meeting gets from new insights: the composition followed by
// the user's own part, which is kept in both layouts.
struct NotesUpdate {
    QString notes;
    QList<NoteAIRange> ranges;
};
NotesUpdate notesWithInsights(const MeetingInsights &insights, const QString &notes,
                              const QList<NoteAIRange> &ranges);

// "[owner] description (deadline)", leaving out absent or placeholder parts.
QString nextStepLine(const NextStep &step);
// "[owner] description (due <medium date>)"; the description is always there.
QString actionItemLine(const ActionItem &item);
QString actionItemLine(const ActionItem &item, const LocaleDateFormatter &dates);

// Owner and deadline texts that mean "nobody" or "no date" ("TBD", "n/a", ...).
bool isPlaceholderValue(const QString &text);

// The user's part of the notes: everything from the first line that is
// neither AI-written nor blank; the notes unchanged when no line is AI-written.
QString userNotesForPrompt(const QString &notes, const QList<NoteAIRange> &ranges);

// Insights with nothing in them: no summary text and no entry in any list.
bool isEmpty(const MeetingInsights &insights);

} // namespace NotesComposer
