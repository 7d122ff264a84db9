#include "speech/ModelDownloadTask.h"

#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "platform/FollowRedirects.h"
#include "platform/ReadAheadLimit.h"
#include "speech/DownloadMarker.h"
#include "speech/HubFileDownload.h"

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 kMostListingBytes = qint64(16) << 20;

QString listingKey(const HubFile &file)
{
    return file.repository() + QLatin1Char('@') + file.revision;
}

// Why the hub's list of a model's files could not be read, in words: a
// person reads it where the model's download or the live transcript failed,
// and neither the hub's repository names nor its addresses mean anything
// there (Qt's text for an HTTP error quotes the whole address).
QString listingFailure(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QStringLiteral("The model hub answered %1 %2 when asked for this model's files.")
            .arg(status)
            .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
            .replace(QStringLiteral("  "), QStringLiteral(" "));
    return QStringLiteral("Could not reach the model hub: %1").arg(reply.errorString());
}

QUrl joined(QUrl base, const QString &path)
{
    QString basePath = base.path();
    if (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    base.setPath(basePath + path);
    return base;
}

} // namespace

ModelDownloadTask::ModelDownloadTask(QNetworkAccessManager *network, QUrl hubEndpoint, QList<HubFile> files,
                                     qint64 maxBytes, QObject *parent)
    : QObject(parent), m_network(network), m_endpoint(std::move(hubEndpoint)), m_files(std::move(files)),
      m_maxBytes(maxBytes)
{
}

ModelDownloadTask::~ModelDownloadTask()
{
    cancel();
}

void ModelDownloadTask::start()
{
    fetchListing(0);
}

void ModelDownloadTask::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_listingReply) {
        m_listingReply->disconnect(this);
        m_listingReply->abort();
        m_listingReply->deleteLater();
    }
    if (m_current)
        m_current->cancel();
}

void ModelDownloadTask::fetchListing(int index)
{
    if (m_cancelled)
        return;
    if (index == m_files.size()) {
        for (const HubFileInfo &info : std::as_const(m_infos))
            m_totalBytes += info.size;
        if (const QString refused = refusal(); !refused.isEmpty()) {
            finish(false, refused);
            return;
        }
        Q_EMIT progress(0.0);
        downloadFile(0);
        return;
    }
    const HubFile &file = m_files.at(index);
    const auto cached = m_listings.constFind(listingKey(file));
    if (cached != m_listings.cend()) {
        const auto info = HubFileInfo::fromTreeListing(*cached, file.fileName);
        if (!info) {
            finish(false, QStringLiteral("The model hub does not list %1 among this model's files.").arg(file.fileName));
            return;
        }
        m_infos.append(*info);
        fetchListing(index + 1);
        return;
    }
    QNetworkRequest request(joined(m_endpoint, QStringLiteral("/api/models/%1/tree/%2").arg(file.repository(), file.revision)));
    request.setTransferTimeout(60'000);
    // The hub answers the listing through redirects (a moved repository, a
    // mirror); Qt follows them by default, and its body is asked for as it is.
    followRedirects(request, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_listingReply = m_network->get(request);
    // The listing of a model with thousands of files is a megabyte or two; an
    // address that sends more is not the hub, and is not read on.
    auto tooLarge = std::make_shared<bool>(false);
    ReadAheadLimit::holdTo(m_listingReply, kMostListingBytes, [tooLarge] { *tooLarge = true; });
    connect(m_listingReply, &QNetworkReply::finished, this, [this, index, file, tooLarge] {
        QNetworkReply *reply = m_listingReply;
        reply->deleteLater();
        m_listingReply = nullptr;
        if (*tooLarge) {
            finish(false, QStringLiteral("The model hub sent more than %1 MB when asked for this model's files. "
                                         "Nothing was downloaded.")
                              .arg(kMostListingBytes >> 20));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            finish(false, listingFailure(*reply));
            return;
        }
        m_listings.insert(listingKey(file), reply->readAll());
        fetchListing(index);
    });
}

QString ModelDownloadTask::refusal() const
{
    const QLocale locale;
    for (int i = 0; i < m_files.size(); ++i) {
        if (!m_infos.at(i).hasDigest())
            return QStringLiteral("The model hub lists no checksum for %1, so the download could not be checked. "
                                  "Nothing was downloaded.")
                .arg(m_files.at(i).fileName);
    }
    if (m_totalBytes > m_maxBytes)
        return QStringLiteral("The model hub lists %1 for this model, more than it can be (at most %2). "
                              "Nothing was downloaded.")
            .arg(locale.formattedDataSize(m_totalBytes), locale.formattedDataSize(m_maxBytes));

    // Bytes still to come: a complete file stays, a partial one is resumed.
    qint64 needed = 0;
    for (int i = 0; i < m_files.size(); ++i) {
        const QString destination = ModelLocations::localPath(m_files.at(i));
        if (DownloadMarker::isComplete(destination) && QFileInfo(destination).size() == m_infos.at(i).size)
            continue;
        const qint64 partial = QFileInfo(DownloadMarker::partialPath(destination)).size();
        needed += std::max<qint64>(0, m_infos.at(i).size - partial);
    }
    // The nearest folder that exists holds the space the model will use.
    QString folder = ModelLocations::repositoryFolder(m_files.constFirst());
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    const QStorageInfo storage(folder);
    constexpr qint64 kSpare = 64 * 1024 * 1024; // left for the library and the recordings
    if (storage.isValid() && storage.bytesAvailable() >= 0 && needed > 0 && storage.bytesAvailable() < needed + kSpare)
        return QStringLiteral("Not enough free disk space: the model needs %1, and %2 is free on the disk of %3.")
            .arg(locale.formattedDataSize(needed + kSpare), locale.formattedDataSize(storage.bytesAvailable()),
                 ModelLocations::modelCacheRoot());
    return {};
}

void ModelDownloadTask::downloadFile(int index)
{
    if (m_cancelled)
        return;
    if (index == m_files.size()) {
        finish(true, QString());
        return;
    }
    const HubFile &file = m_files.at(index);
    const HubFileInfo &info = m_infos.at(index);
    const QString destination = ModelLocations::localPath(file);
    if (DownloadMarker::isComplete(destination) && QFileInfo(destination).size() == info.size) {
        m_doneBytes += info.size;
        Q_EMIT progress(m_totalBytes > 0 ? double(m_doneBytes) / double(m_totalBytes) : 1.0);
        downloadFile(index + 1);
        return;
    }
    const QUrl url = joined(m_endpoint, QStringLiteral("/%1/resolve/%2/%3").arg(file.repository(), file.revision, file.fileName));
    m_current = new HubFileDownload(m_network, url, destination, info, this);
    connect(m_current, &HubFileDownload::progress, this, [this](qint64 done, qint64) {
        if (m_totalBytes > 0)
            Q_EMIT progress(double(m_doneBytes + done) / double(m_totalBytes));
    });
    connect(m_current, &HubFileDownload::finished, this, [this, index, info](bool ok, const QString &error) {
        m_current->deleteLater();
        m_current = nullptr;
        if (!ok) {
            finish(false, error);
            return;
        }
        m_doneBytes += info.size;
        downloadFile(index + 1);
    });
    m_current->start();
}

void ModelDownloadTask::finish(bool ok, const QString &error)
{
    if (m_finished || m_cancelled)
        return;
    m_finished = true;
    Q_EMIT finished(ok, error);
}
