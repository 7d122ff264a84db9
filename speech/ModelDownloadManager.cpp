#include "speech/ModelDownloadManager.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include "model/AppSettings.h"
#include "platform/Log.h"
#include "speech/DownloadMarker.h"
#include "speech/ModelDownloadTask.h"
#include "speech/ModelLocations.h"

BREVICANTO_LOG_CATEGORY(lcModelDownloadManager, "ModelDownloadManager")

ModelDownloadManager::ModelDownloadManager(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)),
      m_hubEndpoint(ModelLocations::hubEndpoint()), m_diarizationEnabled([] { return AppSettings::shared().diarizationEnabled(); })
{
    qRegisterMetaType<DownloadableModel>();
    qRegisterMetaType<ModelDownloadStatus>();
    for (DownloadableModel model : DownloadableModels::all)
        m_statuses.insert(model, ModelDownloadStatus::checking());
}

ModelDownloadManager::~ModelDownloadManager()
{
    for (ModelDownloadTask *task : std::as_const(m_tasks))
        task->cancel();
}

ModelDownloadManager &ModelDownloadManager::shared()
{
    static ModelDownloadManager *instance = new ModelDownloadManager(); // kept until the process ends
    return *instance;
}

QString ModelDownloadManager::modelCacheRoot()
{
    return ModelLocations::modelCacheRoot();
}

ModelDownloadStatus ModelDownloadManager::status(DownloadableModel model) const
{
    return m_statuses.value(model);
}

QVariantMap ModelDownloadManager::statusesByIdentifier() const
{
    QVariantMap map;
    for (auto it = m_statuses.cbegin(); it != m_statuses.cend(); ++it)
        map.insert(DownloadableModels::identifier(it.key()), QVariant::fromValue(it.value()));
    return map;
}

void ModelDownloadManager::setStatus(DownloadableModel model, const ModelDownloadStatus &status)
{
    if (m_statuses.value(model) == status && m_statuses.contains(model))
        return;
    m_statuses.insert(model, status);
    Q_EMIT statusChanged(model, status);
    Q_EMIT statusesChanged();
}

void ModelDownloadManager::refreshAll()
{
    for (DownloadableModel model : DownloadableModels::all) {
        QTimer::singleShot(0, this, [this, model] {
            setStatus(model, ModelLocations::isModelPresent(model) ? ModelDownloadStatus::downloaded()
                                                                   : ModelDownloadStatus::notDownloaded());
        });
    }
}

void ModelDownloadManager::download(DownloadableModel model)
{
    if (m_tasks.contains(model))
        return;
    setStatus(model, ModelDownloadStatus::downloading(0.0));
    auto *task = new ModelDownloadTask(m_network, m_hubEndpoint, ModelLocations::filesOf(model),
                                       ModelLocations::maxBytes(model), this);
    m_tasks.insert(model, task);
    connect(task, &ModelDownloadTask::progress, this, [this, model, task](double fraction) {
        // Reports of a task that is no longer the registered one change nothing.
        if (m_tasks.value(model) == task)
            setStatus(model, ModelDownloadStatus::downloading(fraction));
    });
    connect(task, &ModelDownloadTask::finished, this, [this, model, task](bool ok, const QString &error) {
        onTaskFinished(model, task, ok, error);
    });
    // Started from the event loop, so a caller sees `downloading` before any outcome.
    QTimer::singleShot(0, task, &ModelDownloadTask::start);
}

void ModelDownloadManager::onTaskFinished(DownloadableModel model, ModelDownloadTask *task, bool ok,
                                          const QString &error)
{
    task->deleteLater();
    if (m_tasks.value(model) != task)
        return; // cancelled, and perhaps replaced by a newer download: leave that one alone
    m_tasks.remove(model);
    if (ok) {
        setStatus(model, ModelDownloadStatus::downloaded());
        return;
    }
    qCCritical(lcModelDownloadManager, "Download failed for %s: %s", qUtf8Printable(DownloadableModels::displayName(model)),
               qUtf8Printable(error));
    setStatus(model, ModelDownloadStatus::error(error));
}

void ModelDownloadManager::cancel(DownloadableModel model)
{
    if (ModelDownloadTask *task = m_tasks.take(model)) {
        task->cancel();
        task->deleteLater();
    }
    setStatus(model, ModelDownloadStatus::notDownloaded());
}

void ModelDownloadManager::ensureDiarizationModel()
{
    if (!m_diarizationEnabled())
        return;
    if (m_tasks.contains(DownloadableModel::diarization))
        return;
    if (!ModelLocations::isModelPresent(DownloadableModel::diarization))
        download(DownloadableModel::diarization);
    else
        setStatus(DownloadableModel::diarization, ModelDownloadStatus::downloaded());
}

void ModelDownloadManager::deleteModel(DownloadableModel model)
{
    QString error;
    bool ok = true;
    for (const HubFile &file : ModelLocations::filesOf(model)) {
        ok = DownloadMarker::removeAll(ModelLocations::localPath(file), &error) && ok;
        // Only folders left empty go; anything else in them is not ours.
        QDir().rmdir(ModelLocations::repositoryFolder(file));
        QDir().rmdir(QFileInfo(ModelLocations::repositoryFolder(file)).absolutePath());
    }
    if (!ok) {
        qCCritical(lcModelDownloadManager, "Could not purge cache for %s: %s",
                   qUtf8Printable(DownloadableModels::displayName(model)), qUtf8Printable(error));
    }
}
