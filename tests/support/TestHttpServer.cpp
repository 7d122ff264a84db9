/*
 * Runs an httplib server on a loopback port and answers each request from what the test has set
 * for its method and path. The constructor binds the port and starts the listening thread; from
 * then on httplib's threads run Impl::handle while the test's thread changes the script and reads
 * the recorded requests. One mutex guards the data both sides touch, and two atomics carry the
 * stop signal and the count of streamed bytes. A request is recorded before its answer is chosen,
 * so the test can see it while the response is still being delayed. The destructor raises the stop
 * signal, stops the server and joins the thread.
 */
#include "TestHttpServer.h"

#include <httplib.h>

#include <QHash>
#include <QMutex>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <thread>

struct TestHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<qint64> chunkedBytes{0};

    // Guards requests, script and answers.
    mutable QMutex mutex;
    QList<Request> requests;
    QHash<QByteArray, QList<Response>> script; // key: "METHOD path"
    QHash<QByteArray, std::function<Response(const Request &)>> answers; // the same keys

    // Runs on a server thread, possibly several at once. It copies the request, picks a response
    // under the lock, waits out the delay, then hands httplib either a whole body or a provider
    // that streams the chunks.
    void handle(const httplib::Request &in, httplib::Response &out)
    {
        Request request;
        request.method = QByteArray::fromStdString(in.method);
        request.path = QByteArray::fromStdString(in.path);
        const auto query = in.target.find('?');
        if (query != std::string::npos)
            request.query = QByteArray::fromStdString(in.target.substr(query + 1));
        for (const auto &[name, value] : in.headers) {
            // httplib adds these entries itself to describe the connection; the client did not
            // send them.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            request.headers.append({QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value)});
        }
        request.body = QByteArray::fromStdString(in.body);

        Response response{404, "not scripted", "text/plain"};
        std::function<Response(const Request &)> answer;
        {
            QMutexLocker lock(&mutex);
            requests.append(request);
            // The query is not part of the key, so /a?x=1 and /a share one queue.
            const QByteArray key = request.method + ' ' + request.path;
            // Copied under the lock but called after it is released, so a slow answer holds up no
            // other request, and it may itself call methods of the server that take the lock.
            answer = answers.value(key);
            auto it = script.find(key);
            // The last response stays in the queue. With 503 and then 200 queued, the first
            // request gets 503 and each later one 200.
            if (!answer && it != script.end() && !it->isEmpty())
                response = it->size() > 1 ? it->takeFirst() : it->first();
        }
        if (answer)
            response = answer(request);
        // Sleeping in steps of 10 ms lets a stopping server cut a long delay short. The delay is
        // rounded up to whole steps: 25 ms takes three.
        for (int waited = 0; waited < response.delayMs && !stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        out.status = response.status;
        for (const auto &[name, value] : response.headers)
            out.set_header(name.toStdString(), value.toStdString());
        if (response.chunks.isEmpty()) {
            out.set_content(response.body.toStdString(), response.contentType.toStdString());
            return;
        }
        // httplib calls the provider after handle has returned, so the chunks and settings are
        // captured by value; references to the local response would dangle.
        out.set_chunked_content_provider(
            response.contentType.toStdString(),
            [this, chunks = response.chunks, interval = response.chunkIntervalMs,
             endless = response.endless](size_t, httplib::DataSink &sink) {
                const auto send = [&](const QByteArray &chunk) {
                    for (int waited = 0; waited < interval && !stopping; waited += 10)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    // A failed write means the client has gone. Returning false ends the provider,
                    // which is the way out of an endless stream.
                    if (stopping || !sink.write(chunk.constData(), size_t(chunk.size())))
                        return false;
                    // Counted after the write succeeds, so a chunk the client's hang-up prevented
                    // is left out.
                    chunkedBytes += chunk.size();
                    return true;
                };
                for (const QByteArray &chunk : chunks) {
                    if (!send(chunk))
                        return false;
                }
                while (endless) {
                    if (!send(chunks.last()))
                        return false;
                }
                sink.done();
                return true;
            });
    }
};

bool TestHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first == name.toLower())
            return true;
    }
    return false;
}

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty result; hasHeader tells them apart.
QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first == name.toLower())
            return header.second;
    }
    return {};
}

TestHttpServer::TestHttpServer() : d(std::make_unique<Impl>())
{
    const auto handler = [this](const httplib::Request &in, httplib::Response &out) { d->handle(in, out); };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->server.Put(".*", handler);
    d->server.Patch(".*", handler);
    d->server.Delete(".*", handler);
    d->server.Options(".*", handler);
    // One request per connection: a lingering keep-alive connection would hold up stop().
    d->server.set_keep_alive_max_count(1);
    // Binding happens here rather than on the thread, so port() and url() are valid as soon as the
    // constructor returns.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
}

TestHttpServer::~TestHttpServer()
{
    // Set before stop() so that handlers sleeping through a delay or streaming chunks give up
    // soon; otherwise the join below would wait for them.
    d->stopping = true;
    // stop() before the accept loop has started would leave it running.
    for (int i = 0; i < 500 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

qint64 TestHttpServer::chunkedBytesSent() const
{
    return d->chunkedBytes;
}

void TestHttpServer::respond(const QByteArray &method, const QByteArray &path, Response response)
{
    QMutexLocker lock(&d->mutex);
    // handle prefers an answer function to the queue, so one left in place would hide the response
    // queued here.
    d->answers.remove(method + ' ' + path);
    d->script[method + ' ' + path].append(std::move(response));
}

void TestHttpServer::replace(const QByteArray &method, const QByteArray &path, Response response)
{
    QMutexLocker lock(&d->mutex);
    d->answers.remove(method + ' ' + path);
    d->script[method + ' ' + path] = {std::move(response)};
}

void TestHttpServer::answer(const QByteArray &method, const QByteArray &path,
                            std::function<Response(const Request &)> answer)
{
    QMutexLocker lock(&d->mutex);
    d->script.remove(method + ' ' + path);
    d->answers[method + ' ' + path] = std::move(answer);
}

void TestHttpServer::redirect(const QByteArray &method, const QByteArray &path, const QUrl &target, int status)
{
    Response response{status, "moved", "text/plain"};
    response.headers.append({"Location", target.toEncoded()});
    respond(method, path, std::move(response));
}

quint16 TestHttpServer::port() const
{
    return static_cast<quint16>(d->port);
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(baseAddress() + path);
}

QString TestHttpServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

QList<TestHttpServer::Request> TestHttpServer::requests(const QByteArray &path) const
{
    QList<Request> to;
    // requests() returns a copy made under the lock, so the filtering needs no lock of its own.
    for (const Request &r : requests())
        if (r.path == path)
            to.append(r);
    return to;
}

TestHttpServer::Request TestHttpServer::lastRequest() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests.isEmpty() ? Request{} : d->requests.last();
}

quint16 TestHttpServer::unusedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
