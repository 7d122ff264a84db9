#pragma once

#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>

#include "speech/DownloadableModel.h"
#include "speech/ModelDownloadStatus.h"

class QNetworkAccessManager;
class ModelDownloadTask;

// Finds, downloads, cancels and removes the on-device models and publishes a
// status per model for the screens. Lives on the GUI thread; the transfers
// are asynchronous and the hashing runs on a worker thread.
class ModelDownloadManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap statuses READ statusesByIdentifier NOTIFY statusesChanged)

public:
    explicit ModelDownloadManager(QObject *parent = nullptr);
    ~ModelDownloadManager() override;

    // The application's single instance, created on first use.
    static ModelDownloadManager &shared();
    // The folder the models are fetched into (see ModelLocations).
    static QString modelCacheRoot();

    ModelDownloadStatus status(DownloadableModel model) const;
    QHash<DownloadableModel, ModelDownloadStatus> statuses() const { return m_statuses; }
    QVariantMap statusesByIdentifier() const;
    // The screens' retry and re-download actions write `notDownloaded` here.
    void setStatus(DownloadableModel model, const ModelDownloadStatus &status);
    bool isDownloadRegistered(DownloadableModel model) const { return m_tasks.contains(model); }

    void refreshAll();
    void download(DownloadableModel model);
    void cancel(DownloadableModel model);
    // Fetches the diarization models when speaker identification is on and they are missing.
    void ensureDiarizationModel();
    // Removes the model's fetched files (and partial downloads); neither
    // cancels a download nor changes the status.
    void deleteModel(DownloadableModel model);

    // The model hub's address (ModelLocations::hubEndpoint at construction);
    // tests point it at a local server.
    void setHubEndpoint(const QUrl &endpoint) { m_hubEndpoint = endpoint; }
    QUrl hubEndpoint() const { return m_hubEndpoint; }
    // Where ensureDiarizationModel reads the speaker-identification setting.
    void setDiarizationEnabledCheck(std::function<bool()> check) { m_diarizationEnabled = std::move(check); }

Q_SIGNALS:
    void statusChanged(DownloadableModel model, const ModelDownloadStatus &status);
    void statusesChanged();

private:
    void onTaskFinished(DownloadableModel model, ModelDownloadTask *task, bool ok, const QString &error);

    QNetworkAccessManager *m_network;
    QUrl m_hubEndpoint;
    QHash<DownloadableModel, ModelDownloadStatus> m_statuses;
    QHash<DownloadableModel, ModelDownloadTask *> m_tasks;
    std::function<bool()> m_diarizationEnabled;
};
