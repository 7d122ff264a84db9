#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "model/DurableJSON.h"

#include <chrono>
#include <functional>
#include <memory>

// Library saves off the calling thread. save() takes a snapshot of the list
// (an implicitly shared copy: asking costs next to nothing, whatever the
// library's size) and a worker thread of the queue's own writes it through
// DurableJSON::save, so a large library never holds up the window.
//
// Saves are written in the order they were asked. A save still waiting for
// its file is replaced by a newer one of the same file: only the newest state
// is written (the caller's list in memory is the truth; every save carries
// all of it). A save that fails (announced by DurableJSON like any other) is
// tried again after a pause that grows from retryInterval() to five minutes,
// and at once when a newer state of that file comes; a file protected from
// overwriting is not retried.
//
// `saved` callbacks run on the context object's thread once the file holds
// that state or a newer one, in the order the saves were asked; never for a
// state that did not reach the disk.
//
// Used from the context object's thread only; the context outlives the queue
// (typically it owns it).
class DurableJSONQueue
{
public:
    explicit DurableJSONQueue(QObject *context);
    // Writes what is still waiting (flush()) and ends the worker.
    ~DurableJSONQueue();
    DurableJSONQueue(const DurableJSONQueue &) = delete;
    DurableJSONQueue &operator=(const DurableJSONQueue &) = delete;

    template <typename T>
    void save(const QList<T> &records, const QString &path, std::function<void()> saved = {})
    {
        enqueue(path, [records](const QString &file) { return DurableJSON::save(records, file); }, std::move(saved));
    }

    // Blocks until every save asked so far has been written or has failed,
    // then runs the callbacks of those written.
    void flush();
    // Gives every failed save one more attempt now and waits for it (a quit).
    void retryFailedAndFlush();

    // True while a save waits, runs or waits to be tried again.
    bool hasUnsavedChanges() const;

    std::chrono::milliseconds retryInterval() const;
    void setRetryInterval(std::chrono::milliseconds interval);
    static constexpr std::chrono::milliseconds kDefaultRetryInterval{5000};
    static constexpr std::chrono::milliseconds kLongestRetryInterval{300000};

private:
    struct Shared;
    void enqueue(const QString &path, std::function<bool(const QString &)> write, std::function<void()> saved);
    void scheduleRetry();
    void deliver();

    std::shared_ptr<Shared> d;
    QPointer<QObject> m_context;
};
