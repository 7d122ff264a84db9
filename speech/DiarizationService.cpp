#include "speech/DiarizationService.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>

#include "platform/AudioDecoder.h"
#include "platform/Log.h"
#include "platform/SherpaEmbeddingExtractor.h"
#include "platform/SherpaOnnxLibrary.h"
#include "speech/DownloadableModel.h"
#include "speech/ModelFetch.h"
#include "speech/ModelLocations.h"

BREVICANTO_LOG_CATEGORY(lcDiarizationService, "DiarizationService")

namespace {

// Up to this much of a speaker's speech goes into its voice embedding.
constexpr double kEmbeddingSeconds = 30.0;
// Analysis windows overlap by 90 %: every stretch is seen by several windows.
constexpr float kWindowShiftRatio = 0.1f;

} // namespace

struct DiarizationService::Engine
{
    std::unique_ptr<SherpaSpeakerDiarizer> diarizer;
    std::unique_ptr<SherpaEmbeddingExtractor> extractor;
};

DiarizationService::DiarizationService()
    : DiarizationService(ModelFiles{ModelLocations::segmentationModelPath(), ModelLocations::speakerEmbeddingModelPath()},
                         kEngineThreads, [](const std::function<bool()> &cancelled) {
                             return ModelFetch::ensureDownloaded(DownloadableModel::diarization, cancelled);
                         })
{
}

DiarizationService::DiarizationService(ModelFiles models, int engineThreads, ModelFetcher fetch)
    : m_models(std::move(models)), m_engineThreads(engineThreads), m_fetch(std::move(fetch))
{
    m_worker.setMaxThreadCount(1);
    m_stopRegistration = EngineStop::add([this] { abortAllWork(); }, [this](QDeadlineTimer deadline) {
        return m_worker.waitForDone(int(deadline.remainingTime()));
    });
}

DiarizationService::~DiarizationService()
{
    m_stopRegistration = {};
    m_worker.waitForDone();
}

bool DiarizationService::hasEngine() const
{
    std::lock_guard lock(m_mutex);
    return m_engine != nullptr;
}

QFuture<DiarizationService::Outcome> DiarizationService::diarizeAsync(const QString &audioPath,
                                                                     const std::optional<DiarizationHint> &hint)
{
    return QtConcurrent::run(&m_worker, [this, audioPath, hint](QPromise<Outcome> &promise) {
        // The work starts now, not when it was queued: a watcher hears it as
        // the future's progress reaching 1.
        promise.setProgressRange(0, 1);
        promise.setProgressValue(1);
        promise.addResult(diarize(audioPath, hint));
    });
}

std::optional<int> DiarizationService::speakerCount(const std::optional<DiarizationHint> &hint)
{
    if (!hint || !hint->numSpeakers || *hint->numSpeakers < 1)
        return std::nullopt;
    return std::min(*hint->numSpeakers, kMaxSpeakerHint);
}

Expected<DiarizationService::Engine *, QString> DiarizationService::loadModels()
{
    if (m_engine)
        return m_engine.get();
    qCInfo(lcDiarizationService, "Loading the speaker diarization models");
    if (!SherpaOnnxLibrary::api())
        return SherpaOnnxLibrary::unavailableReason();
    if (m_fetch) {
        // Only onboarding and Settings fetch ahead; a meeting must not find them missing.
        if (const QString problem = m_fetch([this] { return m_stopping.load(); }); !problem.isEmpty())
            return QString(QStringLiteral("The speaker identification models could not be downloaded: ") + problem);
    }

    SherpaSpeakerDiarizer::Settings settings;
    settings.segmentationModel = m_models.segmentation;
    settings.embeddingModel = m_models.embedding;
    settings.numThreads = m_engineThreads;
    settings.windowShiftRatio = kWindowShiftRatio;
    settings.threshold = kClusterThreshold;
    auto diarizer = SherpaSpeakerDiarizer::create(settings);
    if (!diarizer)
        return diarizer.error();
    auto extractor = SherpaEmbeddingExtractor::create(m_models.embedding, m_engineThreads);
    if (!extractor)
        return extractor.error();

    auto engine = std::make_unique<Engine>();
    engine->diarizer = std::move(diarizer).value();
    engine->extractor = std::move(extractor).value();
    m_engine = std::move(engine);
    qCInfo(lcDiarizationService, "Speaker diarization models ready");
    return m_engine.get();
}

DiarizationService::Outcome DiarizationService::diarize(const QString &audioPath,
                                                        const std::optional<DiarizationHint> &hint)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return kStoppedError;
    const auto engine = loadModels();
    if (!engine)
        return engine.error();

    qCInfo(lcDiarizationService, "Loading audio samples from %s", qUtf8Printable(QFileInfo(audioPath).fileName()));
    DecodedAudio audio = AudioDecoder::decodeMono(audioPath, kSampleRate, [this] { return m_stopping.load(); });
    if (m_stopping)
        return kStoppedError;
    if (!audio.ok())
        return audio.error;
    const Expected<std::vector<float>, QString> samples(std::move(audio.samples));
    qCInfo(lcDiarizationService, "Diarizing %zu samples (%.1f s) with sherpa-onnx and pyannote segmentation 3.0",
           samples.value().size(), double(samples.value().size()) / kSampleRate);

    const std::optional<int> count = speakerCount(hint);
    SherpaSpeakerDiarizer &diarizer = *engine.value()->diarizer;
    diarizer.setClustering(count.value_or(-1), kClusterThreshold);

    QElapsedTimer timer;
    timer.start();
    const auto result = diarizer.process(samples.value());
    if (m_stopping)
        return kStoppedError;
    if (!result)
        return result.error();
    qCInfo(lcDiarizationService, "Diarization found %lld segments, %d speakers in %.1f s",
           qlonglong(result.value().segments.size()), result.value().speakerCount, timer.elapsed() / 1000.0);

    QList<EngineSegment> segments;
    segments.reserve(result.value().segments.size());
    for (const auto &segment : result.value().segments)
        segments.append({segment.start, segment.end, segment.speaker});
    // The engine's speaker numbers can have gaps; number them 0, 1, 2 ... in their own order.
    std::map<int, int> dense;
    for (const EngineSegment &segment : std::as_const(segments))
        dense.emplace(segment.speaker, 0);
    int next = 0;
    for (auto &entry : dense)
        entry.second = next++;
    for (EngineSegment &segment : segments)
        segment.speaker = dense[segment.speaker];

    QHash<int, QList<float>> embeddings = speakerEmbeddings(samples.value(), segments);
    if (m_stopping)
        return kStoppedError;
    return makeDiarizationResult(segments, embeddings);
}

QHash<int, QList<float>> DiarizationService::speakerEmbeddings(const std::vector<float> &samples,
                                                               const QList<EngineSegment> &segments)
{
    QHash<int, QList<EngineSegment>> bySpeaker;
    for (const EngineSegment &segment : segments)
        bySpeaker[segment.speaker].append(segment);

    QHash<int, QList<float>> embeddings;
    const auto limit = size_t(kEmbeddingSeconds * kSampleRate);
    for (auto it = bySpeaker.begin(); it != bySpeaker.end() && !m_stopping; ++it) {
        // The longest stretches carry the clearest voice.
        QList<EngineSegment> stretches = it.value();
        std::stable_sort(stretches.begin(), stretches.end(), [](const EngineSegment &a, const EngineSegment &b) {
            return a.end - a.start > b.end - b.start;
        });
        std::vector<float> voice;
        for (const EngineSegment &stretch : std::as_const(stretches)) {
            const auto from = std::min(samples.size(), size_t(std::max(0.0f, stretch.start) * kSampleRate));
            const auto to = std::min(samples.size(), size_t(std::max(0.0f, stretch.end) * kSampleRate));
            const auto take = std::min(to - std::min(from, to), limit - voice.size());
            voice.insert(voice.end(), samples.begin() + from, samples.begin() + from + take);
            if (voice.size() >= limit)
                break;
        }
        const auto embedding = m_engine->extractor->compute(voice.data(), voice.size(), kSampleRate);
        if (embedding)
            embeddings.insert(it.key(), QList<float>(embedding.value().begin(), embedding.value().end()));
        else
            qCInfo(lcDiarizationService, "No voice embedding for speaker %d: %s", it.key(),
                   qUtf8Printable(embedding.error()));
    }
    return embeddings;
}

Expected<std::vector<float>, QString> DiarizationService::loadAudioSamples(const QString &path)
{
    DecodedAudio audio = AudioDecoder::decodeMono(path, kSampleRate);
    if (!audio.ok())
        return audio.error;
    return std::move(audio.samples);
}

DiarizationOutcome DiarizationService::makeDiarizationResult(const QList<EngineSegment> &segments,
                                                             const QHash<int, QList<float>> &embeddings)
{
    DiarizationOutcome outcome;
    for (const EngineSegment &segment : segments) {
        const QString label = QStringLiteral("Speaker %1").arg(segment.speaker);
        const QList<float> embedding = embeddings.value(segment.speaker);
        outcome.speakerEmbeddings.insert(label, embedding);
        DiarizedSegment record;
        record.speakerId = label;
        record.embedding = embedding;
        record.startTime = segment.start;
        record.endTime = segment.end;
        outcome.segments.append(record);
    }
    std::stable_sort(outcome.segments.begin(), outcome.segments.end(),
                     [](const DiarizedSegment &a, const DiarizedSegment &b) { return a.startTime < b.startTime; });
    return outcome;
}
