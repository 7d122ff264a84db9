#pragma once

#include <QTextCharFormat>

class QTextCursor;

// The keystrokes that turn into structure, worked on the document behind a
// cursor: "#", "##", "-" or "1." and a space at the start of a paragraph,
// Return in lists and below headings, Ctrl+Tab and Ctrl+Shift+Tab in list
// items, Ctrl+B and Ctrl+I in body text and list items.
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
    // Indent or outdent the list item holding the start of the selection.
    static Result indent(QTextCursor &cursor, bool outdent);
    // Bold (or italic) on the selected text of body paragraphs and list
    // items, markers left out: on when any of it lacks the emphasis, off when
    // all of it has it. Without a selection the typing format toggles.
    // Headings keep their own face: the key changes nothing there.
    static Result toggleEmphasis(QTextCursor &cursor, bool bold);
};
