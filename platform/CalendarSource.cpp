#include "platform/CalendarSource.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include <memory>

#include "platform/AppIdentity.h"
#include "platform/Log.h"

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

// One worker for every calendar: parses do not crowd the shared pool.
QThreadPool *parsePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

} // namespace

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
{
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
    if (force || !m_lastFetch.isValid() || m_lastFetch.secsTo(QDateTime::currentDateTimeUtc()) >= kRemoteRefreshSeconds)
        fetch();
}

void CalendarSource::reloadFile()
{
    const QString path = localPath(m_location);
    if (m_watcher && !m_watcher->files().contains(QFileInfo(path).absoluteFilePath()) && QFileInfo::exists(path))
        m_watcher->addPath(QFileInfo(path).absoluteFilePath());
    // Read on the worker: a large file's bytes are then made and let go there.
    accept({path, {}});
}

// The content of `input`: its bytes, or the file it names read now; no value
// with the reason in `why` when the file cannot be read.
std::optional<QByteArray> CalendarSource::contentOf(const Input &input, QString *why)
{
    if (input.path.isEmpty())
        return input.data;
    QFile file(input.path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read the file: ") + file.errorString();
        return std::nullopt;
    }
    if (file.size() > ICalendarDocument::kMaxBytes) {
        *why = QStringLiteral("file larger than %1 bytes").arg(ICalendarDocument::kMaxBytes);
        return std::nullopt;
    }
    return file.read(ICalendarDocument::kMaxBytes + 1);
}

void CalendarSource::fetch()
{
    QNetworkRequest request(*m_remote);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("%1/%2").arg(QLatin1String(AppIdentity::kName),
                                                                                    QLatin1String(BREVICANTO_VERSION)));
    request.setRawHeader("Accept", "text/calendar, */*;q=0.5");
    m_oversized = false;
    m_lastFetch = QDateTime::currentDateTimeUtc();
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    // The cap holds whatever the server claims, so the body is measured as it arrives.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (received > ICalendarDocument::kMaxBytes || total > ICalendarDocument::kMaxBytes) {
            m_oversized = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishFetch(reply); });
}

void CalendarSource::finishFetch(QNetworkReply *reply)
{
    reply->deleteLater();
    m_reply.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_oversized)
        fail(QStringLiteral("response larger than %1 bytes").arg(ICalendarDocument::kMaxBytes), false);
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        fail(QStringLiteral("timed out"), true);
    else if (reply->error() != QNetworkReply::NoError)
        fail(fetchFailure(status, reply->error()), true);
    else
        accept({{}, reply->read(ICalendarDocument::kMaxBytes + 1)});
    // A parse started here reports the end of loading when it is done.
    if (!m_parsing)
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
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("fetch failed: the server redirected it elsewhere");
    default:
        return QStringLiteral("fetch failed (network error %1)").arg(int(error));
    }
}

// Content is read, hashed and parsed on the worker, one read after the
// other: content read while a parse runs waits for it, and only the newest waits.
void CalendarSource::accept(Input input)
{
    if (m_parsing) {
        m_queued = std::move(input);
        return;
    }
    const quint64 generation = ++m_generation;
    m_parsing = true;
    onWorker<ParseOutcome>(
        this,
        [input = std::move(input), known = m_contentHash] {
            ParseOutcome outcome;
            const std::optional<QByteArray> data = contentOf(input, &outcome.why);
            if (!data)
                return outcome;
            outcome.hash = hashOf(*data);
            outcome.unchanged = outcome.hash == known;
            if (!outcome.unchanged)
                outcome.document = ICalendarDocument::parse(*data, &outcome.why);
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
        accept(*std::exchange(m_queued, std::nullopt));
        return; // that parse reports the end of loading
    }
    Q_EMIT loadingFinished();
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
    if (parseDropped)
        Q_EMIT loadingFinished();
}

QString CalendarSource::displayAddress() const
{
    return m_remote ? m_remote->scheme() + QStringLiteral("://") + m_remote->host() + QStringLiteral("/…")
                    : QFileInfo(localPath(m_location)).fileName();
}
