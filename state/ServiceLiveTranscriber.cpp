#include "state/ServiceLiveTranscriber.h"

ServiceLiveTranscriber::ServiceLiveTranscriber(std::shared_ptr<LiveRecognizer> recognizer)
    : m_service(std::move(recognizer))
{
    m_service.onSegment = [this](const LiveSegment &segment) {
        if (onSegment)
            onSegment(LiveTranscriptSegment{segment.id, segment.startTime, segment.endTime, segment.text, segment.isFinal});
    };
}

void ServiceLiveTranscriber::start(const QString &locale, std::function<void(std::optional<QString>)> done)
{
    m_service.start(locale).then(&m_service, [done = std::move(done)](std::optional<QString> problem) {
        if (done)
            done(std::move(problem));
    });
}

void ServiceLiveTranscriber::appendBuffer(const PcmBuffer &buffer, bool fromSystem)
{
    m_service.appendBuffer(buffer, fromSystem);
}

void ServiceLiveTranscriber::stop(std::function<void()> done)
{
    m_service.stop().then(&m_service, [done = std::move(done)] {
        if (done)
            done();
    });
}
