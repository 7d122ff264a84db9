#include "model/DurableJSONQueue.h"

#include <QHash>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "model/DurableJSON.h"
#include "platform/ThreadPriority.h"

namespace {

struct Job {
    QString path;
    std::function<bool(const QString &)> write;
    QList<std::function<void()>> saved;
};

} // namespace

struct DurableJSONQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;    // the worker: a job, or the end
    std::condition_variable settled; // flush(): nothing waits, nothing runs
    std::deque<Job> waiting;         // at most one job per file
    QHash<QString, Job> failed;      // per file, the newest state that could not be written
    bool running = false;
    // Whether a save waits, runs or failed: set under the mutex, read without.
    std::atomic_bool unsaved = false;
    bool stopping = false;
    QList<std::function<void()>> written; // callbacks for the context thread
    bool deliveryPosted = false;
    bool retryPosted = false;
    std::chrono::milliseconds retryInterval = kDefaultRetryInterval;
    std::chrono::milliseconds nextRetry = kDefaultRetryInterval;
    std::thread worker;

    // Puts every failed state of a file that may still be written back in
    // line. Under the mutex.
    void requeueFailed()
    {
        for (auto it = failed.begin(); it != failed.end();) {
            if (DurableJSON::isProtected(it.key())) {
                ++it;
                continue;
            }
            waiting.push_back(std::move(it.value()));
            it = failed.erase(it);
        }
        noteUnsaved();
    }

    // Under the mutex, after every change of waiting, running or failed.
    void noteUnsaved() { unsaved = !waiting.empty() || running || !failed.isEmpty(); }
};

DurableJSONQueue::DurableJSONQueue(QObject *context) : d(std::make_shared<Shared>()), m_context(context)
{
    Shared *s = d.get();
    const std::weak_ptr<Shared> weak = d;
    // The worker posts to the context thread; those calls check that the
    // queue still exists (it ends the worker before it goes).
    const auto post = [this, weak, context](void (DurableJSONQueue::*method)()) {
        QMetaObject::invokeMethod(context, [this, weak, method] {
            if (weak.lock())
                (this->*method)();
        }, Qt::QueuedConnection);
    };
    s->worker = std::thread([s, post] {
        // A save of a large library runs for seconds; on a busy machine the
        // window goes first.
        lowerCurrentThreadPriority();
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->wake.wait(lock, [s] { return s->stopping || !s->waiting.empty(); });
            if (s->waiting.empty())
                return;
            Job job = std::move(s->waiting.front());
            s->waiting.pop_front();
            s->running = true;
            s->noteUnsaved();
            lock.unlock();
            const bool ok = job.write(job.path);
            lock.lock();
            s->running = false;
            if (ok) {
                s->nextRetry = s->retryInterval;
                s->written.append(job.saved);
                if (!s->written.isEmpty() && !std::exchange(s->deliveryPosted, true))
                    post(&DurableJSONQueue::deliver);
            } else {
                auto newer = std::find_if(s->waiting.begin(), s->waiting.end(),
                                          [&](const Job &j) { return j.path == job.path; });
                if (newer != s->waiting.end()) {
                    newer->saved = job.saved + newer->saved;
                } else {
                    const bool retry = !DurableJSON::isProtected(job.path);
                    s->failed.insert(job.path, std::move(job));
                    if (retry && !std::exchange(s->retryPosted, true))
                        post(&DurableJSONQueue::scheduleRetry);
                }
            }
            s->noteUnsaved();
            s->settled.notify_all();
            // The job may hold the last copy of a large list: it goes without
            // the lock, which the window's thread takes at every edit.
            lock.unlock();
            job = {};
            lock.lock();
        }
    });
}

DurableJSONQueue::~DurableJSONQueue()
{
    flush();
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->worker.join();
}

void DurableJSONQueue::enqueue(const QString &path, std::function<bool(const QString &)> write, std::function<void()> saved)
{
    Job dropped; // let go after the lock
    {
        std::lock_guard lock(d->mutex);
        Job job{path, std::move(write), {}};
        if (d->failed.contains(path))
            job.saved = d->failed.take(path).saved;
        // The older state of this file is dropped; the newer one goes last,
        // so the files are written in the order their states were asked.
        auto older = std::find_if(d->waiting.begin(), d->waiting.end(), [&](const Job &j) { return j.path == path; });
        if (older != d->waiting.end()) {
            job.saved = older->saved + job.saved;
            dropped = std::move(*older);
            d->waiting.erase(older);
        }
        if (saved)
            job.saved.append(std::move(saved));
        d->waiting.push_back(std::move(job));
        d->noteUnsaved();
    }
    d->wake.notify_one();
}

void DurableJSONQueue::flush()
{
    {
        std::unique_lock lock(d->mutex);
        d->settled.wait(lock, [this] { return d->waiting.empty() && !d->running; });
    }
    deliver();
}

void DurableJSONQueue::retryFailedAndFlush()
{
    {
        std::lock_guard lock(d->mutex);
        d->requeueFailed();
    }
    d->wake.notify_one();
    flush();
}

bool DurableJSONQueue::hasUnsavedChanges() const
{
    return d->unsaved;
}

std::chrono::milliseconds DurableJSONQueue::retryInterval() const
{
    std::lock_guard lock(d->mutex);
    return d->retryInterval;
}

void DurableJSONQueue::setRetryInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(d->mutex);
    d->retryInterval = interval;
    d->nextRetry = interval;
}

void DurableJSONQueue::scheduleRetry()
{
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(d->mutex);
        wait = d->nextRetry;
        d->nextRetry = std::min(d->nextRetry * 2, kLongestRetryInterval);
    }
    const std::weak_ptr<Shared> weak = d;
    QTimer::singleShot(wait, m_context, [this, weak] {
        const std::shared_ptr<Shared> s = weak.lock();
        if (!s)
            return;
        {
            std::lock_guard lock(s->mutex);
            s->retryPosted = false;
            s->requeueFailed();
        }
        s->wake.notify_one();
    });
}

void DurableJSONQueue::deliver()
{
    QList<std::function<void()>> callbacks;
    {
        std::lock_guard lock(d->mutex);
        callbacks = std::exchange(d->written, {});
        d->deliveryPosted = false;
    }
    for (const std::function<void()> &callback : callbacks)
        callback();
}
