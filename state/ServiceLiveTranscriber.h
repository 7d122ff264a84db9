#pragma once

#include <memory>

#include "speech/DownloadableModel.h"
#include "speech/LiveTranscriptionService.h"
#include "state/LiveTranscriber.h"

// Recording control's live transcriber on the real live transcription
// service: segments are copied field by field into the state's own record.
class ServiceLiveTranscriber : public LiveTranscriber {
public:
    // `model`: the speech model the recogniser loads; while the start waits
    // for its download, the shared download manager's progress for it is
    // passed on (onModelDownloadProgress).
    explicit ServiceLiveTranscriber(std::shared_ptr<LiveRecognizer> recognizer,
                                    std::optional<DownloadableModel> model = std::nullopt);

    void start(const QString &locale, std::function<void(std::optional<QString>)> done) override;
    void appendBuffer(const PcmBuffer &buffer, bool fromSystem) override;
    void stop(std::function<void()> done) override;

    LiveTranscriptionService &service() { return m_service; }

private:
    LiveTranscriptionService m_service;
    std::optional<DownloadableModel> m_model;
};
