#pragma once

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>

#include "platform/EngineStop.h"

// A notes engine's own worker threads: its operations run there (a model's
// requests, or requests to a server waited for there), never on the GUI
// thread. Quitting cancels every operation under way, which aborts a request
// it waits for and stops a model at its next check, and waits for the
// workers before the process ends. Each engine keeps one for the process.
class EngineWorkers {
public:
    struct Context {
        // Cancelled with the operation: requests handed it are aborted.
        QFuture<void> operation;
        // The operation was cancelled, or the application is quitting.
        std::function<bool()> isCancelled;
    };

    EngineWorkers(const QString &name, int threads);
    EngineWorkers(const EngineWorkers &) = delete;
    EngineWorkers &operator=(const EngineWorkers &) = delete;

    // Runs `work` (a callable taking the Context and returning T) on a
    // worker. The future's progress reaches 1 when the work begins, not when
    // it is queued; cancelled, it holds no result.
    template <typename T, typename Work>
    QFuture<T> run(Work work)
    {
        return QtConcurrent::run(&m_pool, [this, work = std::move(work)](QPromise<T> &promise) {
            promise.setProgressRange(0, 1);
            promise.setProgressValue(1);
            const QFuture<void> operation(promise.future());
            const quint64 id = track(operation);
            T result = work(Context{operation, [this, &promise] { return promise.isCanceled() || m_quitting.load(); }});
            untrack(id);
            if (!promise.isCanceled())
                promise.addResult(std::move(result));
        });
    }

private:
    quint64 track(QFuture<void> operation);
    void untrack(quint64 id);
    void cancelAll();

    std::atomic<bool> m_quitting = false;
    QMutex m_mutex;
    quint64 m_next = 0;
    QHash<quint64, QFuture<void>> m_running;
    // Gone before what its threads use, and after quitting stopped calling it.
    QThreadPool m_pool;
    EngineStop::Registration m_stopOnQuit;
};
