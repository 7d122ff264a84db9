#include "platform/CalendarSource.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

#include "platform/AppIdentity.h"
#include "platform/HttpBodyDecoder.h"
#include "platform/ReadAheadLimit.h"
#include "platform/Log.h"
#include "platform/RegularFileReader.h"

BREVICANTO_LOG_CATEGORY(lcCalendarSource, "CalendarSource")

namespace {

QString localPath(const QString &location)
{
    const QUrl url(location);
    return url.isLocalFile() ? url.toLocalFile() : location;
}

// What tells content read again from the content held: its size and two
// 64-bit hashes of it. A file is read again every minute; so a large one
// costs a twentieth of what SHA-256 took. A change that kept all three
// would have to be made on purpose, by whoever could as well write any
// calendar there.
QByteArray fingerprintOf(const QByteArray &data)
{
    const quint64 parts[] = {quint64(data.size()), quint64(qHash(QByteArrayView(data), 0)),
                             quint64(qHash(QByteArrayView(data), size_t(0x9e3779b97f4a7c15)))};
    return QByteArray(reinterpret_cast<const char *>(parts), sizeof parts);
}

// Never deleted, so that leaving the program does not wait for a read that
// may never return.
QThreadPool *newPool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}

// One worker for every calendar: parses do not crowd the shared pool.
QThreadPool *parsePool()
{
    static QThreadPool *pool = newPool(1);
    return pool;
}

// Files are read on threads of their own, never on the calendar worker: an
// open or read on a hung network mount may never return, and then holds its
// thread until it does. A calendar starts no other read meanwhile, so each
// calendar holds at most one of these threads.
QThreadPool *fileReadPool()
{
    static QThreadPool *pool = newPool(16);
    return pool;
}

} // namespace

struct CalendarSource::FileRead {
    RegularFileReader::Result content;
    bool regular = false; // the path named a regular file
};

struct CalendarSource::Content {
    QByteArray data;
    QByteArray contentEncoding;
    QByteArray etag;
    QByteArray lastModified;
    quint64 read = 0;
};

struct CalendarSource::ParseOutcome {
    std::optional<ICalendarDocument> document;
    Failure::Kind kind = Failure::Kind::NotACalendar;
    QString why;
    QByteArray hash;
    bool unchanged = false;
    quint64 read = 0;
    QByteArray etag;
    QByteArray lastModified;
};

namespace {

// Sizes in MB; a calendar this large is the calendar's own doing, not its
// address's. `what` is "the file" or "the calendar", `size` the size when it is known.
QString tooLargeText(const QString &what, qint64 size, const QString &when = {})
{
    const QString most = QStringLiteral("the %1 %2 reads")
                             .arg(HttpBodyDecoder::sizeText(ICalendarDocument::kMaxBytes), QLatin1String(AppIdentity::kName));
    if (size > ICalendarDocument::kMaxBytes)
        return QStringLiteral("%1%2 is %3, more than %4").arg(when, what, HttpBodyDecoder::sizeText(size), most);
    return QStringLiteral("%1%2 is larger than %3").arg(when, what, most);
}

} // namespace

void CalendarSource::startOnWorker(std::function<void()> job)
{
    parsePool()->start(std::move(job));
}

void CalendarSource::startFileRead(std::function<void()> job)
{
    fileReadPool()->start(std::move(job));
}

void CalendarSource::release(std::optional<ICalendarDocument> &&document)
{
    if (!document)
        return;
    startOnWorker([doomed = std::make_shared<std::optional<ICalendarDocument>>(std::move(document))]() mutable {
        doomed.reset();
    });
}

std::optional<QUrl> CalendarSource::remoteAddress(const QString &location)
{
    QUrl url(location.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"webcal" || scheme == u"webcals")
        url.setScheme(QStringLiteral("https"));
    else if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

CalendarSource::CalendarSource(const QString &location, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_location(location)
    , m_remote(remoteAddress(location))
    , m_network(network)
    , m_deadlineMs(m_remote ? kFetchDeadlineMs : kFileReadDeadlineMs)
    , m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &CalendarSource::deadlinePassed);
    if (!m_remote) {
        // Editors often save by replacing the file, so the folder is watched too.
        m_watcher = new QFileSystemWatcher(this);
        const QFileInfo info(localPath(m_location));
        m_watcher->addPath(info.absolutePath());
        if (info.exists())
            m_watcher->addPath(info.absoluteFilePath());
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { reload(); });
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
    }
}

CalendarSource::~CalendarSource()
{
    release(std::move(m_document));
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QString CalendarSource::title() const
{
    if (m_document && !m_document->title().isEmpty())
        return m_document->title();
    if (m_remote)
        return m_remote->host();
    return QFileInfo(localPath(m_location)).completeBaseName();
}

QList<CalendarEvent> CalendarSource::eventsBetween(const QDateTime &from, const QDateTime &to) const
{
    if (!m_document)
        return {};
    QList<CalendarEvent> events = m_document->eventsBetween(from, to);
    const QString calendarTitle = title();
    for (CalendarEvent &event : events)
        event.calendarTitle = calendarTitle;
    return events;
}

void CalendarSource::reload(bool force)
{
    if (!m_remote) {
        reloadFile();
        return;
    }
    if (m_reply)
        return;
    if (force || !m_lastFetch.isValid() || m_lastFetch.secsTo(m_clock()) >= kRemoteRefreshSeconds)
        fetch();
}

void CalendarSource::poll()
{
    if (m_remote) {
        reload();
        return;
    }
    if (isLoading() || m_readBlocked)
        return; // what is under way is as new as a read now
    // A clock set back makes the file due.
    const qint64 since = m_lastFileRead.isValid() ? m_lastFileRead.secsTo(m_clock()) : -1;
    if (since >= 0 && since < kFilePollSeconds)
        return;
    reloadFile();
}

void CalendarSource::reloadFile()
{
    if (m_reading) {
        m_readAgain = true; // a change during a read may not be in what it returns
        return;
    }
    if (m_readBlocked)
        return; // the file system has not answered the last read yet
    m_reading = true;
    const quint64 read = ++m_fileRead;
    ++m_reads;
    m_lastFileRead = m_clock();
    m_deadline->start(m_deadlineMs);
    runThen<FileRead>(
        &startFileRead, this,
        [path = QFileInfo(localPath(m_location)).absoluteFilePath()] {
            FileRead result;
            result.content = RegularFileReader::read(path, ICalendarDocument::kMaxBytes);
            result.regular = result.content.data || QFileInfo(path).isFile();
            return result;
        },
        [this, read](FileRead result) { finishFileRead(read, std::move(result)); });
}

void CalendarSource::finishFileRead(quint64 read, FileRead result)
{
    if (read != m_fileRead || !m_reading) {
        m_readBlocked = false; // given up at its deadline; the next reload reads afresh
        return;
    }
    m_reading = false;
    m_deadline->stop();
    // Watched once it is a regular file again (editors replace it on save).
    const QString path = QFileInfo(localPath(m_location)).absoluteFilePath();
    if (result.regular && m_watcher && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
    if (result.content.data)
        accept({std::move(*result.content.data), {}, {}, {}, m_reads});
    else if (result.content.tooLarge)
        fail(m_reads, Failure::Kind::TooLarge, tooLargeText(QStringLiteral("the file"), result.content.size));
    else
        fail(m_reads, Failure::Kind::FileUnreadable, result.content.why);
    if (std::exchange(m_readAgain, false))
        reloadFile();
    finishLoading();
}

void CalendarSource::fetch()
{
    m_lastFetch = m_clock();
    ++m_reads;
    m_redirects = 0;
    // The transfer time-out restarts with every byte; the deadline, for all
    // the redirects followed too, does not.
    m_deadline->start(m_deadlineMs);
    get(*m_remote);
}

// Redirects are followed here, each one a request of its own, so that Qt
// never reads a redirect's own body, which servers compress for a client
// that accepts a coding (Qt 6.4 crashed now and then undoing those).
void CalendarSource::get(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("%1/%2").arg(QLatin1String(AppIdentity::kName),
                                                                                    QLatin1String(BREVICANTO_VERSION)));
    request.setRawHeader("Accept", "text/calendar, */*;q=0.5");
    // A calendar compresses to a tenth. Named here, the coding is left to
    // HttpBodyDecoder: Qt undoes only the codings it asked for itself.
    request.setRawHeader("Accept-Encoding", "gzip");
    // Unchanged since the last good read, the server answers 304 and sends nothing.
    if (m_document && !m_etag.isEmpty())
        request.setRawHeader("If-None-Match", m_etag);
    if (m_document && !m_lastModified.isEmpty())
        request.setRawHeader("If-Modified-Since", m_lastModified);
    m_oversized = false;
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    // The bound holds whatever the server claims, so the body is measured as
    // it arrives; Qt reads no further than a little past it.
    ReadAheadLimit::holdTo(reply, ICalendarDocument::kMaxBytes, [self = QPointer<CalendarSource>(this)] {
        if (self)
            self->m_oversized = true;
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishFetch(reply); });
}

void CalendarSource::finishFetch(QNetworkReply *reply)
{
    reply->deleteLater();
    m_reply.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!m_oversized && error == QNetworkReply::NoError && status != 304 && target.isValid() && follow(reply->url(), target))
        return;
    m_deadline->stop();
    if (m_oversized) {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        fail(m_reads, Failure::Kind::TooLarge,
             tooLargeText(QStringLiteral("the calendar"), declared.isValid() ? declared.toLongLong() : 0));
    } else if (error == QNetworkReply::OperationCanceledError) {
        fail(m_reads, Failure::Kind::TimedOut, QStringLiteral("timed out"));
    } else if (error != QNetworkReply::NoError) {
        fail(m_reads, status >= 400 ? Failure::Kind::ServerError : Failure::Kind::Unreachable,
             fetchFailure(status, error));
    } else if (target.isValid()) {
        // A redirect not followed: the reason is the failure's already.
    } else if (status == 304 && m_document) {
        // A 304 need not repeat Last-Modified (nor, from some servers,
        // the ETag): what it leaves out stays as the last good read gave it.
        const QByteArray etag = reply->rawHeader("ETag");
        const QByteArray lastModified = reply->rawHeader("Last-Modified");
        readAgain(m_reads, etag.isEmpty() ? m_etag : etag, lastModified.isEmpty() ? m_lastModified : lastModified);
    } else {
        // The body may come compressed: it is decoded on the worker. Qt
        // holds no more than the bound (m_oversized).
        accept({reply->readAll(), reply->rawHeader("Content-Encoding"), reply->rawHeader("ETag"),
                reply->rawHeader("Last-Modified"), m_reads});
    }
    finishLoading();
}

bool CalendarSource::follow(const QUrl &from, const QUrl &to)
{
    const QUrl next = from.resolved(to);
    const QString scheme = next.scheme().toLower();
    QString refused;
    if (++m_redirects > kMaxRedirects)
        refused = QStringLiteral("fetch failed: the server redirected it more than %1 times").arg(kMaxRedirects);
    else if (scheme != u"http" && scheme != u"https")
        refused = QStringLiteral("fetch failed: the server redirected it to an address that is not http or https, "
                                 "which is refused");
    else if (scheme == u"http" && from.scheme().toLower() == u"https")
        refused = QStringLiteral("fetch failed: the server redirected it from https to plain http, which is refused");
    if (refused.isEmpty()) {
        get(next);
        return true;
    }
    fail(m_reads, Failure::Kind::Unreachable, refused);
    return false;
}

void CalendarSource::deadlinePassed()
{
    if (m_reply) {
        m_reply->abort(); // ends in finishFetch as a time-out
        return;
    }
    if (!m_reading)
        return;
    // The thread stays blocked until the file system answers; its answer is
    // then dropped.
    m_reading = false;
    m_readBlocked = true;
    m_readAgain = false;
    fail(m_reads, Failure::Kind::TimedOut, QStringLiteral("cannot read the file: timed out"));
    finishLoading();
}

// Reports the end of loading once nothing is left under way: a parse started
// by the read or fetch that just ended reports it when it is done.
void CalendarSource::finishLoading()
{
    if (!isLoading())
        Q_EMIT loadingFinished();
}

// Qt's own error text quotes the whole address, password and token included,
// so the reason is told from the status and the kind of failure alone.
QString CalendarSource::fetchFailure(int status, QNetworkReply::NetworkError error)
{
    if (status > 0)
        return QStringLiteral("fetch failed (HTTP %1)").arg(status);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("fetch failed: the server refused the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("fetch failed: the server was not found");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("fetch failed: the server closed the connection");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("fetch failed: the secure connection could not be made");
    default:
        return QStringLiteral("fetch failed (network error %1)").arg(int(error));
    }
}

// Content is read, hashed and parsed on the worker, one read after the
// other: content read while a parse runs waits for it, and only the newest
// waits. What ended before the clock's now less kKeptPastSeconds is let go
// as it is parsed.
void CalendarSource::accept(Content content)
{
    if (m_parsing) {
        m_queued = std::make_unique<Content>(std::move(content));
        return;
    }
    m_parsing = true;
    onWorker<ParseOutcome>(
        this,
        [content = std::move(content), known = m_contentHash, keepFrom = m_clock().addSecs(-kKeptPastSeconds)]() mutable {
            ParseOutcome outcome;
            outcome.read = content.read;
            outcome.etag = content.etag;
            outcome.lastModified = content.lastModified;
            QByteArray data = std::move(content.data);
            if (HttpBodyDecoder::isEncoded(content.contentEncoding)) {
                QString whyNot;
                bool tooLarge = false;
                std::optional<QByteArray> plain = HttpBodyDecoder::decoded(
                    data, content.contentEncoding, ICalendarDocument::kMaxBytes, &whyNot, {}, &tooLarge);
                if (!plain) {
                    outcome.kind = tooLarge ? Failure::Kind::TooLarge : Failure::Kind::Damaged;
                    outcome.why = tooLarge ? tooLargeText(QStringLiteral("the calendar"), 0, QStringLiteral("once uncompressed, "))
                                           : QStringLiteral("fetch failed: %1").arg(whyNot);
                    return outcome;
                }
                data = std::move(*plain);
            }
            outcome.hash = fingerprintOf(data);
            outcome.unchanged = outcome.hash == known;
            if (!outcome.unchanged)
                outcome.document = ICalendarDocument::parse(data, &outcome.why, keepFrom);
            return outcome;
        },
        [this](ParseOutcome outcome) { install(std::move(outcome)); });
}

void CalendarSource::install(ParseOutcome outcome)
{
    m_parsing = false;
    if (outcome.unchanged) {
        readAgain(outcome.read, outcome.etag, outcome.lastModified);
    } else if (!outcome.document) {
        fail(outcome.read, outcome.kind, outcome.why);
    } else {
        release(std::exchange(m_document, std::move(outcome.document)));
        m_contentHash = outcome.hash;
        readAgain(outcome.read, outcome.etag, outcome.lastModified);
        Q_EMIT contentChanged();
    }
    if (m_queued) {
        std::unique_ptr<Content> queued = std::move(m_queued);
        accept(std::move(*queued));
    }
    finishLoading();
}

void CalendarSource::readAgain(quint64 read, const QByteArray &etag, const QByteArray &lastModified)
{
    m_lastRead = m_clock();
    if (m_remote) {
        m_etag = etag;
        m_lastModified = lastModified;
    }
    // A read that failed after this one still stands.
    if (m_failure && m_failedRead <= read) {
        m_failure.reset();
        Q_EMIT contentChanged(); // readable again after an outage
    }
}

void CalendarSource::fail(quint64 read, Failure::Kind kind, const QString &why)
{
    // A subscription address may carry a private token: only its host is logged.
    if (!m_failure || why != m_failure->why)
        qCWarning(lcCalendarSource).noquote() << "calendar" << displayAddress() << "not read:" << why
                                              << (m_document ? "(its last good read is kept)" : "");
    const bool changed = !m_failure || m_failure->why != why || m_failure->kind != kind;
    m_failure = Failure{kind, why, m_failure ? m_failure->since : m_clock()};
    m_failedRead = std::max(m_failedRead, read);
    if (changed)
        Q_EMIT contentChanged();
}

QString CalendarSource::displayAddress() const
{
    return m_remote ? m_remote->scheme() + QStringLiteral("://") + m_remote->host() + QStringLiteral("/…")
                    : QFileInfo(localPath(m_location)).fileName();
}
