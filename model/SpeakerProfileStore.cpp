/*
 * Loads and saves the list of stored voices and does the arithmetic that matches and blends them.
 * The caller owns the list: it loads it, passes it to bestMatch() or renameProfile(), and saves it
 * after a change. bestMatch() ranks by cosineSimilarity(), which gives 0 for what it cannot
 * compare, so such profiles stay below a positive threshold.
 */
#include "model/SpeakerProfileStore.h"

#include <QDateTime>

#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "platform/Log.h"

#include <cmath>

BREVICANTO_LOG_CATEGORY(lcSpeakerProfileStore, "SpeakerProfileStore")

const SpeakerProfileStore &SpeakerProfileStore::shared()
{
    static const SpeakerProfileStore store;
    return store;
}

QString SpeakerProfileStore::speakersFileURL()
{
    return MeetingStore::filePath(MeetingStore::kSpeakersFileName);
}

QList<SpeakerProfile> SpeakerProfileStore::loadProfiles(const QString &path)
{
    const DurableJSON::FileRead read = DurableJSON::readFile(path);
    if (read.status != DurableJSON::FileStatus::content)
        return {};
    QList<SpeakerProfile> profiles = DurableJSON::loadSpeakerProfiles(read.bytes, path);
    if (profiles.isEmpty()) {
        // The loader has kept a copy of bytes it could not take in. A list
        // whose records were all damaged is recovered as empty like any other
        // file; content that is no list at all stays as it is.
        const Result<QJsonDocument> document = sharedISO8601Decoder().parse(read.bytes);
        // A file holding [] parses as an array and is left unprotected; one holding {} is no list
        // and is protected.
        if (!document.ok() || !document->isArray())
            DurableJSON::protectFromOverwrite(path);
    }
    return profiles;
}

bool SpeakerProfileStore::saveProfiles(const QList<SpeakerProfile> &profiles, const QString &path)
{
    return DurableJSON::save(profiles, path);
}

void SpeakerProfileStore::renameProfile(const QString &id, const QString &newName, QList<SpeakerProfile> &profiles)
{
    for (SpeakerProfile &profile : profiles) {
        if (profile.id == id) {
            profile.name = newName;
            profile.updatedAt = QDateTime::currentDateTimeUtc();
            return;
        }
    }
}

std::optional<SpeakerProfile> SpeakerProfileStore::bestMatch(const QList<float> &embedding,
                                                             const QList<SpeakerProfile> &profiles,
                                                             float threshold) const
{
    const SpeakerProfile *candidate = nullptr;
    float best = -1.0f;
    for (const SpeakerProfile &profile : profiles) {
        const float similarity = cosineSimilarity(embedding, profile.embedding);
        // Strictly greater keeps the earliest of equals; as `best` starts at -1, a profile scoring
        // exactly -1 is never a candidate.
        if (similarity > best) {
            best = similarity;
            candidate = &profile;
        }
    }
    // Written as a negation so that a NaN threshold also gives no match.
    if (!candidate || !(best >= threshold))
        return std::nullopt;
    // The speaker's name is personal: it stays out of the log.
    qCInfo(lcSpeakerProfileStore, "Speaker match: <private> (similarity=%f)", double(best));
    return *candidate;
}

float SpeakerProfileStore::cosineSimilarity(const QList<float> &a, const QList<float> &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return 0.0f;
    float dot = 0.0f;
    float sumA = 0.0f;
    float sumB = 0.0f;
    for (qsizetype i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        sumA += a[i] * a[i];
        sumB += b[i] * b[i];
    }
    // Vectors (1, 0) and (1, 1) give a dot product of 1 and a denominator of 1.414, so about
    // 0.707, which reaches kMatchThreshold.
    const float denominator = std::sqrt(sumA) * std::sqrt(sumB);
    if (!(denominator > 0.0f))
        return 0.0f;
    const float similarity = dot / denominator;
    // Squares of large finite values can overflow to infinity, and infinity divided by infinity is
    // NaN; that reads as 0 too.
    return std::isfinite(similarity) ? similarity : 0.0f;
}

QList<float> SpeakerProfileStore::blendEmbedding(const QList<float> &stored, const QList<float> &incoming, float weight)
{
    if (incoming.size() != stored.size() || !SpeakerProfile::isUsableEmbedding(incoming) || !std::isfinite(weight))
        return stored;
    QList<float> blended;
    blended.reserve(stored.size());
    // With weight 0.3, a stored 1.0 and an incoming 0.0 give 0.7. The result needs no rescaling to
    // unit length, since cosineSimilarity() divides the lengths out.
    for (qsizetype i = 0; i < stored.size(); ++i)
        blended.append(stored[i] * (1.0f - weight) + incoming[i] * weight);
    // A finite weight far outside 0 to 1 can still overflow an element, so the result is tested
    // before it replaces the stored one.
    return SpeakerProfile::isUsableEmbedding(blended) ? blended : stored;
}
