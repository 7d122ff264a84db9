// The notes editor with a long note: reading 5,000 stored lines into rich
// text and writing them back, as the editor does on every load and change,
// and a keystroke in the editor until its new text is written back.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

#include "editor/NoteMarkdown.h"
#include "editor/RichNoteEditor.h"

namespace {

constexpr int kLines = 5000;

// A meeting's worth of notes repeated: headings, a summary line, list items
// at three levels, numbered steps, some emphasis and an AI-written section
// in every block of twenty lines.
NotesMarkdown longNote()
{
    static const QStringList block{
        QStringLiteral("## Decisions"),
        QStringLiteral("The team agreed to move the launch to **Friday** after the review."),
        QStringLiteral("- Ship the *beta* to the first ten customers"),
        QStringLiteral("\t- Ana checks the onboarding copy"),
        QStringLiteral("\t\t- [Ana] Send the deck (due 12 Dec 2026)"),
        QStringLiteral("- Keep the old pricing page until January"),
        QStringLiteral("1. Draft the announcement"),
        QStringLiteral("1. Review it with legal"),
        QStringLiteral(""),
        QStringLiteral("# Open questions"),
        QStringLiteral("- Who owns the **migration** of existing meetings?"),
        QStringLiteral("- Budget for the second quarter"),
        QStringLiteral("Notes I typed myself during the call, with a 5 * 3 estimate."),
        QStringLiteral("\t- follow up with finance"),
        QStringLiteral("- ***Important***: the contract ends in March"),
        QStringLiteral("## Next Steps"),
        QStringLiteral("- Schedule the retro"),
        QStringLiteral("- Share the recording"),
        QStringLiteral("1. Update the roadmap"),
        QStringLiteral(""),
    };
    QStringList lines;
    QList<NoteAIRange> ranges;
    while (lines.size() < kLines) {
        ranges.append(NoteAIRange{int(lines.size()), int(lines.size()) + 8, AISection::decisions});
        lines += block;
    }
    lines.resize(kLines);
    return NotesMarkdown{lines.join(QLatin1Char('\n')), ranges};
}

void BM_ReadLongNote(benchmark::State &state)
{
    const NotesMarkdown note = longNote();
    QTextDocument document;
    for (auto _ : state) {
        NoteMarkdown::read(document, note.text, note.ranges);
        benchmark::DoNotOptimize(document.blockCount());
    }
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_ReadLongNote)->Unit(benchmark::kMillisecond);

void BM_WriteLongNote(benchmark::State &state)
{
    const NotesMarkdown note = longNote();
    QTextDocument document;
    NoteMarkdown::read(document, note.text, note.ranges);
    for (auto _ : state) {
        const NotesMarkdown written = NoteMarkdown::write(document);
        benchmark::DoNotOptimize(written.text.size());
    }
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_WriteLongNote)->Unit(benchmark::kMillisecond);

// One typed character in the middle of the note, from the key event to the
// notes text the editor hands to its screen (layout and paint included).
void BM_KeystrokeInLongNote(benchmark::State &state)
{
    const NotesMarkdown note = longNote();
    RichNoteEditor editor;
    editor.resize(900, 700);
    editor.show();
    editor.loadNotes(note.text, note.ranges);
    // The end of a line the user wrote, half way down.
    const QTextBlock line = editor.document()->findBlockByNumber(kLines / 2 + 12);
    QTextCursor cursor(line);
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    QCoreApplication::processEvents();
    qsizetype stored = 0;
    int writeBacks = 0;
    QObject::connect(&editor, &RichNoteEditor::notesEdited, [&](const QString &text) {
        stored = text.size();
        ++writeBacks;
    });
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&editor, &release);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(stored);
    }
    if (writeBacks != int(state.iterations()))
        state.SkipWithError("a keystroke was not written back");
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_KeystrokeInLongNote)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts and the editor need an application; its windows stay offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
