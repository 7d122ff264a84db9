#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>

#include "platform/ComputeWork.h"
#include "platform/HttpBodyDecoder.h"
#include "platform/Log.h"
#include "platform/ReadAheadLimit.h"

BREVICANTO_LOG_CATEGORY(lcHttpClient, "HttpClient")

namespace {

// The thread every client's network manager lives on, with an object on it
// that queued calls can target. Started on first use, stopped at exit.
class NetworkThread {
public:
    NetworkThread()
    {
        m_thread.setObjectName(QStringLiteral("HttpClient"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~NetworkThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QObject *context() { return &m_context; }

    static NetworkThread &instance()
    {
        static NetworkThread thread;
        return thread;
    }

private:
    QThread m_thread;
    QObject m_context;
};

int toMilliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    return ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

// Errors reported by Qt below the HTTP layer (connection, TLS, proxy).
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied
           && error != QNetworkReply::InsecureRedirectError && error != QNetworkReply::TooManyRedirectsError;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a 3xx reply points, as an absolute address; empty when it names none.
QUrl redirectTarget(const QNetworkReply &reply)
{
    const QByteArray location = reply.rawHeader("Location");
    if (location.isEmpty())
        return {};
    return reply.url().resolved(QUrl::fromEncoded(location.trimmed()));
}

bool sameOrigin(const QUrl &from, const QUrl &to)
{
    const QString scheme = from.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == to.scheme().toLower() && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
           && from.port(defaultPort) == to.port(defaultPort);
}

// Whether `request` may go on to `target` after a `status` redirect.
//  - A 301, 302 or 303 turns a POST into a GET without its body, so only
//    307 and 308 are followed for a request that is not a GET or HEAD.
//  - A request that carries credentials or a body stays on its own scheme,
//    host and port: an API key, or a transcript sent to the server the user
//    chose, is never handed to another one (a proxy's redirect included).
//  - No request goes from https down to http.
bool mayFollow(const HttpRequest &request, int status, const QUrl &target)
{
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const bool keepsMethod = request.method == "GET" || request.method == "HEAD";
    if (!keepsMethod && status != 307 && status != 308)
        return false;
    const QUrl &from = request.url;
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme != QLatin1String("https"))
        return false;
    if (request.carriesCredentials() || !keepsMethod)
        return sameOrigin(from, target);
    return true;
}

} // namespace

struct HttpClient::Core {
    Config config;
    // Created on the network thread at the first request and only used there.
    QNetworkAccessManager *manager = nullptr;

    ~Core()
    {
        if (manager)
            manager->deleteLater();
    }

    static void start(const std::shared_ptr<Core> &core, const HttpRequest &request,
                      const std::shared_ptr<QPromise<HttpResult>> &promise,
                      std::optional<QFuture<void>> abortWhenCanceled, int redirectsLeft = HttpClient::kMostRedirects);
};

HttpRequest &HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return *this;
        }
    }
    headers.append({name, value});
    return *this;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool HttpRequest::carriesCredentials() const
{
    static const QByteArray credentialHeaders[] = {"authorization", "proxy-authorization", "x-api-key",
                                                   "api-key", "cookie"};
    for (const auto &header : headers) {
        for (const auto &name : credentialHeaders) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

HttpClient::HttpClient(Config config) : m_core(std::make_shared<Core>())
{
    m_core->config = config;
}

HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::shared()
{
    // Make sure the thread outlives the shared client at exit.
    NetworkThread::instance();
    static const std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>(Config{});
    return client;
}

std::shared_ptr<HttpClient> HttpClient::ephemeral(Config config)
{
    return std::make_shared<HttpClient>(config);
}

HttpClient::Config HttpClient::config() const
{
    return m_core->config;
}

QFuture<HttpResult> HttpClient::send(const HttpRequest &request) const
{
    return sendLinked(request, std::nullopt);
}

QFuture<HttpResult> HttpClient::send(const HttpRequest &request, QFuture<void> abortWhenCanceled) const
{
    return sendLinked(request, std::move(abortWhenCanceled));
}

QFuture<HttpResult> HttpClient::sendLinked(const HttpRequest &request,
                                           std::optional<QFuture<void>> abortWhenCanceled) const
{
    auto promise = std::make_shared<QPromise<HttpResult>>();
    QFuture<HttpResult> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        NetworkThread::instance().context(),
        [core = m_core, request, promise, abortWhenCanceled] {
            Core::start(core, request, promise, abortWhenCanceled);
        },
        Qt::QueuedConnection);
    return future;
}

namespace {

void finishWith(QPromise<HttpResult> &promise, HttpResult result)
{
    if (!promise.future().isCanceled())
        promise.addResult(std::move(result));
    promise.finish();
}

// Set when the application object goes: decodes still running stop, so the
// wait for the compute pool at exit is short.
std::atomic<bool> g_quitting{false};

void stopDecodingAtQuit()
{
    // Post routines run in the reverse order of their adding: the pool is made
    // first, so this one runs before the pool is waited for.
    static const bool added = [] {
        ComputeWork::pool();
        qAddPostRoutine([] { g_quitting = true; });
        return true;
    }();
    Q_UNUSED(added);
}

// Finishes with `response`, its body decoded first when it came compressed.
// That runs on a worker: a body that expands to the cap takes a core for a
// second or more, and every request of the process waits on the network thread.
void finishDecoded(const std::shared_ptr<QPromise<HttpResult>> &promise, HttpResponse response,
                   const QByteArray &contentEncoding, qsizetype mostBytes, const std::function<bool()> &cancelled)
{
    if (!HttpBodyDecoder::isEncoded(contentEncoding)) {
        finishWith(*promise, std::move(response));
        return;
    }
    stopDecodingAtQuit();
    ComputeWork::pool().start([promise, response = std::move(response), contentEncoding, mostBytes, cancelled]() mutable {
        const auto stop = [&cancelled] { return g_quitting.load() || cancelled(); };
        if (stop()) {
            promise->finish();
            return;
        }
        QString whyNot;
        std::optional<QByteArray> body =
            HttpBodyDecoder::decoded(response.body, contentEncoding, mostBytes, &whyNot, stop);
        if (stop()) {
            promise->finish();
            return;
        }
        if (!body) {
            finishWith(*promise, HttpFailure{HttpFailure::Kind::UnreadableBody, whyNot});
            return;
        }
        response.body = std::move(*body);
        finishWith(*promise, std::move(response));
    });
}

// The failure of a body that went past the most a request accepts.
QString grewPast(qsizetype mostBytes)
{
    return QStringLiteral("the reply grew past %1").arg(HttpBodyDecoder::sizeText(mostBytes));
}

// What a Content-Type that is no text calls itself ("audio", "a video"...);
// empty for a text type, and for one that says nothing certain
// (application/octet-stream: its first bytes tell).
QString nonTextKind(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    static const std::pair<const char *, const char *> kinds[] = {
        {"audio/", "audio"}, {"video/", "a video"}, {"image/", "an image"},
        {"font/", "a font"}, {"model/", "a 3D model"}, {"multipart/", "a stream of several parts"},
    };
    for (const auto &[prefix, kind] : kinds) {
        if (type.startsWith(prefix))
            return QString::fromLatin1(kind);
    }
    return {};
}

// Whether `start`, the first bytes of a body, can be text: no control
// characters but tab, line and page breaks and escape. Its encoding is not
// judged: an error page may come in Latin-1. Sound, pictures and archives
// hold NULs or other controls within their first few hundred bytes.
bool looksLikeText(QByteArrayView start)
{
    return std::none_of(start.begin(), start.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != 0x1b;
    });
}

// Bytes enough to tell text from anything else.
constexpr qsizetype kSniffedBytes = 512;
// How far Qt's reading thread may read ahead of the body taken here.
constexpr qint64 kReadAheadBytes = 256 * 1024;

} // namespace

void HttpClient::Core::start(const std::shared_ptr<Core> &core, const HttpRequest &request,
                             const std::shared_ptr<QPromise<HttpResult>> &promise,
                             std::optional<QFuture<void>> abortWhenCanceled, int redirectsLeft)
{
    const auto cancelled = [promise, abortWhenCanceled] {
        return promise->future().isCanceled() || (abortWhenCanceled && abortWhenCanceled->isCanceled());
    };
    if (cancelled()) {
        promise->finish();
        return;
    }
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        finishWith(*promise, HttpFailure{HttpFailure::Kind::InvalidRequest,
                                         QStringLiteral("unsupported URL")});
        return;
    }
    if (!core->manager)
        core->manager = new QNetworkAccessManager;

    QNetworkRequest networkRequest(request.url);
    // Redirects are followed here, one exchange each (mayFollow): Qt would
    // turn a redirected POST into a GET without its body.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Bodies are asked for as they are: Qt 6.4 crashes now and then (a null
    // Brotli decoder, seen under load) decoding a compressed redirect body.
    networkRequest.setRawHeader("Accept-Encoding", "identity");
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);

    QNetworkReply *reply = core->manager->sendCustomRequest(networkRequest, request.method, request.body);
    // The body is taken as it comes (below), so Qt reads little ahead of it.
    ReadAheadLimit::apply(reply, kReadAheadBytes);

    struct Exchange {
        bool timedOut = false;
        bool cancelled = false;
        bool sniffed = false;
        // The body so far, taken from the reply as it comes.
        QByteArray body;
        // Why the reply was cut off: not what was asked for, or too large.
        QString refused;
    };
    auto exchange = std::make_shared<Exchange>();

    const double idleSeconds = request.timeoutSeconds > 0 ? request.timeoutSeconds
                                                            : core->config.requestTimeoutSeconds;
    auto *idleTimer = new QTimer(reply);
    idleTimer->setSingleShot(true);
    QObject::connect(idleTimer, &QTimer::timeout, reply, [reply, exchange] {
        exchange->timedOut = true;
        reply->abort();
    });
    idleTimer->start(toMilliseconds(idleSeconds));
    const auto keepAlive = [idleTimer] { idleTimer->start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idleTimer, keepAlive);
    QObject::connect(reply, &QNetworkReply::readyRead, idleTimer, keepAlive);
    QObject::connect(reply, &QNetworkReply::uploadProgress, idleTimer, keepAlive);

    if (core->config.resourceTimeoutSeconds > 0) {
        QTimer::singleShot(toMilliseconds(core->config.resourceTimeoutSeconds), reply, [reply, exchange] {
            exchange->timedOut = true;
            reply->abort();
        });
    }

    // A body that is not what was asked for, or too large, ends the exchange
    // at once: nothing waits for the rest of it, and memory stays bounded.
    const qsizetype mostBytes = request.mostBodyBytes;
    const bool expectsText = request.expectsText;
    const auto refuse = [reply, exchange](QString why) {
        if (!exchange->refused.isEmpty())
            return;
        exchange->refused = std::move(why);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, mostBytes, expectsText, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > mostBytes) {
            refuse(QStringLiteral("the reply is larger than %1").arg(HttpBodyDecoder::sizeText(mostBytes)));
            return;
        }
        const QByteArray type = reply->rawHeader("Content-Type");
        if (const QString kind = nonTextKind(type); expectsText && !kind.isEmpty())
            refuse(QStringLiteral("the address answered with %1 (%2) where text belongs")
                       .arg(kind, HttpBodyDecoder::shownHeader(type, 60)));
    });
    const auto sniff = [reply, exchange, expectsText, refuse](bool whole) {
        if (!expectsText || exchange->sniffed || HttpBodyDecoder::isEncoded(reply->rawHeader("Content-Encoding")))
            return;
        if (!whole && exchange->body.size() < kSniffedBytes)
            return;
        exchange->sniffed = true;
        if (!looksLikeText(QByteArrayView(exchange->body).first(std::min(exchange->body.size(), kSniffedBytes))))
            refuse(QStringLiteral("the address answered with data that is not text"));
    };
    const auto take = [reply, exchange] { exchange->body += reply->readAll(); };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange, mostBytes, refuse, sniff, take] {
        take();
        sniff(false);
        if (exchange->body.size() > mostBytes)
            refuse(grewPast(mostBytes));
    });

    const auto abortOnCancel = [reply, exchange] {
        exchange->cancelled = true;
        reply->abort();
    };
    auto *watcher = new QFutureWatcher<HttpResult>(reply);
    QObject::connect(watcher, &QFutureWatcherBase::canceled, reply, abortOnCancel);
    watcher->setFuture(promise->future());
    if (abortWhenCanceled) {
        auto *linkedWatcher = new QFutureWatcher<void>(reply);
        QObject::connect(linkedWatcher, &QFutureWatcherBase::canceled, reply, abortOnCancel);
        linkedWatcher->setFuture(*abortWhenCanceled);
    }

    // `core` is held until the reply ends so a dropped client finishes its requests.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, exchange, promise, core, cancelled, request, abortWhenCanceled, redirectsLeft, sniff, take] {
        reply->deleteLater();
        if (exchange->cancelled || cancelled()) {
            promise->finish();
            return;
        }
        if (exchange->refused.isEmpty()) {
            take();
            if (!isTransportError(reply->error()))
                sniff(true);
            if (exchange->refused.isEmpty() && exchange->body.size() > request.mostBodyBytes)
                exchange->refused = grewPast(request.mostBodyBytes);
        }
        if (!exchange->refused.isEmpty()) {
            finishWith(*promise, HttpFailure{HttpFailure::Kind::UnreadableBody, exchange->refused});
            return;
        }
        if (exchange->timedOut) {
            finishWith(*promise, HttpFailure{HttpFailure::Kind::TimedOut,
                                             QStringLiteral("The request timed out.")});
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        const QByteArray contentEncoding = reply->rawHeader("Content-Encoding");
        if (status.isValid() && !isTransportError(error)) {
            const int code = status.toInt();
            const QUrl target = isRedirect(code) ? redirectTarget(*reply) : QUrl();
            const bool follow = !target.isEmpty() && mayFollow(request, code, target);
            if (follow && redirectsLeft > 0) {
                HttpRequest next = request;
                next.url = target;
                start(core, next, promise, abortWhenCanceled, redirectsLeft - 1);
                return;
            }
            // One it would follow but for the limit: the server sends the request round in a loop.
            const bool loop = follow;
            finishDecoded(promise, HttpResponse{code, std::move(exchange->body), target, loop}, contentEncoding,
                          request.mostBodyBytes, cancelled);
            return;
        }
        if (error == QNetworkReply::NoError) {
            finishDecoded(promise, HttpResponse{0, std::move(exchange->body)}, contentEncoding, request.mostBodyBytes,
                          cancelled);
            return;
        }
        qCDebug(lcHttpClient) << "request failed:" << error;
        finishWith(*promise, HttpFailure{HttpFailure::Kind::Network, reply->errorString()});
    });
}
