#pragma once

#include <QFile>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <atomic>

#include "speech/HubFileInfo.h"

class QNetworkAccessManager;
class QNetworkReply;

// Fetches one file to `destination`: writes to "<destination>.part", resumes a
// partial file with a range request, checks the size and the digest the hub
// lists (SHA-256, or the git blob id of a small file), moves the file into
// place and writes its completion marker.
// Lives on the thread of the network manager (the GUI thread); writing the
// received chunks and hashing run in order on a file thread of its own, so a
// slow disk never holds the GUI thread.
class HubFileDownload : public QObject
{
    Q_OBJECT

public:
    // What the downloaded bytes hash to, in lower-case hex.
    struct Digests {
        QByteArray sha256Hex;
        QByteArray gitBlobHex;
    };

    HubFileDownload(QNetworkAccessManager *network, QUrl url, QString destination, HubFileInfo expected,
                    QObject *parent = nullptr);
    ~HubFileDownload() override;

    void start();
    // Stops the transfer and keeps the partial file for a later resume. No
    // signal follows.
    void cancel();

Q_SIGNALS:
    // Bytes of the file on disk so far (a resumed part included) and the file's size.
    void progress(qint64 done, qint64 total);
    void finished(bool ok, const QString &error);

private:
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void verifyAndInstall();
    void install(const Digests &digests);
    void fail(const QString &error, bool keepPartial);
    void dropTransfer();
    // Queues file work behind the chunks already queued.
    template <typename Work>
    void onFileThread(Work work);

    QNetworkAccessManager *m_network;
    QUrl m_url;
    QString m_destination;
    HubFileInfo m_expected;
    QFile m_part; // opened here before the transfer; then used on the file thread only
    QThreadPool m_fileThread;
    std::atomic_bool m_writeFailed{false};
    QPointer<QNetworkReply> m_reply;
    QFutureWatcher<Digests> m_hashing;
    qint64 m_resumeFrom = 0;
    qint64 m_received = 0; // bytes of the part so far, queued writes included
    bool m_cancelled = false;
    bool m_failed = false;
};
