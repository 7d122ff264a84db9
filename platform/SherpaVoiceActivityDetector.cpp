#include "platform/SherpaVoiceActivityDetector.h"

#include <QFile>
#include <QFileInfo>

#include "platform/SherpaOnnxLibrary.h"

QString SherpaVoiceActivityDetector::defaultModelPath()
{
    const QString fromEnvironment = qEnvironmentVariable("BREVICANTO_VAD_MODEL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef BREVICANTO_DEPS_DIR
    return QStringLiteral(BREVICANTO_DEPS_DIR "/share/models/silero_vad.onnx");
#else
    return {};
#endif
}

Expected<std::unique_ptr<SherpaVoiceActivityDetector>, QString>
SherpaVoiceActivityDetector::create(const Settings &settings)
{
    const sherpa::Api *api = SherpaOnnxLibrary::api();
    if (!api)
        return SherpaOnnxLibrary::unavailableReason();
    if (settings.model.isEmpty() || !QFileInfo(settings.model).isFile())
        return QStringLiteral("The voice activity model %1 is missing.").arg(QFileInfo(settings.model).fileName());

    const QByteArray path = QFile::encodeName(settings.model);
    sherpa::VadModelConfig config{};
    config.sileroVad = {path.constData(),           settings.threshold,  settings.minSilenceSeconds,
                        settings.minSpeechSeconds,  settings.windowSize, settings.maxSpeechSeconds};
    config.sampleRate = settings.sampleRate;
    config.numThreads = settings.numThreads;
    config.provider = "cpu";
    config.debug = settings.debug ? 1 : 0;
    config.tenVad = {"", 0.5f, 0.5f, 0.25f, 256, 20.0f};
    const sherpa::VoiceActivityDetector *handle = nullptr;
    try {
        handle = api->createVad(&config, settings.bufferSeconds);
    } catch (...) {
        handle = nullptr;
    }
    if (!handle)
        return QStringLiteral("The voice activity model %1 could not be loaded.").arg(QFileInfo(settings.model).fileName());
    return std::unique_ptr<SherpaVoiceActivityDetector>(new SherpaVoiceActivityDetector(api, handle, settings));
}

SherpaVoiceActivityDetector::SherpaVoiceActivityDetector(const sherpa::Api *api,
                                                         const sherpa::VoiceActivityDetector *handle, Settings settings)
    : m_api(api), m_handle(handle), m_settings(std::move(settings))
{
}

SherpaVoiceActivityDetector::~SherpaVoiceActivityDetector()
{
    m_api->destroyVad(m_handle);
}

void SherpaVoiceActivityDetector::acceptWaveform(const float *samples, int count)
{
    if (samples && count > 0)
        m_api->vadAcceptWaveform(m_handle, samples, count);
}

bool SherpaVoiceActivityDetector::isSpeechDetected() const
{
    return m_api->vadDetected(m_handle) != 0;
}

template <typename Read>
bool SherpaVoiceActivityDetector::popSegment(const Read &read)
{
    if (m_api->vadEmpty(m_handle))
        return false;
    if (const sherpa::SpeechSegment *front = m_api->vadFront(m_handle)) {
        read(*front);
        m_api->destroySpeechSegment(front);
    }
    m_api->vadPop(m_handle);
    return true;
}

std::optional<SherpaVoiceActivityDetector::Segment> SherpaVoiceActivityDetector::takeSegment()
{
    Segment segment;
    const bool taken = popSegment([&segment](const sherpa::SpeechSegment &front) {
        segment.start = front.start;
        if (front.samples && front.count > 0)
            segment.samples.assign(front.samples, front.samples + front.count);
    });
    return taken ? std::optional(std::move(segment)) : std::nullopt;
}

std::optional<SherpaVoiceActivityDetector::Extent> SherpaVoiceActivityDetector::takeSegmentExtent()
{
    Extent extent;
    const bool taken = popSegment([&extent](const sherpa::SpeechSegment &front) {
        extent.start = front.start;
        extent.count = front.samples && front.count > 0 ? size_t(front.count) : 0;
    });
    return taken ? std::optional(extent) : std::nullopt;
}

void SherpaVoiceActivityDetector::flush()
{
    m_api->vadFlush(m_handle);
}

void SherpaVoiceActivityDetector::reset()
{
    m_api->vadReset(m_handle);
}

int SherpaVoiceActivityDetector::speechStartLead() const
{
    // The detector reports speech once it has lasted minSpeechSeconds, and
    // dates its start that long plus two windows back.
    return 2 * m_settings.windowSize + int(m_settings.minSpeechSeconds * float(m_settings.sampleRate));
}
