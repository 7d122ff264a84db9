#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

// The Ollama engine's operations run on worker threads of their own, each
// one or several requests in turn, each request waited for there: the GUI
// thread never waits on the server. Quitting cancels every operation under
// way (its request is aborted) and waits for the workers.
namespace OllamaWork {

struct Context {
    // Cancelled with the operation: hand it to the requests to abort them.
    QFuture<void> abort;
    // The operation was cancelled, or the application is quitting.
    std::function<bool()> isCancelled;
};

QThreadPool &pool();

// Keeps `operation` where quitting can cancel it, for its lifetime.
class Running {
public:
    explicit Running(QFuture<void> operation);
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    quint64 m_id = 0;
};

bool quitting();

// Runs `work` (a callable taking the Context and returning T) on a worker.
// The future's progress reaches 1 when the work begins; cancelled, it holds
// no result.
template <typename T, typename Work>
QFuture<T> run(Work work)
{
    return QtConcurrent::run(&pool(), [work = std::move(work)](QPromise<T> &promise) {
        promise.setProgressRange(0, 1);
        promise.setProgressValue(1);
        const QFuture<void> operation(promise.future());
        const Running running(operation);
        T result = work(Context{operation, [&promise] { return promise.isCanceled() || quitting(); }});
        if (!promise.isCanceled())
            promise.addResult(std::move(result));
    });
}

} // namespace OllamaWork
