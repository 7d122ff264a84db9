// The notes editor's screens: a sample note with every line form, as
// styled text and in the editor at a wide and a narrow width.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

#include "design/PLColor.h"
#include "editor/NoteMarkdown.h"
#include "editor/RichNoteEditor.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"

namespace {

// Loads one JSON note fixture and draws it in two ways: read into the document of a plain
// read-only QTextEdit, and loaded through RichNoteEditor. sampleNotes supplies the text and ranges
// to both, and onWindowBackground wraps either view in a coloured frame. The registrations at the
// end tie these builders to picture sizes, and the editor pictures add focusLastItem, which looks
// the editor up inside the frame and places the caret.
NotesMarkdown sampleNotes(const QString &fixture)
{
    QFile file(ScreenStage::dataPath(fixture));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON gives a null document, whose object() is empty, so the result is an empty
    // text with no ranges rather than an error.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    NotesMarkdown notes{object.value(QStringLiteral("notes")).toString(), {}};
    // An entry that fromJson can't turn into a range is dropped, and the rest keep their order.
    for (const QJsonValue &value : object.value(QStringLiteral("notesAIRanges")).toArray())
        if (const auto range = NoteAIRange::fromJson(value))
            notes.ranges.append(*range);
    return notes;
}

// The window background the notes pane gives the editor.
QWidget *onWindowBackground(QWidget *content)
{
    auto *frame = new QWidget;
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, PLColor::bgWindow());
    frame->setPalette(palette);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return frame;
}

QWidget *lineForms(ScreenStage &)
{
    const NotesMarkdown notes = sampleNotes(QStringLiteral("notes-every-line-form.json"));
    auto *view = new QTextEdit;
    view->setFrameShape(QFrame::NoFrame);
    view->setReadOnly(true);
    // An unfilled viewport lets the frame's window colour show through behind the text.
    view->viewport()->setAutoFillBackground(false);
    view->document()->setDocumentMargin(16);
    NoteMarkdown::read(*view->document(), notes.text, notes.ranges);
    return onWindowBackground(view);
}

QWidget *editor(ScreenStage &)
{
    const NotesMarkdown notes = sampleNotes(QStringLiteral("notes-every-line-form.json"));
    auto *view = new RichNoteEditor;
    view->loadNotes(notes.text, notes.ranges);
    return onWindowBackground(view);
}

// The caret at the end of the user's last list item, as after typing it.
QWidget *focusLastItem(QWidget *shown, ScreenStage &)
{
    if (auto *view = shown->findChild<RichNoteEditor *>()) {
        view->setFocus();
        // The caret goes into the block before the last one, so the fixture has to end with one
        // more block after the list item.
        QTextCursor cursor(view->document()->lastBlock().previous());
        cursor.movePosition(QTextCursor::EndOfBlock);
        view->setTextCursor(cursor);
    }
    return nullptr;
}

const ScreenRegistration kLineForms{QStringLiteral("notes-styles"), QStringLiteral("every-line-form"), {760, 680},
                                    lineForms};
const ScreenRegistration kEditorWide{QStringLiteral("notes-editor"), QStringLiteral("mixed-wide"), {1000, 680}, editor,
                                     focusLastItem};
const ScreenRegistration kEditorNarrow{QStringLiteral("notes-editor"), QStringLiteral("mixed-narrow"), {520, 820},
                                       editor, focusLastItem};

} // namespace
