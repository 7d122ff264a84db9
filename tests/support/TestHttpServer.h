#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

// A real HTTP server on 127.0.0.1 (random port) running on its own threads,
// for tests of code that talks HTTP. It records every request and answers
// from a script: per method and path, a queue of responses (the last one
// repeats), optionally after a delay; unscripted paths get 404.
// One request per connection, so nothing lingers when the server stops.
class TestHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;  // without the query
        QByteArray query; // raw, without "?"
        QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
        QByteArray body;

        bool hasHeader(const QByteArray &name) const;
        QByteArray header(const QByteArray &name) const;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0; // wait before answering
        // When set, the body is sent in these pieces (chunked), one every
        // chunkIntervalMs, like a server streaming its answer.
        QList<QByteArray> chunks;
        int chunkIntervalMs = 0;
        // With chunks: the last one is sent again and again, without end,
        // until the client hangs up (a camera, a radio stream, a log).
        bool endless = false;
    };

    TestHttpServer();
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    // Queues a response for `method` `path`; the last queued one repeats.
    void respond(const QByteArray &method, const QByteArray &path, Response response);
    // Drops what is queued for `method` `path`: from now on it answers `response`.
    void replace(const QByteArray &method, const QByteArray &path, Response response);
    void replace(const QByteArray &method, const QByteArray &path, int status, const QByteArray &body)
    {
        replace(method, path, Response{status, body});
    }
    void respond(const QByteArray &method, const QByteArray &path, int status, const QByteArray &body)
    {
        respond(method, path, Response{status, body});
    }
    // Answers `method` `path` with what `answer` makes of each request (on
    // the server's threads, so it must be thread-safe); it replaces what is
    // queued there.
    void answer(const QByteArray &method, const QByteArray &path, std::function<Response(const Request &)> answer);
    // Answers `method` `path` with a redirect to `target`.
    void redirect(const QByteArray &method, const QByteArray &path, const QUrl &target, int status = 307);

    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;
    // "http://127.0.0.1:<port>" without a trailing slash.
    QString baseAddress() const;

    QList<Request> requests() const;
    // Only those to `path`: a client may ask other things first (an engine its model's facts).
    QList<Request> requests(const QByteArray &path) const;
    // The bytes of chunked bodies (Response::chunks) the server has written so
    // far, all responses together: how far a client read a streamed body.
    qint64 chunkedBytesSent() const;
    Request lastRequest() const; // fails the calling test's expectations when empty: check requests() first

    // A loopback port on which nothing listens (bound, then released).
    static quint16 unusedPort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
