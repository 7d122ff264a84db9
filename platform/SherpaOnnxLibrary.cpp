#include "platform/SherpaOnnxLibrary.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcSherpaOnnxLibrary, "SherpaOnnxLibrary")

namespace {

constexpr const char *kLibraryName = "libsherpa-onnx-c-api.so";

struct Loaded
{
    sherpa::Api api{};
    bool ok = false;
    QString reason;
};

template <typename Function>
bool resolve(void *handle, const char *name, Function &slot, QString *missing)
{
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (!slot && missing->isEmpty())
        *missing = QString::fromLatin1(name);
    return slot != nullptr;
}

Loaded load()
{
    Loaded loaded;
    const QString folder = SherpaOnnxLibrary::searchFolder();
    QString path = QDir(folder).filePath(QLatin1String(kLibraryName));
    if (folder.isEmpty() || !QFile::exists(path))
        path = QLatin1String(kLibraryName); // the system's search path
    // RTLD_LOCAL keeps its ONNX Runtime symbols out of the rest of the program.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.reason = QStringLiteral("The speaker identification engine could not be loaded (%1).")
                            .arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    sherpa::Api &a = loaded.api;
    QString missing;
    resolve(handle, "SherpaOnnxGetVersionStr", a.versionString, &missing);
    resolve(handle, "SherpaOnnxCreateOfflineSpeakerDiarization", a.createDiarizer, &missing);
    resolve(handle, "SherpaOnnxDestroyOfflineSpeakerDiarization", a.destroyDiarizer, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationGetSampleRate", a.diarizerSampleRate, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationSetConfig", a.setDiarizerConfig, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationProcess", a.process, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationProcessWithCallback", a.processWithCallback, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationResultGetNumSpeakers", a.resultSpeakerCount, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments", a.resultSegmentCount, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime", a.resultSortedSegments, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationDestroySegment", a.destroySegments, &missing);
    resolve(handle, "SherpaOnnxOfflineSpeakerDiarizationDestroyResult", a.destroyResult, &missing);
    resolve(handle, "SherpaOnnxCreateSpeakerEmbeddingExtractor", a.createExtractor, &missing);
    resolve(handle, "SherpaOnnxDestroySpeakerEmbeddingExtractor", a.destroyExtractor, &missing);
    resolve(handle, "SherpaOnnxSpeakerEmbeddingExtractorDim", a.extractorDimension, &missing);
    resolve(handle, "SherpaOnnxSpeakerEmbeddingExtractorCreateStream", a.extractorCreateStream, &missing);
    resolve(handle, "SherpaOnnxSpeakerEmbeddingExtractorIsReady", a.extractorIsReady, &missing);
    resolve(handle, "SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding", a.extractorCompute, &missing);
    resolve(handle, "SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding", a.destroyEmbedding, &missing);
    resolve(handle, "SherpaOnnxOnlineStreamAcceptWaveform", a.streamAcceptWaveform, &missing);
    resolve(handle, "SherpaOnnxOnlineStreamInputFinished", a.streamInputFinished, &missing);
    resolve(handle, "SherpaOnnxDestroyOnlineStream", a.destroyStream, &missing);
    resolve(handle, "SherpaOnnxCreateVoiceActivityDetector", a.createVad, &missing);
    resolve(handle, "SherpaOnnxDestroyVoiceActivityDetector", a.destroyVad, &missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorAcceptWaveform", a.vadAcceptWaveform, &missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorEmpty", a.vadEmpty, &missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorDetected", a.vadDetected, &missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorPop", a.vadPop, &missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorFront", a.vadFront, &missing);
    resolve(handle, "SherpaOnnxDestroySpeechSegment", a.destroySpeechSegment, &missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorReset", a.vadReset, &missing);
    resolve(handle, "SherpaOnnxVoiceActivityDetectorFlush", a.vadFlush, &missing);
    resolve(handle, "SherpaOnnxCreateOfflineRecognizer", a.createOfflineRecognizer, &missing);
    resolve(handle, "SherpaOnnxDestroyOfflineRecognizer", a.destroyOfflineRecognizer, &missing);
    resolve(handle, "SherpaOnnxCreateOfflineStream", a.createOfflineStream, &missing);
    resolve(handle, "SherpaOnnxDestroyOfflineStream", a.destroyOfflineStream, &missing);
    resolve(handle, "SherpaOnnxAcceptWaveformOffline", a.offlineAcceptWaveform, &missing);
    resolve(handle, "SherpaOnnxDecodeOfflineStream", a.decodeOfflineStream, &missing);
    resolve(handle, "SherpaOnnxGetOfflineStreamResultAsJson", a.offlineResultJson, &missing);
    resolve(handle, "SherpaOnnxDestroyOfflineStreamResultJson", a.destroyOfflineResultJson, &missing);
    if (!missing.isEmpty()) {
        loaded.reason = QStringLiteral("The speaker identification engine is an unsupported version (no %1).").arg(missing);
        dlclose(handle);
        return loaded;
    }
    loaded.ok = true;
    qCInfo(lcSherpaOnnxLibrary, "Loaded sherpa-onnx %s", a.versionString());
    return loaded; // the handle stays open for the rest of the run
}

const Loaded &instance()
{
    static const Loaded loaded = load();
    return loaded;
}

} // namespace

const sherpa::Api *SherpaOnnxLibrary::api()
{
    return instance().ok ? &instance().api : nullptr;
}

QString SherpaOnnxLibrary::unavailableReason()
{
    return instance().reason;
}

QString SherpaOnnxLibrary::searchFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("BREVICANTO_SHERPA_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef BREVICANTO_SHERPA_DIR
    return QStringLiteral(BREVICANTO_SHERPA_DIR);
#else
    return {};
#endif
}

sherpa::PaddedOfflineRecognizerConfig SherpaOnnxLibrary::parakeetConfig(const char *encoder, const char *decoder,
                                                                        const char *joiner, const char *tokens, int threads)
{
    sherpa::PaddedOfflineRecognizerConfig padded;
    sherpa::OfflineRecognizerConfig &c = padded.config;
    c.feat = {16000, 128};
    c.model.transducer = {encoder, decoder, joiner};
    c.model.tokens = tokens;
    c.model.numThreads = threads;
    c.model.provider = "cpu";
    c.model.modelType = "nemo_transducer";
    c.decodingMethod = "greedy_search";
    c.maxActivePaths = 4;
    c.lm.scale = 1.0f;
    c.hotwordsScore = 1.5f;
    return padded;
}
