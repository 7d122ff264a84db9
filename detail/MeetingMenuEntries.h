#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "model/Meeting.h"

class AppState;
class QMenu;
struct MeetingCommands;

// The entries that the detail screen's menus share (the header's more menu,
// the playback footer's Export and More menus) and what they do.
class MeetingMenuEntries
{
public:
    static constexpr qreal kSymbolSize = 13;

    // The recording that is revealed and shared: the microphone file, else the
    // system-audio file.
    static std::optional<QUrl> audioURL(const Meeting &meeting);
    // The file selected in the file manager (a missing file is still passed on).
    static void revealAudio(const Meeting &meeting);
    // The stored notes text, exactly as saved.
    static void copyNotes(const Meeting &meeting);
    // The segment texts joined by single spaces, without times or speakers.
    static void copyTranscript(const Meeting &meeting);

    static bool hasTranscriptText(const Meeting &meeting);
    static QString generateNotesTitle(const Meeting &meeting);
    static QString retryTitle(const Meeting &meeting);
    static bool canGenerateNotes(const Meeting &meeting, bool isActiveRecording);
    static bool canRetryTranscription(const Meeting &meeting, bool isActiveRecording);

    // "Show in File Manager", "Copy Notes" and "Copy Transcript", each only
    // when the meeting has what it needs. They act on the meeting as the
    // library holds it when they are chosen.
    static void addExportEntries(QMenu *menu, const Meeting &meeting, const AppState &state);
    // "Generate Notes" / "Regenerate Notes", "Retry Transcription" /
    // "Re-transcribe" and "Delete…" (after a divider when asked), disabled as
    // the meeting's statuses (and a running recording of it) require.
    enum class DeleteDivider { none, before };
    static void addProcessingEntries(QMenu *menu, const Meeting &meeting, const MeetingCommands &commands,
                                     bool isActiveRecording, DeleteDivider divider,
                                     const std::function<void()> &onDelete);
    // Empties a menu whose entries may be running right now: they go once
    // control returns to the event loop.
    static void clear(QMenu *menu);
};
