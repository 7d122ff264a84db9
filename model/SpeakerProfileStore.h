#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "model/SpeakerProfile.h"

// The operations on stored voices: where "speakers.json" lives, finding the
// stored voice closest to a new embedding, renaming and blending. It holds no
// profiles; callers read the file, change the list and write it back.
class SpeakerProfileStore {
public:
    // "speakers.json" in the library's base directory; the file need not exist.
    static QString speakersFileURL();

    // The stored profiles, through the durable reader's recovery. A missing or
    // empty file gives none. So does a file that exists but cannot be read or
    // holds no list at all; that file is copied aside and every later save to
    // it is refused, so the voices it holds are never replaced by fewer.
    static QList<SpeakerProfile> loadProfiles(const QString &path = speakersFileURL());

    // Rewrites the whole file through the durable writer; false (already
    // logged and broadcast) when it was not written.
    static bool saveProfiles(const QList<SpeakerProfile> &profiles, const QString &path = speakersFileURL());

    // The similarity a voice needs to count as a stored speaker.
    static constexpr float kMatchThreshold = 0.65f;
    // The share a newly heard embedding takes in a stored one.
    static constexpr float kBlendWeight = 0.3f;

    static const SpeakerProfileStore &shared();

    // Sets name and updatedAt (now) of the first profile with `id`; nothing
    // when there is none. The caller saves the list.
    static void renameProfile(const QString &id, const QString &newName, QList<SpeakerProfile> &profiles);

    // The profile most similar to `embedding` (the earliest of equals) when
    // its similarity reaches `threshold`; none otherwise.
    std::optional<SpeakerProfile> bestMatch(const QList<float> &embedding, const QList<SpeakerProfile> &profiles,
                                            float threshold) const;

    // Cosine of the angle between two embeddings, in 32-bit arithmetic: 0 for
    // an empty first list, different lengths, a zero vector or values that
    // are not finite.
    static float cosineSimilarity(const QList<float> &a, const QList<float> &b);

    // stored × (1 − weight) + incoming × weight, element by element. An
    // incoming embedding of another length or with values that are not finite
    // never enters: the stored one comes back unchanged.
    static QList<float> blendEmbedding(const QList<float> &stored, const QList<float> &incoming, float weight);
};
