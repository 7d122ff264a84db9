#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

// Runs `handle(future)` on `context`'s thread once `future` has finished
// (with a result, failed or cancelled), and never once `context` is gone:
// the watcher is the context's child. Use it instead of
// QFuture::then(context, ...), whose continuation still runs, and asserts,
// when the context is destroyed before the future finishes.
// Call on the context's thread.
template <typename T, typename Handle>
void continueOn(QObject *context, const QFuture<T> &future, Handle handle)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handle = std::move(handle)]() mutable {
                         watcher->deleteLater();
                         handle(watcher->future());
                     });
    watcher->setFuture(future);
}
