#include "speech/BatchTranscriptionService.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/AudioDecoder.h"
#include "platform/TrackRepair.h"
#include "speech/EngineThreads.h"
#include "speech/TranscriptionPostProcessor.h"

BatchTranscriptionService::BatchTranscriptionService()
{
    m_worker.setMaxThreadCount(1);
    // Engines keep large scratch buffers on the stack of their callers' threads.
    m_worker.setStackSize(8 * 1024 * 1024);
    m_stopRegistration = EngineStop::add([this] { abortAllWork(); },
                                         [this](QDeadlineTimer deadline) { return m_worker.waitForDone(int(deadline.remainingTime())); });
}

BatchTranscriptionService::~BatchTranscriptionService()
{
    shutDown();
}

void BatchTranscriptionService::shutDown()
{
    m_stopRegistration = {};
    m_stopping = true;
    m_worker.waitForDone();
}

CancelCheck BatchTranscriptionService::withStop(const CancelCheck &cancelled) const
{
    return [this, cancelled] { return m_stopping.load() || (cancelled && cancelled()); };
}

template <typename T, typename Work>
QFuture<T> BatchTranscriptionService::runOnWorker(Work work)
{
    return QtConcurrent::run(&m_worker, [this, work = std::move(work)](QPromise<T> &promise) {
        const CancelCheck cancelled = [this, &promise] { return m_stopping.load() || promise.isCanceled(); };
        if (cancelled())
            return;
        // The work starts now, not when it was queued: a watcher hears it as the
        // future's progress reaching 1.
        promise.setProgressRange(0, 1);
        promise.setProgressValue(1);
        // A file's transcription yields the cores to the live transcript's decodes.
        lowerCurrentThreadPriority();
        T result = work(cancelled);
        if (!cancelled())
            promise.addResult(std::move(result));
    });
}

QFuture<std::optional<TranscriptionError>> BatchTranscriptionService::loadModelInBackground()
{
    return runOnWorker<std::optional<TranscriptionError>>(
        [this](const CancelCheck &cancelled) { return loadModel(cancelled); });
}

QFuture<TranscriptionOutcome> BatchTranscriptionService::transcribeFile(const QString &path,
                                                                        const std::optional<QString> &speakerLabel)
{
    return runOnWorker<TranscriptionOutcome>([this, path, speakerLabel](const CancelCheck &cancelled) {
        return transcribeFileNow(path, speakerLabel, cancelled);
    });
}

QFuture<TranscriptionOutcome> BatchTranscriptionService::transcribeMeeting(const std::optional<QString> &microphonePath,
                                                                           const std::optional<QString> &systemAudioPath)
{
    return runOnWorker<TranscriptionOutcome>([this, microphonePath, systemAudioPath](const CancelCheck &cancelled) {
        return transcribeMeetingNow(microphonePath, systemAudioPath, cancelled);
    });
}

TranscriptionOutcome BatchTranscriptionService::transcribeFileNow(const QString &path,
                                                                  const std::optional<QString> &speakerLabel,
                                                                  const CancelCheck &cancelled)
{
    // A missing file is reported before any model is touched.
    if (!QFileInfo(path).isFile())
        return TranscriptionOutcome::failure(TranscriptionError::fileNotFound(path));
    const CancelCheck check = withStop(cancelled);
    if (auto error = loadModel(check))
        return TranscriptionOutcome::failure(*error);
    return transcribeWithModel(path, speakerLabel, check);
}

TranscriptionOutcome BatchTranscriptionService::transcribeSamplesNow(const std::vector<float> &samples,
                                                                     const CancelCheck &cancelled)
{
    const CancelCheck check = withStop(cancelled);
    if (auto error = loadModel(check))
        return TranscriptionOutcome::failure(*error);
    return transcribeSamplesWithModel(samples, check);
}

std::optional<TranscriptionError> BatchTranscriptionService::prepareSpeechDecodingNow(const CancelCheck &cancelled)
{
    if (auto error = loadModelNow(cancelled))
        return error;
    return prepareSpeechDecoder();
}

std::optional<TranscriptionError> BatchTranscriptionService::loadModelNow(const CancelCheck &cancelled)
{
    return loadModel(withStop(cancelled));
}

namespace {

// Why a track on disk cannot be opened as audio (a recording cut off before
// its file had a header, a file left empty); nothing when it opens. A file
// that opens but holds no frames is transcribed: it gives no segments.
std::optional<QString> unreadableTrack(const QString &path)
{
    QString why;
    if (AudioDecoder::probe(path, &why))
        return std::nullopt;
    return why.isEmpty() ? QStringLiteral("Cannot open audio file %1").arg(path) : why;
}

} // namespace

TranscriptionOutcome BatchTranscriptionService::transcribeMeetingNow(const std::optional<QString> &microphonePath,
                                                                     const std::optional<QString> &systemAudioPath,
                                                                     const CancelCheck &cancelled)
{
    // A missing microphone file fails the meeting; a missing system file, or
    // one that holds no audio (nothing played before a crash), is no track at
    // all. A track that is there but cannot be read is left out with a note,
    // unless no track can be read.
    if (microphonePath && !QFileInfo(*microphonePath).isFile())
        return TranscriptionOutcome::failure(TranscriptionError::fileNotFound(*microphonePath));
    const std::optional<QString> system =
        systemAudioPath && QFileInfo(*systemAudioPath).isFile() && !TrackRepair::holdsNoAudio(*systemAudioPath)
        ? systemAudioPath
        : std::nullopt;
    const std::optional<QString> micUnreadable = microphonePath ? unreadableTrack(*microphonePath) : std::nullopt;
    const std::optional<QString> systemUnreadable = system ? unreadableTrack(*system) : std::nullopt;
    if (micUnreadable && (!system || systemUnreadable))
        return TranscriptionOutcome::failure(TranscriptionError::transcriptionFailed(*micUnreadable));
    if (!microphonePath && systemUnreadable)
        return TranscriptionOutcome::failure(TranscriptionError::transcriptionFailed(*systemUnreadable));

    QList<TranscriptSegment> microphone;
    if (microphonePath && !micUnreadable) {
        TranscriptionOutcome mic = transcribeFileNow(*microphonePath, kMicrophoneLabel, cancelled);
        if (!mic.ok())
            return mic;
        microphone = std::move(mic.segments);
    }
    QList<TranscriptSegment> others;
    if (system && !systemUnreadable) {
        if (cancelled && cancelled())
            return {};
        TranscriptionOutcome sys = transcribeFileNow(*system, kSystemAudioLabel, cancelled);
        if (!sys.ok())
            return sys;
        others = std::move(sys.segments);
    }
    TranscriptionOutcome merged{TranscriptionPostProcessor::mergeSegments(microphone, others, microphonePath), std::nullopt};
    if (micUnreadable)
        merged.note = QStringLiteral("The microphone track could not be read and was left out (%1).").arg(*micUnreadable);
    else if (systemUnreadable)
        merged.note = QStringLiteral("The system audio track could not be read and was left out (%1).").arg(*systemUnreadable);
    return merged;
}
