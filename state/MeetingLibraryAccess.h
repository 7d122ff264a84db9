#pragma once

#include <QUuid>

#include <optional>

#include "model/Meeting.h"

// What the processing pipeline needs of the library's owner: read a meeting's
// current value and replace it. AppState implements it on the GUI thread;
// replaceMeeting swaps the meeting in the in-memory list and rewrites
// "meetings.json". Pipeline code calls both on the GUI thread only.
class MeetingLibraryAccess {
public:
    virtual ~MeetingLibraryAccess() = default;

    virtual std::optional<Meeting> meeting(const QUuid &id) const = 0;
    // Replaces the meeting with the same id (a meeting no longer in the
    // library is ignored) and saves the library.
    virtual void replaceMeeting(const Meeting &meeting) = 0;
};
