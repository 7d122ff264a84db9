#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "speech/DownloadableModel.h"

// One file published in a model-hub repository.
struct HubFile
{
    QString owner;
    QString name;
    QString fileName;
    QString revision = QStringLiteral("main");

    QString repository() const { return owner + QLatin1Char('/') + name; }
};

// Where each on-device model comes from and where it lives on disk. The
// services that load a model and the download manager both ask here, so a
// model is always fetched into the place it is loaded from.
namespace ModelLocations {

// The public model hub.
QUrl defaultHubEndpoint();
// The hub the models are fetched from: HF_ENDPOINT when it holds an http(s)
// address (the variable the hub's own clients read, for mirrors and private
// hubs), otherwise the public hub.
QUrl hubEndpoint();

// Folder of every fetched model: <XDG data>/app.brevicanto.Brevicanto/huggingface.
// Creates nothing.
QString modelCacheRoot();

// The files that make up a model, in download order.
QList<HubFile> filesOf(DownloadableModel model);

// The most bytes the model's files can add up to, with room for a newer
// upload of the same model. A hub listing more is not believed: nothing of
// it is written.
qint64 maxBytes(DownloadableModel model);

// <modelCacheRoot>/models/<owner>/<name>
QString repositoryFolder(const HubFile &file);
// <repositoryFolder>/<fileName>
QString localPath(const HubFile &file);

// Expected paths of the individual model files.
QString whisperModelPath();
// The Parakeet model is a folder: encoder, decoder and joiner networks
// (*.int8.onnx) and tokens.txt, the files of filesOf(parakeet).
QString parakeetModelFolder();
QString segmentationModelPath();
QString speakerEmbeddingModelPath();
QString languageModelPath();

// True when every file of the model was fetched completely (see DownloadMarker).
bool isModelPresent(DownloadableModel model);

} // namespace ModelLocations
