/*
 * Holds the table of models: the hub files each consists of, the bytes they may add up to and
 * their places under the cache root. The file helpers at the top feed both filesOf and the path
 * functions, so changing a repository or file name there moves the download target and the load
 * path together. Nothing is cached; paths are worked out anew on each call.
 */
#include "speech/ModelLocations.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/AppIdentity.h"
#include "speech/DownloadMarker.h"

namespace ModelLocations {

namespace {

HubFile whisperFile()
{
    // The revision is left out of the braces and so keeps the struct's default, main.
    return {QStringLiteral("ggerganov"), QStringLiteral("whisper.cpp"), QStringLiteral("ggml-large-v3-turbo-q5_0.bin")};
}

// parakeet-tdt-0.6b-v3 (CC-BY-4.0) as an int8 ONNX transducer: encoder, decoder,
// joiner and the token list, all in one repository.
QList<HubFile> parakeetFiles()
{
    QList<HubFile> files;
    // All four must stay in one repository: parakeetModelFolder takes the folder of the first
    // entry for the whole model.
    for (const char *fileName : {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"})
        files.append({QStringLiteral("csukuangfj"), QStringLiteral("sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8"),
                      QString::fromLatin1(fileName)});
    return files;
}

HubFile segmentationFile()
{
    return {QStringLiteral("csukuangfj"), QStringLiteral("sherpa-onnx-pyannote-segmentation-3-0"),
            QStringLiteral("model.onnx")};
}

HubFile embeddingFile()
{
    return {QStringLiteral("csukuangfj"), QStringLiteral("speaker-embedding-models"),
            QStringLiteral("3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx")};
}

// Phi-3.5-mini-instruct (3.8 B parameters, MIT licence), 4-bit K-quantised.
HubFile languageModelFile()
{
    return {QStringLiteral("QuantFactory"), QStringLiteral("Phi-3.5-mini-instruct-GGUF"),
            QStringLiteral("Phi-3.5-mini-instruct.Q4_K_M.gguf")};
}

} // namespace

QUrl defaultHubEndpoint()
{
    return QUrl(QStringLiteral("https://huggingface.co"));
}

QUrl hubEndpoint()
{
    // Unset and blank both end as an empty string, which makes an invalid QUrl and so selects the
    // default.
    const QString configured = qEnvironmentVariable("HF_ENDPOINT").trimmed();
    const QUrl url(configured, QUrl::StrictMode);
    // A bare host name without a scheme parses as a path with no host and is refused, as is
    // another scheme such as ftp.
    const bool usable = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    return usable ? url : defaultHubEndpoint();
}

QString modelCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
        + QLatin1String(AppIdentity::kIdentifier) + QStringLiteral("/huggingface");
}

QList<HubFile> filesOf(DownloadableModel model)
{
    switch (model) {
    case DownloadableModel::whisper:
        return {whisperFile()};
    case DownloadableModel::parakeet:
        return parakeetFiles();
    case DownloadableModel::diarization:
        // The two files come from different repositories, so this model has no single folder.
        return {segmentationFile(), embeddingFile()};
    case DownloadableModel::languageModel:
        return {languageModelFile()};
    }
    // Reached only by a value outside the enumerators above; isModelPresent then answers false.
    return {};
}

qint64 maxBytes(DownloadableModel model)
{
    constexpr qint64 kMiB = 1024 * 1024;
    switch (model) {
    case DownloadableModel::whisper:
        // 1536 * 1,048,576 = 1,610,612,736 bytes, about 2.8 times the size noted here.
        return 1536 * kMiB; // 574 MB
    case DownloadableModel::parakeet:
        return 1536 * kMiB; // 670 MB in four files
    case DownloadableModel::diarization:
        return 256 * kMiB; // 34 MB in two files
    case DownloadableModel::languageModel:
        // The 64-bit kMiB matters here: 4,294,967,296 does not fit a 32-bit int.
        return 4096 * kMiB; // 2.4 GB
    }
    return 0;
}

QString repositoryFolder(const HubFile &file)
{
    // The owner is part of the path, so repositories of the same name from two owners stay apart.
    return modelCacheRoot() + QStringLiteral("/models/") + file.owner + QLatin1Char('/') + file.name;
}

QString localPath(const HubFile &file)
{
    // The revision is not part of the path: two revisions of a file would share one place.
    return repositoryFolder(file) + QLatin1Char('/') + file.fileName;
}

QString whisperModelPath() { return localPath(whisperFile()); }
QString parakeetModelFolder() { return repositoryFolder(parakeetFiles().constFirst()); }
QString segmentationModelPath() { return localPath(segmentationFile()); }
QString speakerEmbeddingModelPath() { return localPath(embeddingFile()); }
QString languageModelPath() { return localPath(languageModelFile()); }

bool isModelPresent(DownloadableModel model)
{
    const QList<HubFile> files = filesOf(model);
    for (const HubFile &file : files) {
        if (!DownloadMarker::isComplete(localPath(file)))
            return false;
    }
    return !files.isEmpty();
}

} // namespace ModelLocations
