#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

#include "model/Meeting.h"
#include "model/NoteAIRange.h"

// Engine work that a launch resumes when the program ended while it ran.
enum class InterruptibleWork {
    transcription,
    // Speaker identification (diarization) of the other side's track.
    speakerIdentification,
    // The notes engine's requests: speaker names, then the notes.
    notes,
};

class QObject;

// What the processing pipeline needs of the library's owner: read a meeting's
// current value and replace it. AppState implements it on the GUI thread;
// replaceMeeting swaps the meeting in the in-memory list and rewrites
// "meetings.json". Pipeline code calls everything on the GUI thread only.
class MeetingLibraryAccess {
public:
    virtual ~MeetingLibraryAccess() = default;

    // Every meeting, in library order.
    virtual const QList<Meeting> &meetings() const = 0;
    virtual std::optional<Meeting> meeting(const QUuid &id) const = 0;
    // Replaces the meeting with the same id (a meeting no longer in the
    // library is ignored) and saves the library.
    virtual void replaceMeeting(const Meeting &meeting) = 0;

    // The meeting being recorded, whose notes the recording view shows live.
    virtual std::optional<QUuid> activeMeetingId() const = 0;
    virtual void setActiveNotes(const QString &notes, const QList<NoteAIRange> &aiRanges) = 0;

    // Called once after each newly counted set of generated notes.
    virtual void maybeShowFeedbackPrompt() = 0;

    // An engine is working on the meeting now (not merely holding it in its
    // queue), or no longer: a launch after a quit or a crash counts an
    // interruption only for the work under way at the time.
    virtual void setEngineWorking(InterruptibleWork work, const QUuid &id, bool working) = 0;

    // The audio files of a recording a crash cut off are repaired at launch,
    // on a worker, before anything transcribes them: whether that is still to
    // come for the meeting, and `then` once it is done (at once when it is
    // not to come; never once `context` is gone).
    virtual bool tracksAwaitRepair(const QUuid &id) const = 0;
    virtual void whenTracksRepaired(const QUuid &id, QObject *context, std::function<void()> then) = 0;
};
