#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "model/Attendee.h"
#include "model/Meeting.h"
#include "model/SpeakerProfile.h"
#include "notes_engines/SpeakerNameFilter.h"

// Putting people's names on a meeting's generic speaker labels, merging
// speakers that turn out to share a name and linking voices to invitees.
// Pure work on values; the pipeline reads and writes the files.
namespace SpeakerNaming {

// "Speaker " followed by one or more digits, nothing else.
bool isGenericSpeakerLabel(const QString &label);
// Whether any segment of the transcript still carries a generic label.
bool hasGenericLabel(const Meeting &meeting);

// Applies the label-to-name map to the meeting's segments and speaker list
// and renames the voice profiles those segments point to. Speakers that end
// up with the same name become one when their speech never overlaps by more
// than half a second; otherwise the later one is numbered ("Daniel (2)").
// The profiles of merged-away speakers are added to `removed`.
void relabelSpeakers(Meeting &meeting, const SpeakerNameMap &names, QList<SpeakerProfile> &profiles,
                     QSet<QString> &removed);

// The address of the one invitee whose name matches: equal, or one name is
// the other followed by a space and more ("daniel" and "Daniel Park").
// None for a generic label, an empty name, no match or several.
std::optional<QString> attendeeEmailForName(const QString &name, const QList<Attendee> &attendees);

// Sets the address of every profile without one whose name matches an invitee.
void linkProfilesToAttendees(QList<SpeakerProfile> &profiles, const QList<Attendee> &attendees);

} // namespace SpeakerNaming
