#pragma once

#include <QString>

struct Meeting;

// How a meeting's notes stand in a document made of the meeting (the Markdown
// export, the assistant extension's meeting text), so that every such
// document says the same.
namespace MeetingNotesText {

// Whether the meeting has insights that its notes do not hold. Generating
// notes writes the insights into them (marked as generated sections, which
// edits keep); notes without such a section that do not quote the summary
// either were typed before the insights came or had them taken out, and a
// document then adds the insights itself.
bool lacksInsights(const Meeting &meeting);

// `notes` placed under a "## Notes" heading of a document: their headings
// move down by one step, so that the shallowest becomes "###" ("# Plan" and
// "## Summary" -> "### Plan" and "#### Summary"; "## Summary" alone ->
// "### Summary"), six levels at most. A heading loses the indent in front of
// it; lines that are code (indented by a tab or four spaces, or inside a
// ``` or ~~~ fence) stay as they are.
QString withHeadingsUnderNotes(const QString &notes);

} // namespace MeetingNotesText
