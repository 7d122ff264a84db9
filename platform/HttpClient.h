#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/Expected.h"

// One request: address, method, header fields in the order they are set,
// body bytes and a time-out in seconds (the longest silence allowed between
// two pieces of the exchange; 0 takes the client's default).
struct HttpRequest {
    // The default bound on a reply's body.
    static constexpr qsizetype kDefaultMostBodyBytes = qsizetype(256) << 20;

    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    double timeoutSeconds = 0;
    // The most the reply's body may take, as it comes and (compressed) once
    // decoded: a body that grows past it ends the exchange there, with an
    // UnreadableBody failure, so an address that streams without end (a
    // camera, a radio station) costs a bounded amount of memory. Set it well
    // above the largest honest reply to what is asked.
    qsizetype mostBodyBytes = kDefaultMostBodyBytes;
    // The reply is to be text (JSON, an event stream, an error page): one
    // typed as audio, video, an image, a font or a multipart stream, or whose
    // first bytes are no text, ends the exchange as soon as its header or
    // those bytes arrive, with an UnreadableBody failure saying what answered.
    bool expectsText = false;

    HttpRequest &setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    // True when a header carries a credential (API key or bearer token).
    bool carriesCredentials() const;
};

// What the server answered. statusCode is 0 when the reply had no HTTP status
// (a non-HTTP address); the body is the raw bytes, whatever the status.
struct HttpResponse {
    int statusCode = 0;
    QByteArray body;
    // A redirect that was not followed: where it pointed.
    QUrl redirectedTo;
    // It was not followed because the request had already been redirected
    // HttpClient::kMostRedirects times: the server sends it round in a loop.
    bool redirectLoop = false;

    bool hasStatus() const { return statusCode != 0; }
    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
};

// No answer at all: the exchange failed below HTTP, or (UnreadableBody) the
// body grew past the request's bound, as it came or once decoded, came
// compressed and could not be decoded, or was not the text asked for.
struct HttpFailure {
    enum class Kind { Network, TimedOut, Cancelled, InvalidRequest, UnreadableBody };
    Kind kind = Kind::Network;
    QString description; // readable, for the user

    QString localizedDescription() const { return description; }
};

using HttpResult = Expected<HttpResponse, HttpFailure>;

// Sends requests from one process-wide network thread, so callers on any
// thread (worker tasks included) can wait for replies without an event loop.
// Each client has its own connection pool, cookies and (no) cache.
//
// Redirects: a GET or HEAD without credentials follows redirects that do not
// downgrade from https. A request that carries credentials, and one that
// carries a body (any other method), follows only redirects to the same
// scheme, host and port: an API key, or a transcript sent to the address the
// user chose, is never handed to another server. A request other than GET or
// HEAD follows only 307 and 308, which keep its method and body. A refused
// redirect is answered with its 3xx status and the address it pointed to;
// after kMostRedirects the next one is refused as a loop.
//
// Bodies are asked for uncompressed; one that comes compressed all the same
// (gzip, deflate, Brotli) is decoded on a worker (ComputeWork), never on the
// network thread every request shares, and held to the request's
// mostBodyBytes; one that cannot be decoded is an UnreadableBody failure,
// never passed on as it came.
//
// Cancelling the future returned by send() aborts the exchange, the decoding
// of its body included; so does the application object's end, so that a
// quit never waits for a decode. A client may be dropped while requests are
// in flight: they run to their end.
class HttpClient {
public:
    struct Config {
        // Applied when a request sets no time-out of its own.
        double requestTimeoutSeconds = 60;
        // Upper bound on the whole exchange; 0 means none.
        double resourceTimeoutSeconds = 0;
    };

    // Redirects followed for one request before the next is refused as a loop.
    static constexpr int kMostRedirects = 20;

    explicit HttpClient(Config config);
    HttpClient() : HttpClient(Config{}) {}
    ~HttpClient();

    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The process-wide client used by the cloud engines, model lists and usage reports.
    static std::shared_ptr<HttpClient> shared();
    // A client of its own, discarded with its last reference.
    static std::shared_ptr<HttpClient> ephemeral(Config config);

    QFuture<HttpResult> send(const HttpRequest &request) const;
    // The same, aborted when `abortWhenCanceled` (a future the caller hands
    // out, for instance) is cancelled.
    QFuture<HttpResult> send(const HttpRequest &request, QFuture<void> abortWhenCanceled) const;

    // Sends the request and turns the result into Out with `convert` on the
    // thread that ends the exchange: the network thread, or the worker that
    // decoded a compressed body (keep it short: parsing, no waiting).
    // Cancelling the returned future aborts the exchange and skips `convert`.
    // The future's progress is 1 from the start: the request goes out at once.
    template <typename Out, typename Convert>
    QFuture<Out> sendThen(const HttpRequest &request, Convert convert) const
    {
        auto promise = std::make_shared<QPromise<Out>>();
        QFuture<Out> out = promise->future();
        promise->start();
        promise->setProgressRange(0, 1);
        promise->setProgressValue(1);
        // Takes the future, not its value: a cancelled exchange has no result to read.
        send(request, QFuture<void>(out)).then([promise, convert = std::move(convert)](QFuture<HttpResult> done) {
            if (!promise->isCanceled() && done.resultCount() > 0)
                promise->addResult(convert(done.result()));
            promise->finish();
        });
        return out;
    }

    Config config() const;

    struct Core;

private:
    QFuture<HttpResult> sendLinked(const HttpRequest &request, std::optional<QFuture<void>> abortWhenCanceled) const;

    std::shared_ptr<Core> m_core;
};
