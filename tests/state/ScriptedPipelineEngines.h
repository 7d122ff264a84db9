#pragma once

#include <QFileInfo>
#include <QFuture>
#include <QMutexLocker>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#include "notes_engines/InsightProvider.h"
#include "speech/BatchTranscriptionService.h"
#include "state/MeetingPipeline.h"

// Engines for pipeline tests whose answers the test writes.

// A transcription service with the real service's threading, labelling and
// merging around a scripted "model": each file gives the segments scripted
// for its name, stamped with the call's number ("#2 ..." for the second
// call), or fails when `failure` is set. With `hold`, every file waits for a
// permit from release().
class ScriptedTranscriber final : public BatchTranscriptionService
{
public:
    ScriptedTranscriber() = default;
    ~ScriptedTranscriber() override;

    void script(const QString &fileName, QList<TranscriptSegment> segments);
    void setFailure(const QString &reason);
    void setHold(bool hold) { m_hold = hold; }
    void release(int files = 1) { m_permits.release(files); }
    // "<file name>|<label or ->" per transcribed file, in order.
    QStringList calls() const;
    // The size of each transcribed file when it was read, in the same order.
    QList<qint64> fileSizes() const;

protected:
    std::optional<TranscriptionError> loadModel(const CancelCheck &cancelled) override;
    TranscriptionOutcome transcribeWithModel(const QString &path, const std::optional<QString> &speakerLabel,
                                             const CancelCheck &cancelled) override;
    // Audio in memory (the live transcript) answers as a file named "samples" would.
    TranscriptionOutcome transcribeSamplesWithModel(const std::vector<float> &, const CancelCheck &cancelled) override
    {
        return transcribeWithModel(QStringLiteral("samples"), std::nullopt, cancelled);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, QList<TranscriptSegment>> m_segments;
    QString m_failure;
    QStringList m_calls;
    QList<qint64> m_fileSizes;
    std::atomic_bool m_hold{false};
    QSemaphore m_permits;
};

// A pipeline's engines that transcribe with `transcriber`, whichever backend
// is chosen, and write no notes (no key is set).
inline MeetingPipeline::Engines transcribingEngines(std::shared_ptr<ScriptedTranscriber> transcriber)
{
    MeetingPipeline::Engines engines;
    engines.whisper = transcriber;
    engines.parakeet = std::move(transcriber);
    engines.makeProvider = []() -> InsightProviderBuild {
        return InsightProviderError::missingAPIKey(QStringLiteral("OpenAI"));
    };
    return engines;
}

// Hands out futures the test finishes, or futures already finished when an
// automatic reply is set.
template <typename T>
class ScriptedReplies
{
public:
    QFuture<T> next()
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        if (m_autoReply) {
            promise->addResult(*m_autoReply);
            promise->finish();
        } else {
            m_pending.append(promise);
        }
        ++m_count;
        return future;
    }
    void setAutoReply(std::optional<T> reply) { m_autoReply = std::move(reply); }
    int pending() const { return int(m_pending.size()); }
    int count() const { return m_count; }
    // The engine begins the pending request `index`: its progress reaches 1.
    void start(int index)
    {
        m_pending.at(index)->setProgressRange(0, 1);
        m_pending.at(index)->setProgressValue(1);
    }
    // Answers the pending request `index` (in order of asking).
    void answer(int index, T reply)
    {
        std::shared_ptr<QPromise<T>> promise = m_pending.takeAt(index);
        promise->addResult(std::move(reply));
        promise->finish();
    }

private:
    std::optional<T> m_autoReply;
    QList<std::shared_ptr<QPromise<T>>> m_pending;
    int m_count = 0;
};

// Diarization whose outcome the test gives; records each file and hint.
struct ScriptedDiarizer {
    ScriptedReplies<MeetingPipeline::DiarizationResult> replies;
    QList<QPair<QString, std::optional<DiarizationHint>>> calls;

    MeetingPipeline::DiarizeFunction function()
    {
        return [this](const QString &path, const std::optional<DiarizationHint> &hint) {
            calls.append({path, hint});
            return replies.next();
        };
    }
};

// A notes engine whose notes and names the test gives; records what it was sent.
class ScriptedNotesEngine final : public InsightProvider
{
public:
    struct Extract {
        QString transcript;
        std::optional<QString> userNotes;
    };
    struct Names {
        QString transcript;
        QStringList invitees;
    };

    QFuture<InsightResult<MeetingInsights>> extract(const QString &transcript,
                                                    const std::optional<QString> &userNotes) const override;
    QFuture<InsightResult<SpeakerNameMap>> resolveSpeakerNames(const QString &transcript,
                                                               const QStringList &invitees) const override;

    mutable ScriptedReplies<InsightResult<MeetingInsights>> insights;
    mutable ScriptedReplies<InsightResult<SpeakerNameMap>> names;
    mutable QList<Extract> extractCalls;
    mutable QList<Names> nameCalls;
};

inline ScriptedTranscriber::~ScriptedTranscriber()
{
    m_hold = false;
    m_permits.release(1000);
    shutDown();
}

inline void ScriptedTranscriber::script(const QString &fileName, QList<TranscriptSegment> segments)
{
    QMutexLocker lock(&m_mutex);
    m_segments.insert(fileName, std::move(segments));
}

inline void ScriptedTranscriber::setFailure(const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    m_failure = reason;
}

inline QStringList ScriptedTranscriber::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

inline QList<qint64> ScriptedTranscriber::fileSizes() const
{
    QMutexLocker lock(&m_mutex);
    return m_fileSizes;
}

inline std::optional<TranscriptionError> ScriptedTranscriber::loadModel(const CancelCheck &)
{
    setModelLoaded();
    return std::nullopt;
}

inline TranscriptionOutcome ScriptedTranscriber::transcribeWithModel(const QString &path,
                                                             const std::optional<QString> &speakerLabel,
                                                             const CancelCheck &cancelled)
{
    if (m_hold) {
        while (!m_permits.tryAcquire(1, 10)) {
            if (cancelled())
                return TranscriptionOutcome::failure(TranscriptionError::transcriptionFailed(QStringLiteral("cancelled")));
        }
    }
    QMutexLocker lock(&m_mutex);
    const QString name = QFileInfo(path).fileName();
    m_calls << name + QLatin1Char('|') + speakerLabel.value_or(QStringLiteral("-"));
    m_fileSizes << QFileInfo(path).size();
    if (!m_failure.isEmpty())
        return TranscriptionOutcome::failure(TranscriptionError::transcriptionFailed(m_failure));
    QList<TranscriptSegment> segments = m_segments.value(name);
    const QString stamp = QStringLiteral("#%1 ").arg(m_calls.size());
    for (TranscriptSegment &s : segments) {
        s.id = QUuid::createUuid();
        s.speaker = speakerLabel;
        s.text = stamp + s.text;
    }
    return {segments, std::nullopt};
}

inline QFuture<InsightResult<MeetingInsights>> ScriptedNotesEngine::extract(const QString &transcript,
                                                                     const std::optional<QString> &userNotes) const
{
    extractCalls.append({transcript, userNotes});
    return insights.next();
}

inline QFuture<InsightResult<SpeakerNameMap>> ScriptedNotesEngine::resolveSpeakerNames(const QString &transcript,
                                                                               const QStringList &invitees) const
{
    nameCalls.append({transcript, invitees});
    return names.next();
}
