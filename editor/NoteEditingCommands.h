#pragma once

#include <QTextCharFormat>

class QTextCursor;

// The keystrokes that turn into structure, worked on the document behind a
// cursor: "#", "##", "-" or "1." and a space at the start of a paragraph,
// Return in lists and below headings, Tab and Shift-Tab in list items.
// Each command is one undo step. The editor gives them its cursor and, when
// a command reports that it handled the key, takes the cursor (caret) and
// the typing format back.
class NoteEditingCommands
{
public:
    struct Result {
        bool handled = false;
        // The text changed (a handled key may change nothing: Tab at the
        // deepest level, Tab in an item whose marker was deleted changes
        // only the level).
        bool textChanged = false;
        // Format for what is typed next; invalid when unchanged.
        QTextCharFormat typing;
    };

    // A space typed at `location`, the paragraph's start being "#", "##",
    // "-" or "1." after optional tabs: converts the paragraph and drops the
    // space.
    static Result markdownShortcut(QTextCursor &cursor, int location);
    // Return with the cursor's selection: continues or ends a list, starts a
    // bullet list below a heading; body paragraphs are left to the editor.
    static Result returnKey(QTextCursor &cursor);
    // Tab (indent) or Shift-Tab (outdent) in the list item holding the start
    // of the selection.
    static Result indent(QTextCursor &cursor, bool outdent);
};
