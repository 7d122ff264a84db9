#include "platform/CalendarSource.h"

#include <QCryptographicHash>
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
#include "platform/FollowRedirects.h"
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

QByteArray hashOf(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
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

struct CalendarSource::ParseOutcome {
    std::optional<ICalendarDocument> document;
    QString why;
    QByteArray hash;
    bool unchanged = false;
};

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
        accept(std::move(*result.content.data));
    else
        fail(result.content.why, false);
    if (std::exchange(m_readAgain, false))
        reloadFile();
    finishLoading();
}

void CalendarSource::fetch()
{
    QNetworkRequest request(*m_remote);
    request.setTransferTimeout(m_transferTimeoutMs);
    followRedirects(request, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("%1/%2").arg(QLatin1String(AppIdentity::kName),
                                                                                    QLatin1String(BREVICANTO_VERSION)));
    request.setRawHeader("Accept", "text/calendar, */*;q=0.5");
    m_oversized = false;
    m_lastFetch = m_clock();
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    // The transfer time-out restarts with every byte; the deadline does not.
    m_deadline->start(m_deadlineMs);
    // The cap holds whatever the server claims, so the body is measured as it
    // arrives; Qt reads no further than a little past it.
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
    m_deadline->stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_oversized)
        fail(QStringLiteral("response larger than %1 bytes").arg(ICalendarDocument::kMaxBytes), false);
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        fail(QStringLiteral("timed out"), true);
    else if (reply->error() != QNetworkReply::NoError)
        fail(fetchFailure(status, reply->error()), true);
    else
        // Asked for as it is, the body may still come compressed: it is decoded on the worker.
        accept(reply->read(ICalendarDocument::kMaxBytes + 1), reply->rawHeader("Content-Encoding"));
    finishLoading();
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
    fail(QStringLiteral("cannot read the file: timed out"), true);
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
    // After a redirect the status is the redirect's own, whatever went wrong
    // next, so the kind of failure is looked at first.
    const bool redirected = status >= 300 && status < 400;
    switch (error) {
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("fetch failed: the server redirected it more than %1 times").arg(kMaxRedirects);
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("fetch failed: the server redirected it from https to plain http, which is refused");
    case QNetworkReply::ProtocolUnknownError:
        if (redirected)
            return QStringLiteral("fetch failed: the server redirected it to an address that is not http or https, "
                                  "which is refused");
        break;
    default:
        break;
    }
    if (status > 0 && !redirected)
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
// other: content read while a parse runs waits for it, and only the newest waits.
void CalendarSource::accept(QByteArray data, QByteArray contentEncoding)
{
    if (m_parsing) {
        m_queued = std::pair(std::move(data), std::move(contentEncoding));
        return;
    }
    const quint64 generation = ++m_generation;
    m_parsing = true;
    onWorker<ParseOutcome>(
        this,
        [data = std::move(data), contentEncoding = std::move(contentEncoding), known = m_contentHash]() mutable {
            ParseOutcome outcome;
            if (!contentEncoding.isEmpty()) {
                QString whyNot;
                std::optional<QByteArray> plain =
                    HttpBodyDecoder::decoded(data, contentEncoding, ICalendarDocument::kMaxBytes, &whyNot);
                if (!plain) {
                    // Only the server can mend it; the address may be a wrong one.
                    outcome.why = QStringLiteral("fetch failed: %1; check the address with the calendar's publisher")
                                      .arg(whyNot);
                    return outcome;
                }
                data = std::move(*plain);
            }
            outcome.hash = hashOf(data);
            outcome.unchanged = outcome.hash == known;
            if (!outcome.unchanged)
                outcome.document = ICalendarDocument::parse(data, &outcome.why);
            return outcome;
        },
        [this, generation](ParseOutcome outcome) { install(generation, std::move(outcome)); });
}

void CalendarSource::install(quint64 generation, ParseOutcome outcome)
{
    if (generation != m_generation) {
        release(std::move(outcome.document)); // the content could no longer be read meanwhile
        return;
    }
    m_parsing = false;
    if (outcome.unchanged) {
        m_lastRead = m_clock(); // read again, unchanged
        if (!std::exchange(m_lastError, QString()).isEmpty())
            Q_EMIT contentChanged(); // readable again after an outage
    } else if (!outcome.document) {
        fail(outcome.why, false);
    } else {
        release(std::exchange(m_document, std::move(outcome.document)));
        m_contentHash = outcome.hash;
        m_lastError.clear();
        m_lastRead = m_clock();
        Q_EMIT contentChanged();
    }
    if (m_queued) {
        auto [data, contentEncoding] = *std::exchange(m_queued, std::nullopt);
        accept(std::move(data), std::move(contentEncoding));
    }
    finishLoading();
}

void CalendarSource::fail(const QString &why, bool keepContent)
{
    // Content that can no longer be read outdates a parse still under way.
    const bool parseDropped = m_parsing && !keepContent;
    if (parseDropped) {
        ++m_generation;
        m_parsing = false;
        m_queued.reset();
    }
    // A subscription address may carry a private token: only its host is logged.
    if (why != m_lastError)
        qCWarning(lcCalendarSource).noquote() << "calendar" << displayAddress() << "skipped:" << why;
    const bool changed = m_lastError != why || (!keepContent && m_document);
    m_lastError = why;
    if (!keepContent) {
        release(std::move(m_document));
        m_document.reset();
        m_contentHash.clear();
    }
    if (changed)
        Q_EMIT contentChanged();
}

QString CalendarSource::displayAddress() const
{
    return m_remote ? m_remote->scheme() + QStringLiteral("://") + m_remote->host() + QStringLiteral("/…")
                    : QFileInfo(localPath(m_location)).fileName();
}
