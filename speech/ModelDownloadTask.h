#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "speech/HubFileInfo.h"
#include "speech/ModelLocations.h"

class QNetworkAccessManager;
class QNetworkReply;
class HubFileDownload;

// Downloads every file of one model: first reads what the hub lists for each
// file (size, digest), then fetches the files one after another. Files that
// are already complete on disk with the listed size are not fetched again.
// Nothing is written when a file has no digest to check it by, when the sizes
// add up to more than `maxBytes`, or when the disk has no room for them.
class ModelDownloadTask : public QObject
{
    Q_OBJECT

public:
    ModelDownloadTask(QNetworkAccessManager *network, QUrl hubEndpoint, QList<HubFile> files, qint64 maxBytes,
                      QObject *parent = nullptr);
    ~ModelDownloadTask() override;

    void start();
    // Stops the current transfer (its partial file stays for a resume); no
    // signal follows.
    void cancel();

Q_SIGNALS:
    // Fraction of the model's bytes on disk, from 0 to 1.
    void progress(double fraction);
    void finished(bool ok, const QString &error);

private:
    void fetchListing(int index);
    // Why the listed files cannot be fetched; empty when they can.
    QString refusal() const;
    void downloadFile(int index);
    void finish(bool ok, const QString &error);

    QNetworkAccessManager *m_network;
    QUrl m_endpoint;
    QList<HubFile> m_files;
    qint64 m_maxBytes;
    QList<HubFileInfo> m_infos;
    QHash<QString, QByteArray> m_listings; // repository@revision -> listing
    QPointer<QNetworkReply> m_listingReply;
    HubFileDownload *m_current = nullptr;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0; // of the files finished so far
    bool m_cancelled = false;
    bool m_finished = false;
};
