#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "platform/CalendarEvent.h"
#include "platform/ICalendarDocument.h"

class QFileSystemWatcher;
class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;
class QTimer;

// One calendar the user added: a local .ics file or an http(s)/webcal
// subscription address. Keeps the last content it could read, and offers it
// still when a later read fails (the file is replaced or grows past the
// bound, the new text is no calendar, the server does not answer), telling
// what went wrong and since when; tells when that content changes. A file
// is watched for changes; a subscription is fetched at most every
// kRemoteRefreshSeconds, asked with the validators of the last good read (a
// 304 is that content again, with no parse) and accepting gzip, with a size
// bound against bodies without end, a time-out between bytes and a deadline
// for the whole fetch. A file is read on a thread of its own with a deadline
// too, so a file system that never answers (a hung network mount) costs that
// calendar alone; only regular files are read. Content is parsed on a worker
// thread (a large file takes seconds), one parse at a time for all sources,
// keeping only what can still be offered; only the newest content read is kept.
// Documents are parsed, read and freed on that one worker thread only, so a
// document is never used by two threads at once and a large one never holds
// up the GUI thread.
class CalendarSource : public QObject {
    Q_OBJECT

public:
    static constexpr int kTransferTimeoutMs = 30000;
    // A whole subscription of a size honest calendars have (some tens of MB,
    // less compressed) arrives well within this even over a slow line; a
    // server that trickles it is given up.
    static constexpr int kFetchDeadlineMs = 300000;
    // A local disk answers at once; a network mount that has not answered by
    // then is treated as unreachable.
    static constexpr int kFileReadDeadlineMs = 30000;
    static constexpr int kRemoteRefreshSeconds = 300;
    static constexpr int kMaxRedirects = 5;
    // Meetings are offered from now on; what ended a day before a read is
    // let go as it is read (the clock may be set back a little meanwhile).
    static constexpr int kKeptPastSeconds = 86400;

    // Why the calendar could not be read lately; the meetings of the last
    // good read are offered meanwhile.
    struct Failure {
        enum class Kind {
            TooLarge,       // past ICalendarDocument::kMaxBytes, compressed or not
            NotACalendar,   // the text read is no calendar that can be read
            Damaged,        // a compressed body that cannot be undone
            FileUnreadable, // the file is gone, or no regular file, or not to be read
            TimedOut,       // no answer before the deadline
            Unreachable,    // the server could not be reached, or redirected it where it is not followed
            ServerError,    // the server answered with an error status
        };
        Kind kind = Kind::NotACalendar;
        QString why;     // in words, as lastError() tells it
        QDateTime since; // the first read that failed since the last good one
    };

    // `location` is a file path, a file: URL or a subscription address.
    CalendarSource(const QString &location, QNetworkAccessManager *network, QObject *parent = nullptr);
    ~CalendarSource() override;

    // The address a subscription is fetched from (webcal becomes https), or
    // nothing when `location` names a local file.
    static std::optional<QUrl> remoteAddress(const QString &location);

    QString location() const { return m_location; }
    bool isRemote() const { return m_remote.has_value(); }
    // The calendar's own name, else the file's base name or the server's host.
    QString title() const;
    // True once content was read and parsed, also while later reads fail.
    bool isReadable() const { return m_document.has_value(); }
    // A fetch, a read of the file or a parse is under way (a read given up at
    // its deadline no longer counts).
    bool isLoading() const { return !m_reply.isNull() || m_reading || m_parsing; }
    // Why the last read failed; empty after a good read.
    QString lastError() const { return m_failure ? m_failure->why : QString(); }
    std::optional<Failure> failure() const { return m_failure; }
    // When content was last read well (also when it had not changed); invalid before.
    QDateTime lastRead() const { return m_lastRead; }

    // Expands the content on the calling thread: for tests and tools. The
    // program reads a snapshot() on the worker instead.
    QList<CalendarEvent> eventsBetween(const QDateTime &from, const QDateTime &to) const;

    // The content as last read well, to be read on the worker (onWorker).
    struct Snapshot {
        std::optional<ICalendarDocument> document;
        QString title;
    };
    Snapshot snapshot() const { return {m_document, title()}; }

    // Runs `work` on the calendar worker, then `done` with its result on
    // `context`'s thread; nothing is delivered once `context` is gone.
    template <typename T>
    static void onWorker(QObject *context, std::function<T()> work, std::function<void(T)> done)
    {
        runThen(&startOnWorker, context, std::move(work), std::move(done));
    }

    // Frees a document on the worker: a large one takes longer than a frame.
    static void release(std::optional<ICalendarDocument> &&document);

    // How long a fetch may wait for data before it is given up.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    // How long a whole fetch, or a whole read of the file, may take.
    void setDeadline(int ms) { m_deadlineMs = ms; }
    // The clock that stamps lastRead and tells when a subscription is due
    // again (the owner's notion of now).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // A file is read again at most this often when nothing tells of a change.
    static constexpr int kFilePollSeconds = 55;

public Q_SLOTS:
    // Reads the file again when its bytes changed; fetches a subscription when
    // it is due, or at once with `force`.
    void reload(bool force = false);
    // For the owner's refreshes: reads the file again when its last read
    // began kFilePollSeconds ago or more (a change the watcher missed,
    // on a network mount, say), and not while one is under way; fetches a
    // subscription when it is due. A large file is read and hashed once a
    // minute, not at every refresh its own reading brings about.
    void poll();

Q_SIGNALS:
    // The content or its readability changed.
    void contentChanged();
    // A fetch of a subscription or the parse of new content ended, well or not.
    void loadingFinished();

private:
    // Runs `work` through `start` (onto some thread), then `done` with its
    // result on `context`'s thread, unless `context` is gone by then.
    template <typename T>
    static void runThen(void (*start)(std::function<void()>), QObject *context, std::function<T()> work,
                        std::function<void(T)> done)
    {
        auto *watcher = new QFutureWatcher<T>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
            watcher->deleteLater();
            done(watcher->future().takeResult());
        });
        auto promise = std::make_shared<QPromise<T>>();
        watcher->setFuture(promise->future());
        promise->start();
        start([promise, work = std::move(work)] {
            promise->addResult(work());
            promise->finish();
        });
    }

    void reloadFile();
    struct FileRead;
    void finishFileRead(quint64 read, FileRead result);
    void fetch();
    void get(const QUrl &url);
    void finishFetch(QNetworkReply *reply);
    // Follows a redirect from `from` to `to` (maybe relative); false, with
    // the failure told, when it is refused.
    bool follow(const QUrl &from, const QUrl &to);
    void deadlinePassed();
    void finishLoading();
    // What a read brought: the bytes, the content coding a server applied to
    // them, the validators it gave them, and which read it was.
    struct Content;
    // Parses new content on a worker, decoded first from the content coding
    // a server applied to it; the result arrives through the event loop.
    void accept(Content content);
    struct ParseOutcome;
    void install(ParseOutcome outcome);
    // The content read by `read` is the one held: read well again.
    void readAgain(quint64 read, const QByteArray &etag, const QByteArray &lastModified);
    static void startOnWorker(std::function<void()> job);
    static void startFileRead(std::function<void()> job);
    void fail(quint64 read, Failure::Kind kind, const QString &why);
    static QString fetchFailure(int status, QNetworkReply::NetworkError error);
    QString displayAddress() const;

    const QString m_location;
    const std::optional<QUrl> m_remote;
    QNetworkAccessManager *const m_network;
    QFileSystemWatcher *m_watcher = nullptr;
    QPointer<QNetworkReply> m_reply;
    int m_transferTimeoutMs = kTransferTimeoutMs;
    int m_deadlineMs;
    QTimer *m_deadline;
    bool m_oversized = false;
    int m_redirects = 0; // followed in this fetch
    QDateTime m_lastFetch;
    QDateTime m_lastFileRead; // when the last read of the file began
    // The file read under way, or the one last given up at its deadline that
    // has not returned yet: no other read starts while one still blocks.
    quint64 m_fileRead = 0;
    bool m_reading = false;     // and not given up
    bool m_readBlocked = false; // given up, not returned
    bool m_readAgain = false;   // changed while being read
    quint64 m_reads = 0; // reads begun: of the file, or fetches
    QByteArray m_contentHash;
    // The last good read's validators, asked with (If-None-Match, If-Modified-Since).
    QByteArray m_etag;
    QByteArray m_lastModified;
    std::unique_ptr<Content> m_queued; // read while a parse was under way
    bool m_parsing = false;
    std::optional<ICalendarDocument> m_document;
    std::optional<Failure> m_failure;
    quint64 m_failedRead = 0; // the read the failure came from
    QDateTime m_lastRead;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};
