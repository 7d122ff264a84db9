#include "speech/HubFileDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

#include "speech/DownloadMarker.h"

namespace {

constexpr int kTransferTimeoutMs = 60'000;

// Both digests the hub may list, in one read of the file; empty when it cannot be read.
HubFileDownload::Digests digestsOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QCryptographicHash gitBlob(QCryptographicHash::Sha1);
    gitBlob.addData(QByteArray("blob " + QByteArray::number(file.size()) + '\0'));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            return {};
        if (read == 0)
            break;
        const QByteArrayView chunk(buffer.constData(), read);
        sha256.addData(chunk);
        gitBlob.addData(chunk);
    }
    return {sha256.result().toHex(), gitBlob.result().toHex()};
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

HubFileDownload::HubFileDownload(QNetworkAccessManager *network, QUrl url, QString destination,
                                 HubFileInfo expected, QObject *parent)
    : QObject(parent), m_network(network), m_url(std::move(url)), m_destination(std::move(destination)),
      m_expected(std::move(expected)), m_part(DownloadMarker::partialPath(m_destination))
{
    // One thread, so writes land in the order the chunks came.
    m_fileThread.setMaxThreadCount(1);
    connect(&m_hashing, &QFutureWatcher<Digests>::finished, this, [this] {
        if (!m_cancelled)
            install(m_hashing.result());
    });
}

HubFileDownload::~HubFileDownload()
{
    cancel();
    m_fileThread.waitForDone();
    m_hashing.waitForFinished();
}

template <typename Work>
void HubFileDownload::onFileThread(Work work)
{
    m_fileThread.start(std::move(work));
}

void HubFileDownload::start()
{
    if (!QDir().mkpath(QFileInfo(m_destination).absolutePath())) {
        fail(QStringLiteral("Could not create the folder for %1.").arg(fileNameOf(m_destination)), false);
        return;
    }
    if (!m_part.open(QIODevice::ReadWrite)) {
        fail(QStringLiteral("Could not write %1: %2").arg(m_part.fileName(), m_part.errorString()), false);
        return;
    }
    m_resumeFrom = m_part.size();
    if (m_resumeFrom > m_expected.size) {
        m_part.resize(0);
        m_resumeFrom = 0;
    }
    if (m_resumeFrom == m_expected.size) {
        // An earlier run fetched every byte but stopped before installing.
        m_part.close();
        Q_EMIT progress(m_resumeFrom, m_expected.size);
        verifyAndInstall();
        return;
    }
    m_part.seek(m_resumeFrom);
    m_received = m_resumeFrom;

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The body is stored as it comes; a compressed transfer would break ranges.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_resumeFrom > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeFrom) + '-');
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HubFileDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HubFileDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HubFileDownload::onReplyFinished);
    Q_EMIT progress(m_resumeFrom, m_expected.size);
}

void HubFileDownload::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    dropTransfer();
}

void HubFileDownload::dropTransfer()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // Behind the writes still queued; the destructor waits for it.
    onFileThread([this] {
        if (m_part.isOpen())
            m_part.close();
    });
}

void HubFileDownload::onMetaData()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200 && m_resumeFrom > 0) {
        // The server sent the whole file instead of the range: start over.
        onFileThread([this] {
            m_part.resize(0);
            m_part.seek(0);
        });
        m_resumeFrom = 0;
        m_received = 0;
    } else if (status == 206) {
        static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-"));
        const auto match = range.match(QString::fromLatin1(m_reply->rawHeader("Content-Range")));
        if (!match.hasMatch() || match.captured(1).toLongLong() != m_resumeFrom) {
            onFileThread([this] { m_part.resize(0); });
            fail(QStringLiteral("The server answered the resumed download of %1 with the wrong range.")
                     .arg(fileNameOf(m_destination)),
                 false);
        }
    }
}

void HubFileDownload::onReadyRead()
{
    if (m_failed || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 && status != 206) {
        // An error page; onReplyFinished reports it by its status. Its body
        // is not kept, and one that goes on without end is not waited for.
        m_reply->readAll();
        if (status >= 400)
            QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    if (m_received + chunk.size() > m_expected.size) {
        fail(QStringLiteral("The server sent more data for %1 than the model hub lists.").arg(fileNameOf(m_destination)),
             false);
        return;
    }
    m_received += chunk.size();
    onFileThread([this, chunk] {
        if (m_writeFailed || m_part.write(chunk) == chunk.size())
            return;
        m_writeFailed = true;
        const QString error = QStringLiteral("Could not write %1: %2").arg(m_part.fileName(), m_part.errorString());
        // The destructor waits for this thread: the object is alive here.
        QMetaObject::invokeMethod(this, [this, error] { fail(error, true); }, Qt::QueuedConnection);
    });
    Q_EMIT progress(m_received, m_expected.size);
}

void HubFileDownload::onReplyFinished()
{
    if (m_failed || m_cancelled)
        return;
    onReadyRead();
    if (m_failed)
        return;
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 written = m_received;
    onFileThread([this] { m_part.close(); });

    if (status >= 400) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // A range the server refuses means the part is useless; start afresh next time.
        const bool keep = status != 416;
        fail(QStringLiteral("The download of %1 failed: the server answered %2 %3.")
                 .arg(fileNameOf(m_destination))
                 .arg(status)
                 .arg(reason)
                 .trimmed(),
             keep);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("The download of %1 was interrupted after %2 of %3 bytes: %4")
                 .arg(fileNameOf(m_destination))
                 .arg(written)
                 .arg(m_expected.size)
                 .arg(reply->errorString()),
             true);
        return;
    }
    if (written != m_expected.size) {
        fail(QStringLiteral("The download of %1 was interrupted after %2 of %3 bytes.")
                 .arg(fileNameOf(m_destination))
                 .arg(written)
                 .arg(m_expected.size),
             true);
        return;
    }
    verifyAndInstall();
}

void HubFileDownload::verifyAndInstall()
{
    const QString path = m_part.fileName();
    // On the file thread: after every queued write and the close.
    m_hashing.setFuture(QtConcurrent::run(&m_fileThread, [this, path] {
        return m_writeFailed ? Digests() : digestsOfFile(path);
    }));
}

void HubFileDownload::install(const Digests &digests)
{
    const QString name = fileNameOf(m_destination);
    if (digests.sha256Hex.isEmpty()) {
        fail(QStringLiteral("Could not read the downloaded file %1.").arg(name), false);
        return;
    }
    // A file whose digest the hub does not list is never installed.
    const bool matches = !m_expected.sha256Hex.isEmpty() ? digests.sha256Hex == m_expected.sha256Hex
                         : !m_expected.gitBlobHex.isEmpty() ? digests.gitBlobHex == m_expected.gitBlobHex
                                                            : false;
    if (!matches) {
        QFile::remove(m_part.fileName());
        fail(QStringLiteral("The downloaded file %1 is damaged: its checksum does not match the model hub's.").arg(name),
             false);
        return;
    }
    // Marker first out, file in place by an atomic rename, marker last in.
    QFile::remove(DownloadMarker::markerPath(m_destination));
    const QByteArray from = QFile::encodeName(m_part.fileName());
    const QByteArray to = QFile::encodeName(m_destination);
    if (std::rename(from.constData(), to.constData()) != 0) {
        fail(QStringLiteral("Could not move %1 into place.").arg(name), true);
        return;
    }
    if (!DownloadMarker::writeMarker(m_destination, m_expected.size, digests.sha256Hex)) {
        fail(QStringLiteral("Could not record the completed download of %1.").arg(name), false);
        return;
    }
    Q_EMIT finished(true, QString());
}

void HubFileDownload::fail(const QString &error, bool keepPartial)
{
    if (m_failed)
        return;
    m_failed = true;
    dropTransfer();
    if (!keepPartial)
        onFileThread([path = m_part.fileName()] { QFile::remove(path); });
    Q_EMIT finished(false, error);
}
