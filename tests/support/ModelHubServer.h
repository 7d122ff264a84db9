#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

// A model hub on 127.0.0.1 for download tests: serves the file listing
// ("/api/models/<repo>/tree/<rev>") and the files ("/<repo>/resolve/<rev>/<file>")
// with range requests, and can misbehave per file.
class ModelHubServer
{
public:
    struct File
    {
        // How the listing describes the file, as the hub does: a large file
        // through LFS with its SHA-256, a small one as a git blob with its id.
        enum class Listing { lfs, gitBlob, noDigest };

        QByteArray content;
        Listing listing = Listing::lfs;
        QByteArray listedDigest;  // overrides the real digest (SHA-256 or blob id) in the listing when set
        qint64 listedSize = -1;   // overrides the real size in the listing when set
        int failStatus = 0;       // answer the file request with this HTTP status
        qint64 truncateAfter = -1; // announce the full length, close after this many bytes
        int throttleMs = 0;       // pause between 16 KiB chunks
    };

    struct Request
    {
        QString path;
        QByteArray range;
        QByteArray acceptEncoding;
    };

    ModelHubServer();
    ~ModelHubServer();

    void addFile(const QString &repository, const QString &fileName, const File &file);
    // Replaces the behaviour of a file already added (its content stays unless given).
    void updateFile(const QString &repository, const QString &fileName, const File &file);
    QUrl url() const;
    QList<Request> requests() const;
    int fileRequestCount(const QString &fileName) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
