/*
 * Lets a worker thread wait for a model that the application's thread downloads. The two
 * ensureDownloaded overloads differ only in their test for presence and the place named in the
 * message; fetchUnless does the rest. It returns at once when the test holds, otherwise queues a
 * call that starts the download, and the outcome comes back through a promise. An empty string
 * means success throughout.
 */
#include "speech/ModelFetch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "speech/DownloadMarker.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"

namespace ModelFetch {

bool isAt(DownloadableModel model, const QString &path)
{
    const QList<HubFile> files = ModelLocations::filesOf(model);
    // A single file only has to be a regular file; no completion marker is asked for.
    if (files.size() == 1)
        return QFileInfo(path).isFile();
    for (const HubFile &file : files) {
        if (!DownloadMarker::isComplete(path + QLatin1Char('/') + file.fileName))
            return false;
    }
    // An empty list skips the loop above, so it has to be refused here or it would pass as
    // complete.
    return !files.isEmpty();
}

namespace {

// Starts (or joins) the model's download on the GUI thread and waits for it
// unless `present` already holds; `where` names the missing files in the reason.
QString fetchUnless(DownloadableModel model, const std::function<bool()> &present, const QString &where,
                    const CancelCheck &cancelled)
{
    if (present())
        return {};
    const QString absent = QStringLiteral("The model is not downloaded (expected at %1)").arg(where);
    QCoreApplication *app = QCoreApplication::instance();
    // Waiting on the application's own thread would block the event loop that has to run the
    // queued call.
    if (!app || QThread::currentThread() == app->thread())
        return absent;

    // The outcome arrives on the GUI thread; the promise outlives this wait if it is cancelled.
    auto outcome = std::make_shared<std::promise<QString>>();
    std::future<QString> result = outcome->get_future();
    QMetaObject::invokeMethod(app, [model, outcome] {
        ModelDownloadManager &manager = ModelDownloadManager::shared();
        // The slot must disconnect itself but is built before connect returns the handle, hence
        // the shared storage. Connecting before download() catches a status sent from within that
        // call.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&manager, &ModelDownloadManager::statusChanged, &manager,
            [model, outcome, connection](DownloadableModel changed, const ModelDownloadStatus &status) {
                if (changed != model)
                    return;
                // Only these three end states settle the promise; any other keeps the connection.
                // A second set_value would throw, so the slot disconnects after the first.
                if (status.kind() == ModelDownloadStatus::Kind::downloaded)
                    outcome->set_value(QString());
                else if (status.kind() == ModelDownloadStatus::Kind::error)
                    outcome->set_value(status.errorDescription());
                else if (status.kind() == ModelDownloadStatus::Kind::notDownloaded)
                    outcome->set_value(QStringLiteral("The download was cancelled"));
                else
                    return;
                QObject::disconnect(*connection);
            });
        manager.download(model); // joins a download already under way
    }, Qt::QueuedConnection);

    using namespace std::chrono_literals;
    // Waits in steps, so a cancellation is noticed within about 100 ms.
    while (result.wait_for(100ms) != std::future_status::ready) {
        if (cancelled && cancelled())
            return QStringLiteral("Cancelled while the model was downloading");
    }
    const QString failure = result.get();
    if (!failure.isEmpty())
        return failure;
    // Looks again where the caller will load from, so a download that left nothing there still
    // gives a reason.
    return present() ? QString() : absent;
}

} // namespace

QString ensureDownloaded(DownloadableModel model, const QString &path, const CancelCheck &cancelled)
{
    return fetchUnless(model, [model, path] { return isAt(model, path); }, path, cancelled);
}

QString ensureDownloaded(DownloadableModel model, const CancelCheck &cancelled)
{
    return fetchUnless(model, [model] { return ModelLocations::isModelPresent(model); },
                       ModelLocations::modelCacheRoot(), cancelled);
}

} // namespace ModelFetch
