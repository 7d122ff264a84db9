#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "model/Attendee.h"
#include "model/MeetingSpeakerInfo.h"
#include "model/SpeakerProfile.h"
#include "model/SpeakerProfileStore.h"
#include "model/TranscriptSegment.h"
#include "speech/DiarizationOutcome.h"

// Turns a meeting's diarized voices into lasting speaker profiles and gives
// the transcript its speakers: each voice takes the most similar stored
// profile (the invitees' first) or a new "Speaker N" profile, every segment
// but the user's own takes the voice it overlaps most, and the meeting's
// speaker list is built with talk times and colours.
class SpeakerAttribution
{
public:
    struct Result
    {
        QList<TranscriptSegment> segments;   // same length and order as the input
        QList<MeetingSpeakerInfo> speakers;  // largest talk time first
    };

    // A matched voice is blended into its profile only when this close.
    static constexpr float kBlendThreshold = 0.8f;

    // Reads the profiles from `speakersFile`, attributes, and writes them back
    // (a file that could not be taken in is left as it is; see
    // SpeakerProfileStore::loadProfiles). Call on the GUI thread: the profile
    // file is read and rewritten there by everyone, one after the other.
    static Result attributeSpeakers(const QList<TranscriptSegment> &segments, const DiarizationOutcome &outcome,
                                    const SpeakerProfileStore &store, const QList<Attendee> &invitees,
                                    const QString &speakersFile = SpeakerProfileStore::speakersFileURL());

    // The same on profiles in memory; `profiles` is updated and appended to.
    static Result attribute(const QList<TranscriptSegment> &segments, const DiarizationOutcome &outcome,
                            const SpeakerProfileStore &store, const QList<Attendee> &invitees,
                            QList<SpeakerProfile> &profiles, const QDateTime &now);

    // The labels of `outcome` in the order they are matched: by first
    // appearance in the segments, then any others by text.
    static QStringList labelOrder(const DiarizationOutcome &outcome);
};
