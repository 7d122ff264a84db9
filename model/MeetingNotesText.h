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

// The notes without the blank lines before and after them. Unlike trimming,
// the first line keeps its indent: four spaces or a tab in front of it make
// it code, not text.
QString withoutBlankLinesAround(const QString &notes);

// `notes` placed under a "## Notes" heading of a document: their headings
// move down by one step, so that the shallowest becomes "###" ("# Plan" and
// "## Summary" -> "### Plan" and "#### Summary"; "## Summary" alone ->
// "### Summary"), six levels at most. Headings are found as a Markdown reader
// finds them (md4c, GitHub's dialect): code, HTML blocks, quotes and list
// items stay as they are. A heading loses the indent in front of it, and an
// underlined one ("Plan" over "===" or "---") is written with '#' like the
// others, its lines joined into one.
QString withHeadingsUnderNotes(const QString &notes);

} // namespace MeetingNotesText
