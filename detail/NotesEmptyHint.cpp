/*
 * Fills a NotesBanner for a meeting without notes in one of two forms, chosen throughout by
 * whether its transcript has segments. The helpers are static, so they can work out the base
 * class's content before this object exists. With segments the hint has a button that runs the
 * callback; without them the text points to transcribing again and the callback is dropped.
 */
#include "detail/NotesEmptyHint.h"

#include <QAbstractButton>

NotesEmptyHint::NotesEmptyHint(const Meeting &meeting, std::function<void()> onRetry, QWidget *parent)
    : NotesBanner(
          Content{.symbol = QStringLiteral("sparkles"),
                  .symbolSize = 14,
                  .symbolTint = PLColorToken::ink3,
                  .symbolTopPadding = 1,
                  .title = titleFor(meeting),
                  .titleFont = titleFont(),
                  .body = bodyFor(meeting),
                  .buttonText = QStringLiteral("Generate notes"),
                  .buttonPlace = hasTranscript(meeting) ? ButtonPlace::trailing : ButtonPlace::none},
          Look{.fill = PLColorToken::bgElevated, .border = PLColorToken::line2}, parent)
{
    setObjectName(QStringLiteral("notesEmptyHint"));
    // Null for a meeting without segments: the button text is passed either way, but the base
    // class makes a button only when buttonPlace asks for one.
    if (button())
        connect(button(), &QAbstractButton::clicked, this, [retry = std::move(onRetry)] {
            // Calling an empty std::function throws, so a hint made without a callback ignores the
            // click.
            if (retry)
                retry();
        });
}

bool NotesEmptyHint::hasTranscript(const Meeting &meeting)
{
    return meeting.transcript && !meeting.transcript->segments.isEmpty();
}

QString NotesEmptyHint::titleFor(const Meeting &meeting)
{
    return hasTranscript(meeting) ? QStringLiteral("Notes weren't generated yet")
                                  : QStringLiteral("No notes — transcript was empty");
}

QString NotesEmptyHint::bodyFor(const Meeting &meeting)
{
    return hasTranscript(meeting) ? QStringLiteral("We have a transcript but no summary yet. Generate notes now, "
                                                   "or pick an AI model in Settings → Intelligence.")
                                  : QStringLiteral("Nothing was transcribed from this audio. Try Re-transcribe "
                                                   "from the … menu.");
}
