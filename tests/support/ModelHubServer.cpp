/*
 * Plays a model hub over HTTP on the loopback address, from files held in memory. One route lists
 * a repository as JSON, another streams a file, and a hook ahead of both records each request. The
 * fields of a stored File decide what the listing claims and whether a download is refused, slowed
 * or cut off. The server runs on threads of its own while the test adds files and reads the
 * record, so both sides go through one mutex.
 */
#include "ModelHubServer.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <chrono>
#include <mutex>
#include <thread>

// The mutex guards repositories and requests. The port needs no lock: it is set in the constructor
// before the server thread starts and doesn't change afterwards.
struct ModelHubServer::Impl
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    // QMap keeps its keys sorted, so a listing comes out in file name order, whatever order the
    // files were added in.
    QMap<QString, QMap<QString, File>> repositories; // repository -> file name -> file
    QList<Request> requests;

    // Returns a copy, so a download can go on without the lock while the test changes the entry.
    // It takes the mutex itself, which is not recursive: don't call it with the lock held.
    std::optional<File> find(const QString &repository, const QString &fileName)
    {
        std::lock_guard lock(mutex);
        const auto repo = repositories.constFind(repository);
        if (repo == repositories.cend() || !repo->contains(fileName))
            return std::nullopt;
        return repo->value(fileName);
    }
};

ModelHubServer::ModelHubServer() : d(std::make_unique<Impl>())
{
    // Runs before a route is chosen, so requests that end in a 404 are recorded too. Unhandled
    // lets the normal routing continue; a header that was not sent is recorded as empty.
    d->server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
        std::lock_guard lock(d->mutex);
        d->requests.append({QString::fromStdString(request.path), QByteArray::fromStdString(request.get_header_value("Range")),
                               QByteArray::fromStdString(request.get_header_value("Accept-Encoding"))});
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // /api/models/a/b/tree/main lists repository "a/b". The last part, the revision, has to be
    // there but is not looked at.
    d->server.Get(R"(/api/models/([^/]+)/([^/]+)/tree/([^/]+))", [this](const httplib::Request &request,
                                                                         httplib::Response &response) {
        const QString repository = QString::fromStdString(request.matches[1]) + QLatin1Char('/')
            + QString::fromStdString(request.matches[2]);
        std::lock_guard lock(d->mutex);
        const auto repo = d->repositories.constFind(repository);
        if (repo == d->repositories.cend()) {
            response.status = 404;
            response.set_content(R"({"error":"Repository not found"})", "application/json");
            return;
        }
        QJsonArray entries;
        for (auto it = repo->cbegin(); it != repo->cend(); ++it) {
            // A negative listedSize stands for the real size, while 0 is listed as 0. It changes
            // only the listing; a download still goes by the content.
            const qint64 size = it->listedSize >= 0 ? it->listedSize : qint64(it->content.size());
            QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                              {QStringLiteral("path"), it.key()},
                              {QStringLiteral("size"), size}};
            using Listing = ModelHubServer::File::Listing;
            // A listedDigest is passed on as it is, so a test can announce a digest that the
            // content doesn't have. A listing kind that matches neither branch gives an entry
            // without an oid.
            if (it->listing == Listing::lfs) {
                const QByteArray sha = it->listedDigest.isEmpty()
                    ? QCryptographicHash::hash(it->content, QCryptographicHash::Sha256).toHex()
                    : it->listedDigest;
                // The entry's own oid names the LFS pointer, not the content.
                entry.insert(QStringLiteral("oid"), QString::fromLatin1(QByteArray(40, 'e')));
                entry.insert(QStringLiteral("lfs"), QJsonObject{{QStringLiteral("oid"), QString::fromLatin1(sha)},
                                                                {QStringLiteral("size"), size},
                                                                {QStringLiteral("pointerSize"), 134}});
            } else if (it->listing == Listing::gitBlob) {
                QCryptographicHash blob(QCryptographicHash::Sha1);
                // Git hashes a header before the content: for 5 bytes that is "blob 5" and a NUL.
                // The size is the content's own, not listedSize, or the digest would not match the
                // file.
                blob.addData(QByteArray("blob " + QByteArray::number(it->content.size()) + '\0'));
                blob.addData(it->content);
                entry.insert(QStringLiteral("oid"), QString::fromLatin1(it->listedDigest.isEmpty() ? blob.result().toHex()
                                                                                                   : it->listedDigest));
            }
            entries.append(entry);
        }
        response.set_content(QJsonDocument(entries).toJson().toStdString(), "application/json");
    });

    // The file name is the fourth group and can't contain a slash, so files in subfolders are not
    // served. The revision is ignored here as well.
    d->server.Get(R"(/([^/]+)/([^/]+)/resolve/([^/]+)/([^/]+))", [this](const httplib::Request &request,
                                                                        httplib::Response &response) {
        const QString repository = QString::fromStdString(request.matches[1]) + QLatin1Char('/')
            + QString::fromStdString(request.matches[2]);
        const auto file = d->find(repository, QString::fromStdString(request.matches[4]));
        if (!file) {
            response.status = 404;
            return;
        }
        // Any status but 0 refuses the download, whatever content is stored.
        if (file->failStatus) {
            response.status = file->failStatus;
            response.set_content("refused", "text/plain");
            return;
        }
        // Copied out because the provider below runs after this handler has returned, when file is
        // gone.
        const QByteArray content = file->content;
        const qint64 cut = file->truncateAfter;
        const int throttle = file->throttleMs;
        // The full size is announced even if the body will be cut, so the client can tell that
        // bytes are missing. The offset counts from the start of the file, also for a Range
        // request, so resuming at or past the cut fails at once.
        response.set_content_provider(
            size_t(content.size()), "application/octet-stream",
            [content, cut, throttle](size_t offset, size_t length, httplib::DataSink &sink) {
                if (cut >= 0 && qint64(offset) >= cut)
                    return false; // drop the connection mid-body
                // Small chunks let the cut and the delay take effect mid-file. With a cut at
                // 20000, the chunks are 16384 and 3616 bytes, and the next call, at offset 20000,
                // drops the connection.
                size_t chunk = std::min<size_t>(length, 16 * 1024);
                if (cut >= 0)
                    chunk = std::min<size_t>(chunk, size_t(cut - qint64(offset)));
                // The delay applies to each chunk: 160 KiB goes out in 10 chunks, so 50 ms makes
                // it take at least half a second.
                if (throttle > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(throttle));
                return sink.write(content.constData() + offset, chunk);
            });
    });

    // Binding here rather than in the thread means url() has the real port as soon as the
    // constructor returns. The routes are already in place when listening starts.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
}

// The wait for the server to start gives up after 500 rounds of 2 ms, about a second. Joining
// before Impl goes matters, because the handlers use its mutex and maps.
ModelHubServer::~ModelHubServer()
{
    // stop() before the accept loop has started would leave it running.
    for (int i = 0; i < 500 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    d->server.stop();
    d->thread.join();
}

// Creates the repository if needed and replaces a file of the same name whole. Downloads already
// under way keep the copy they started with.
void ModelHubServer::addFile(const QString &repository, const QString &fileName, const File &file)
{
    std::lock_guard lock(d->mutex);
    d->repositories[repository][fileName] = file;
}

// Empty content means "keep the stored bytes", so use addFile to make a file empty. The other
// fields are all taken from file, including those left at their defaults.
void ModelHubServer::updateFile(const QString &repository, const QString &fileName, const File &file)
{
    std::lock_guard lock(d->mutex);
    File &stored = d->repositories[repository][fileName];
    // Has to be picked before the assignment below overwrites the stored content.
    const QByteArray content = file.content.isEmpty() ? stored.content : file.content;
    stored = file;
    stored.content = content;
}

QUrl ModelHubServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->port));
}

// A copy, so the caller can go through it while more requests arrive.
QList<ModelHubServer::Request> ModelHubServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

// Takes no lock of its own, since requests() does. Refused, partial and not-found downloads count
// as well. The slash before the name keeps "big-model.bin" from counting as "model.bin".
int ModelHubServer::fileRequestCount(const QString &fileName) const
{
    int count = 0;
    for (const Request &request : requests()) {
        if (request.path.contains(QStringLiteral("/resolve/")) && request.path.endsWith(QLatin1Char('/') + fileName))
            ++count;
    }
    return count;
}
