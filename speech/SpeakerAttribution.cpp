#include "speech/SpeakerAttribution.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {

constexpr const char *kLocalLabel = "You";

// "Speaker N" not yet worn by any profile, from `next` on.
int freeGenericNumber(int next, const QList<SpeakerProfile> &profiles)
{
    QSet<QString> names;
    for (const SpeakerProfile &profile : profiles)
        names.insert(profile.name);
    while (names.contains(QStringLiteral("Speaker %1").arg(next)))
        ++next;
    return next;
}

int indexOfId(const QList<SpeakerProfile> &profiles, const QString &id)
{
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles[i].id == id)
            return i;
    }
    return -1;
}

const DiarizedSegment *chooseDiarizedSegment(const TranscriptSegment &segment, const QList<DiarizedSegment> &diarized)
{
    const float start = float(segment.startTime);
    const float end = float(segment.endTime);
    const float mid = float((segment.startTime + segment.endTime) * 0.5);
    const DiarizedSegment *overlapChoice = nullptr;
    const DiarizedSegment *nearestChoice = nullptr;
    float bestOverlap = 0.0f;
    float smallestDistance = std::numeric_limits<float>::infinity();
    for (const DiarizedSegment &candidate : diarized) {
        float overlap = std::min(end, candidate.endTime) - std::max(start, candidate.startTime);
        if (!(overlap > 0.0f))
            overlap = 0.0f;
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            overlapChoice = &candidate;
        }
        const float distance = std::abs(mid - (candidate.startTime + candidate.endTime) / 2.0f);
        if (distance < smallestDistance) {
            smallestDistance = distance;
            nearestChoice = &candidate;
        }
    }
    return bestOverlap > 0.0f ? overlapChoice : nearestChoice;
}

} // namespace

QStringList SpeakerAttribution::labelOrder(const DiarizationOutcome &outcome)
{
    QStringList order;
    QSet<QString> seen;
    for (const DiarizedSegment &segment : outcome.segments) {
        if (outcome.speakerEmbeddings.contains(segment.speakerId) && !seen.contains(segment.speakerId)) {
            seen.insert(segment.speakerId);
            order.append(segment.speakerId);
        }
    }
    QStringList rest;
    for (auto it = outcome.speakerEmbeddings.cbegin(); it != outcome.speakerEmbeddings.cend(); ++it) {
        if (!seen.contains(it.key()))
            rest.append(it.key());
    }
    rest.sort();
    return order + rest;
}

SpeakerAttribution::Result SpeakerAttribution::attributeSpeakers(const QList<TranscriptSegment> &segments,
                                                                 const DiarizationOutcome &outcome,
                                                                 const SpeakerProfileStore &store,
                                                                 const QList<Attendee> &invitees,
                                                                 const QString &speakersFile)
{
    QList<SpeakerProfile> profiles = SpeakerProfileStore::loadProfiles(speakersFile);
    Result result = attribute(segments, outcome, store, invitees, profiles, QDateTime::currentDateTimeUtc());
    // Written on every call, even when nothing changed. A failed save has been
    // logged and broadcast; the meeting still gets its speakers.
    SpeakerProfileStore::saveProfiles(profiles, speakersFile);
    return result;
}

SpeakerAttribution::Result SpeakerAttribution::attribute(const QList<TranscriptSegment> &segments,
                                                         const DiarizationOutcome &outcome,
                                                         const SpeakerProfileStore &store,
                                                         const QList<Attendee> &invitees,
                                                         QList<SpeakerProfile> &profiles, const QDateTime &now)
{
    int nextGeneric = 1;
    for (const SpeakerProfile &profile : std::as_const(profiles))
        nextGeneric += profile.isLocalUser ? 0 : 1;

    QSet<QString> inviteeEmails;
    for (const Attendee &invitee : invitees) {
        if (invitee.email)
            inviteeEmails.insert(*invitee.email);
    }

    // Label -> the profile attributed to it, in matching order.
    QHash<QString, SpeakerProfile> labelMap;
    QStringList mappedLabels;
    for (const QString &label : labelOrder(outcome)) {
        const QList<float> embedding = outcome.speakerEmbeddings.value(label);
        // A voice without a usable embedding cannot be recognised again: no profile.
        if (embedding.isEmpty() || !SpeakerProfile::isUsableEmbedding(embedding))
            continue;

        std::optional<SpeakerProfile> match;
        if (!inviteeEmails.isEmpty() && !profiles.isEmpty()) {
            QList<SpeakerProfile> candidates;
            for (const SpeakerProfile &profile : std::as_const(profiles)) {
                if (profile.attendeeEmail && inviteeEmails.contains(*profile.attendeeEmail))
                    candidates.append(profile);
            }
            if (!candidates.isEmpty())
                match = store.bestMatch(embedding, candidates, SpeakerProfileStore::kMatchThreshold);
        }
        if (!match)
            match = store.bestMatch(embedding, profiles, SpeakerProfileStore::kMatchThreshold);

        if (match) {
            SpeakerProfile &profile = profiles[indexOfId(profiles, match->id)];
            if (SpeakerProfileStore::cosineSimilarity(profile.embedding, embedding) >= kBlendThreshold)
                profile.embedding = SpeakerProfileStore::blendEmbedding(profile.embedding, embedding, SpeakerProfileStore::kBlendWeight);
            profile.updatedAt = now;
            profile.meetingCount += 1;
            labelMap.insert(label, profile);
        } else {
            nextGeneric = freeGenericNumber(nextGeneric, profiles);
            SpeakerProfile profile;
            profile.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            profile.name = QStringLiteral("Speaker %1").arg(nextGeneric);
            profile.embedding = embedding;
            profile.createdAt = now;
            profile.updatedAt = now;
            profile.meetingCount = 1;
            profile.isLocalUser = false;
            profiles.append(profile);
            labelMap.insert(label, profile);
            ++nextGeneric;
        }
        mappedLabels.append(label);
    }

    Result result;
    result.segments = segments;
    for (TranscriptSegment &segment : result.segments) {
        if (segment.speaker && *segment.speaker == QLatin1String(kLocalLabel))
            continue;
        const DiarizedSegment *chosen = chooseDiarizedSegment(segment, outcome.segments);
        if (!chosen || !labelMap.contains(chosen->speakerId))
            continue;
        const SpeakerProfile &profile = labelMap[chosen->speakerId];
        segment.speaker = profile.name;
        segment.speakerProfileId = profile.id;
    }

    // One speaker entry per distinct profile, coloured in the order met.
    QStringList profileIds;
    for (const QString &label : std::as_const(mappedLabels)) {
        const QString id = labelMap.value(label).id;
        if (!profileIds.contains(id))
            profileIds.append(id);
    }
    qint64 colorIndex = 0;
    for (const QString &id : std::as_const(profileIds)) {
        const SpeakerProfile *profile = nullptr;
        for (const QString &label : std::as_const(mappedLabels)) {
            if (labelMap[label].id == id) {
                profile = &labelMap[label];
                break;
            }
        }
        double talkTime = 0.0;
        for (const DiarizedSegment &diarized : outcome.segments) {
            const auto mapped = labelMap.constFind(diarized.speakerId);
            if (mapped != labelMap.cend() && mapped->id == id)
                talkTime += double(diarized.endTime - diarized.startTime);
        }
        result.speakers.append(MeetingSpeakerInfo{profile->id, profile->name, talkTime, colorIndex++});
    }
    MeetingSpeakerInfo::sortByTalkTimeDescending(result.speakers);
    return result;
}
