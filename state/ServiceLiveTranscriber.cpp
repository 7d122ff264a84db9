/*
 * Adapts the live transcription service to the callback style of LiveTranscriber: segments and
 * catching-up notices are passed on as they come, and the futures of start and stop become calls
 * of the caller's done. When a model is set, a start also listens to the shared download manager
 * until its future has finished. The service member is the context object for the continuations
 * and for that connection.
 */
#include "state/ServiceLiveTranscriber.h"

#include "platform/FutureContinuation.h"
#include "speech/ModelDownloadManager.h"

ServiceLiveTranscriber::ServiceLiveTranscriber(std::shared_ptr<LiveRecognizer> recognizer,
                                               std::optional<DownloadableModel> model)
    : m_service(std::move(recognizer)), m_model(model)
{
    // The outer callback is looked up at each segment, so it can be set after construction or left
    // empty.
    m_service.onSegment = [this](const LiveSegment &segment) {
        if (onSegment)
            onSegment(LiveTranscriptSegment{segment.id, segment.startTime, segment.endTime, segment.text, segment.isFinal});
    };
    m_service.onCatchingUp = [this](bool catchingUp) {
        if (onCatchingUp)
            onCatchingUp(catchingUp);
    };
}

void ServiceLiveTranscriber::start(const QString &locale, std::function<void(std::optional<QString>)> done)
{
    // Shared with the continuation below, which ends the connection so that no start leaves a
    // listener behind. Without a model it stays empty and the disconnect does nothing.
    auto progress = std::make_shared<QMetaObject::Connection>();
    if (m_model) {
        // The start's model load may fetch the model first (ModelFetch).
        *progress = QObject::connect(&ModelDownloadManager::shared(), &ModelDownloadManager::statusChanged, &m_service,
                                     [this, model = *m_model](DownloadableModel changed, const ModelDownloadStatus &status) {
                                         // The manager reports on other models and other states
                                         // too; only the downloading of this one is passed on.
                                         if (changed == model && status.kind() == ModelDownloadStatus::Kind::downloading
                                             && onModelDownloadProgress)
                                             onModelDownloadProgress(status.progress());
                                     });
    }
    continueOn(&m_service, m_service.start(locale),
               [done = std::move(done), progress](const QFuture<std::optional<QString>> &started) {
                   QObject::disconnect(*progress);
                   // A start cancelled before it gave a value has no result to read, and done is
                   // not called then.
                   if (done && started.resultCount() > 0)
                       done(started.result());
               });
}

void ServiceLiveTranscriber::appendBuffer(const PcmBuffer &buffer, bool fromSystem)
{
    m_service.appendBuffer(buffer, fromSystem);
}

void ServiceLiveTranscriber::stop(std::function<void()> done)
{
    continueOn(&m_service, m_service.stop(), [done = std::move(done)](const QFuture<void> &) {
        if (done)
            done();
    });
}
