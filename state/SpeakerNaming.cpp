/*
 * Replaces generic speaker labels with names and settles what happens when two speakers end up
 * with the same one. relabelSpeakers() works on copies of the segments and the speaker list: it
 * applies the names, gathers the speaking times of each profile, merges or numbers speakers of
 * equal name, and carries the outcome back to the segments and profiles before storing it in the
 * meeting. The attendee functions compare names by the same key and fill in only addresses that
 * are missing.
 */
#include "state/SpeakerNaming.h"

#include <QPair>

#include "model/SpeakerProfileStore.h"

#include <algorithm>

namespace SpeakerNaming {

namespace {

const QString kGenericPrefix = QStringLiteral("Speaker ");

// Names are compared by this key, so " Anna" and "anna" count as one name, while the text shown
// keeps its own spelling.
QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

using Intervals = QList<QPair<double, double>>;

// Two speakers talk over each other when some stretch of each shares more
// than half a second with a stretch of the other.
bool overlaps(const Intervals &a, const Intervals &b)
{
    // The earlier end minus the later start is the shared time, negative when the stretches lie
    // apart: 0 to 4 s and 3 to 6 s share 1 s and overlap, 0 to 4 s and 3.6 to 6 s share 0.4 s and
    // do not. Short overlaps are not added up.
    for (const auto &x : a)
        for (const auto &y : b)
            if (std::min(x.second, y.second) - std::max(x.first, y.first) > 0.5)
                return true;
    return false;
}

} // namespace

bool isGenericSpeakerLabel(const QString &label)
{
    // Without the size test the bare prefix would pass, since the digit loop would have nothing to
    // check.
    if (!label.startsWith(kGenericPrefix) || label.size() == kGenericPrefix.size())
        return false;
    for (qsizetype i = kGenericPrefix.size(); i < label.size(); ++i)
        if (!label[i].isDigit())
            return false;
    return true;
}

bool hasGenericLabel(const Meeting &meeting)
{
    if (!meeting.transcript)
        return false;
    return std::any_of(meeting.transcript->segments.cbegin(), meeting.transcript->segments.cend(),
                       [](const TranscriptSegment &s) { return s.speaker && isGenericSpeakerLabel(*s.speaker); });
}

void relabelSpeakers(Meeting &meeting, const SpeakerNameMap &names, QList<SpeakerProfile> &profiles,
                     QSet<QString> &removed)
{
    QList<TranscriptSegment> segments = meeting.transcript ? meeting.transcript->segments : QList<TranscriptSegment>{};
    for (TranscriptSegment &segment : segments) {
        // Only labels that are still generic are replaced, so a name set earlier stays even if the
        // map has an entry for it.
        if (!segment.speaker || !isGenericSpeakerLabel(*segment.speaker) || !names.contains(*segment.speaker))
            continue;
        const QString name = names.value(*segment.speaker);
        segment.speaker = name;
        if (segment.speakerProfileId)
            SpeakerProfileStore::renameProfile(*segment.speakerProfileId, name, profiles);
    }
    auto storeSegments = [&] {
        if (meeting.transcript)
            meeting.transcript->segments = segments;
    };
    // Without a speaker list there is nothing to merge or number, but the new names must still
    // reach the transcript.
    if (!meeting.speakerProfiles) {
        storeSegments();
        return;
    }

    QList<MeetingSpeakerInfo> speakers = *meeting.speakerProfiles;
    for (MeetingSpeakerInfo &speaker : speakers)
        if (isGenericSpeakerLabel(speaker.name) && names.contains(speaker.name))
            speaker.name = names.value(speaker.name);

    // Keyed by profile id, which is matched against the ids of the speaker entries below.
    QHash<QString, Intervals> intervals;
    for (const TranscriptSegment &segment : segments)
        if (segment.speakerProfileId)
            intervals[*segment.speakerProfileId].append({segment.startTime, segment.endTime});

    QList<MeetingSpeakerInfo> kept;
    QHash<QString, QString> mergedInto;
    QHash<QString, QString> newNames;
    // For each name key, the ids kept under it so far, numbered ones included. List order decides:
    // the first speaker keeps the plain name.
    QHash<QString, QStringList> placedByKey;
    for (const MeetingSpeakerInfo &speaker : speakers) {
        const QString key = nameKey(speaker.name);
        QStringList &placed = placedByKey[key];
        if (placed.isEmpty()) {
            kept.append(speaker);
            placed.append(speaker.id);
            continue;
        }
        const Intervals mine = intervals.value(speaker.id);
        std::optional<QString> target;
        for (const QString &candidate : placed) {
            // A speaker with no segments of its own cannot be shown to overlap, so it merges into
            // the first one placed.
            if (mine.isEmpty() || !overlaps(mine, intervals.value(candidate))) {
                target = candidate;
                break;
            }
        }
        if (target) {
            // Every id in placed was appended to kept along with it, so the search finds an entry.
            auto entry = std::find_if(kept.begin(), kept.end(), [&](const MeetingSpeakerInfo &k) { return k.id == *target; });
            entry->talkTimeSeconds += speaker.talkTimeSeconds;
            // The target takes over the stretches too, so a third speaker of this name is tested
            // against both voices.
            intervals[*target].append(mine);
            mergedInto.insert(speaker.id, *target);
            removed.insert(speaker.id);
            continue;
        }
        MeetingSpeakerInfo separate = speaker;
        // With one id already placed the next becomes "Daniel (2)", then "Daniel (3)".
        separate.name = speaker.name + QStringLiteral(" (") + QString::number(placed.size() + 1) + QLatin1Char(')');
        newNames.insert(speaker.id, separate.name);
        kept.append(separate);
        placed.append(speaker.id);
    }

    if (!mergedInto.isEmpty() || !newNames.isEmpty()) {
        for (TranscriptSegment &segment : segments) {
            if (!segment.speakerProfileId)
                continue;
            // Merge targets are themselves kept speakers, so one lookup is enough and no chain has
            // to be followed.
            if (mergedInto.contains(*segment.speakerProfileId))
                segment.speakerProfileId = mergedInto.value(*segment.speakerProfileId);
            else if (newNames.contains(*segment.speakerProfileId))
                segment.speaker = newNames.value(*segment.speakerProfileId);
        }
        for (auto it = newNames.cbegin(); it != newNames.cend(); ++it)
            SpeakerProfileStore::renameProfile(it.key(), it.value(), profiles);
    }

    // Merging has added talk time, so the order can be settled only now.
    MeetingSpeakerInfo::sortByTalkTimeDescending(kept);
    meeting.speakerProfiles = kept;
    // A meeting with system audio counts one more than its list: three entries give 4.
    meeting.speakerCount = int(kept.size()) + (meeting.systemAudioURL ? 1 : 0);
    storeSegments();
}

std::optional<QString> attendeeEmailForName(const QString &name, const QList<Attendee> &attendees)
{
    const QString key = nameKey(name);
    if (key.isEmpty() || isGenericSpeakerLabel(name))
        return std::nullopt;
    std::optional<QString> found;
    int candidates = 0;
    for (const Attendee &attendee : attendees) {
        if (!attendee.email)
            continue;
        const QString other = nameKey(attendee.name);
        // The added space keeps "dan" from matching "Daniel Park", while "daniel" does. A blank
        // attendee name never matches, because the key is trimmed and cannot begin with a space.
        if (other == key || other.startsWith(key + QLatin1Char(' ')) || key.startsWith(other + QLatin1Char(' '))) {
            ++candidates;
            found = attendee.email;
        }
    }
    // Two matching entries leave open who is meant, even if they carry the same address, so
    // neither is used.
    return candidates == 1 ? found : std::nullopt;
}

void linkProfilesToAttendees(QList<SpeakerProfile> &profiles, const QList<Attendee> &attendees)
{
    if (attendees.isEmpty())
        return;
    for (SpeakerProfile &profile : profiles)
        if (!profile.attendeeEmail)
            profile.attendeeEmail = attendeeEmailForName(profile.name, attendees);
}

} // namespace SpeakerNaming
