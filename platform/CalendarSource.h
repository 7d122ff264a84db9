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
// subscription address. Keeps the last content it could read and tells when
// that content changes. A file is watched for changes; a subscription is
// fetched at most every kRemoteRefreshSeconds, with a size cap, a time-out
// between bytes and a deadline for the whole fetch. A file is read on a
// thread of its own with a deadline too, so a file system that never answers
// (a hung network mount) costs that calendar alone; only regular files are read.
// Content is parsed on a worker thread (a large file takes seconds), one parse
// at a time for all sources; only the newest content read is kept.
// Documents are parsed, read and freed on that one worker thread only, so a
// document is never used by two threads at once and a large one never holds
// up the GUI thread.
class CalendarSource : public QObject {
    Q_OBJECT

public:
    static constexpr int kTransferTimeoutMs = 30000;
    // A whole subscription (at most ICalendarDocument::kMaxBytes) arrives well
    // within this even over a slow line; a server that trickles it is given up.
    static constexpr int kFetchDeadlineMs = 120000;
    // A local disk answers at once; a network mount that has not answered by
    // then is treated as unreachable.
    static constexpr int kFileReadDeadlineMs = 30000;
    static constexpr int kRemoteRefreshSeconds = 300;
    static constexpr int kMaxRedirects = 5;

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
    // True once content was read and parsed, until the source can no longer be read.
    bool isReadable() const { return m_document.has_value(); }
    // A fetch, a read of the file or a parse is under way (a read given up at
    // its deadline no longer counts).
    bool isLoading() const { return !m_reply.isNull() || m_reading || m_parsing; }
    // Why the last read failed; empty after a good read.
    QString lastError() const { return m_lastError; }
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

public Q_SLOTS:
    // Reads the file again when its bytes changed; fetches a subscription when
    // it is due, or at once with `force`.
    void reload(bool force = false);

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
    void finishFetch(QNetworkReply *reply);
    void deadlinePassed();
    void finishLoading();
    // Parses new content on a worker, decoded first from the content coding
    // a server applied to it; the result arrives through the event loop.
    void accept(QByteArray data, QByteArray contentEncoding = {});
    struct ParseOutcome;
    void install(quint64 generation, ParseOutcome outcome);
    static void startOnWorker(std::function<void()> job);
    static void startFileRead(std::function<void()> job);
    void fail(const QString &why, bool keepContent);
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
    QDateTime m_lastFetch;
    // The file read under way, or the one last given up at its deadline that
    // has not returned yet: no other read starts while one still blocks.
    quint64 m_fileRead = 0;
    bool m_reading = false;     // and not given up
    bool m_readBlocked = false; // given up, not returned
    bool m_readAgain = false;   // changed while being read
    QByteArray m_contentHash;
    std::optional<std::pair<QByteArray, QByteArray>> m_queued; // read while a parse was under way, with its coding
    quint64 m_generation = 0; // of the newest parse started
    bool m_parsing = false;
    std::optional<ICalendarDocument> m_document;
    QString m_lastError;
    QDateTime m_lastRead;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};
