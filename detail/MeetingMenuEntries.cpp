/*
 * Fills menus with actions for one meeting and holds the rules for when each is offered. Titles,
 * presence and enabled state are fixed from the meeting passed in while the menu is built, so a
 * menu has to be cleared and filled again to follow a status change. The actions themselves keep
 * only the meeting's id: export actions look the meeting up again when chosen, and processing
 * actions pass the id to the caller's commands.
 */
#include "detail/MeetingMenuEntries.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "detail/MeetingCommands.h"
#include "platform/FileManagerReveal.h"
#include "state/AppState.h"

namespace {

QIcon menuIcon(const char *symbol)
{
    return PLSymbol::icon(QString::fromLatin1(symbol), MeetingMenuEntries::kSymbolSize, PLColor::ink2());
}

// The previous contents go in every format, even when the new text is empty.
void putOnClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

// With both files present the microphone's wins; with neither the result is empty, and
// addExportEntries() then leaves out the reveal entry.
std::optional<QUrl> MeetingMenuEntries::audioURL(const Meeting &meeting)
{
    return meeting.micAudioURL ? meeting.micAudioURL : meeting.systemAudioURL;
}

void MeetingMenuEntries::revealAudio(const Meeting &meeting)
{
    // Does nothing without a recording. The URL should be a local file, as toLocalFile() gives an
    // empty path for other schemes.
    if (const std::optional<QUrl> url = audioURL(meeting))
        FileManagerReveal::showFile(url->toLocalFile());
}

void MeetingMenuEntries::copyNotes(const Meeting &meeting)
{
    putOnClipboard(meeting.notes);
}

void MeetingMenuEntries::copyTranscript(const Meeting &meeting)
{
    // Without a transcript this puts an empty text on the clipboard; the menu avoids that by
    // offering the entry only when there are segments.
    putOnClipboard(meeting.transcript ? meeting.transcript->plainText() : QString());
}

bool MeetingMenuEntries::hasTranscriptText(const Meeting &meeting)
{
    // Goes by the presence of segments, not by what they say.
    return meeting.transcript && !meeting.transcript->segments.isEmpty();
}

QString MeetingMenuEntries::generateNotesTitle(const Meeting &meeting)
{
    // The texts are looked up in QMenu's translation context, because this class is no QObject and
    // has no tr() of its own.
    return meeting.insights ? QMenu::tr("Regenerate Notes") : QMenu::tr("Generate Notes");
}

QString MeetingMenuEntries::retryTitle(const Meeting &meeting)
{
    // Only a failed transcription is a retry; every other status, even a running one, shows the
    // second title.
    return meeting.transcriptionStatus == TranscriptionStatus::failed ? QMenu::tr("Retry Transcription")
                                                                       : QMenu::tr("Re-transcribe");
}

bool MeetingMenuEntries::canGenerateNotes(const Meeting &meeting, bool isActiveRecording)
{
    // Notes are made from a finished transcript, and a second run must not start while one is
    // generating.
    return !isActiveRecording && meeting.transcriptionStatus == TranscriptionStatus::done
        && meeting.insightsStatus != InsightsStatus::generating;
}

bool MeetingMenuEntries::canRetryTranscription(const Meeting &meeting, bool isActiveRecording)
{
    // Looser than the rule for notes: a finished or failed transcription may be run again, only
    // one in progress may not.
    return !isActiveRecording && meeting.transcriptionStatus != TranscriptionStatus::transcribing;
}

void MeetingMenuEntries::addExportEntries(QMenu *menu, const Meeting &meeting, const AppState &state)
{
    const QUuid id = meeting.id;
    // The menu is the connection's context, so the action's slot cannot run after the menu is
    // gone. The state is captured by reference and must outlive the menu's entries.
    const auto entry = [menu, &state, id](const char *symbol, const QString &text, void (*act)(const Meeting &)) {
        menu->addAction(menuIcon(symbol), text, menu, [&state, id, act] {
            // Notes edited while the menu is open are copied in their new form, and a meeting
            // deleted meanwhile makes the entry do nothing.
            if (const std::optional<Meeting> current = state.meeting(id))
                act(*current);
        });
    };
    if (audioURL(meeting))
        entry("folder", QMenu::tr("Show in File Manager"), &revealAudio);
    if (!meeting.notes.isEmpty())
        entry("doc.on.clipboard", QMenu::tr("Copy Notes"), &copyNotes);
    if (hasTranscriptText(meeting))
        entry("text.quote", QMenu::tr("Copy Transcript"), &copyTranscript);
}

void MeetingMenuEntries::addProcessingEntries(QMenu *menu, const Meeting &meeting, const MeetingCommands &commands,
                                              bool isActiveRecording, DeleteDivider divider,
                                              const std::function<void()> &onDelete)
{
    const QUuid id = meeting.id;
    // The callback is copied into the action, so the commands object need not live as long as the
    // menu. The check inside matters because calling an empty std::function throws.
    QAction *notes = menu->addAction(menuIcon("sparkles"), generateNotesTitle(meeting), menu,
                                     [generate = commands.generateNotes, id] {
                                         if (generate)
                                             generate(id);
                                     });
    // Disabled rather than left out, so the entries keep their places whatever the status.
    notes->setEnabled(canGenerateNotes(meeting, isActiveRecording));
    QAction *retry = menu->addAction(menuIcon("arrow.clockwise"), retryTitle(meeting), menu,
                                     [retry = commands.retryTranscription, id] {
                                         if (retry)
                                             retry(id);
                                     });
    retry->setEnabled(canRetryTranscription(meeting, isActiveRecording));
    if (divider == DeleteDivider::before)
        menu->addSeparator();
    // The callback gets no id, so the caller has to bind the meeting to it.
    QAction *remove = menu->addAction(menuIcon("trash"), QMenu::tr("Delete…"), menu, [onDelete] {
        if (onDelete)
            onDelete();
    });
    // A meeting cannot be deleted while it is being recorded.
    remove->setEnabled(!isActiveRecording);
}

void MeetingMenuEntries::clear(QMenu *menu)
{
    // actions() returns a list of its own, so removing entries does not disturb the loop. Removal
    // takes effect at once, and the menu can be refilled before the old actions are destroyed.
    for (QAction *action : menu->actions()) {
        menu->removeAction(action);
        action->deleteLater();
    }
}
