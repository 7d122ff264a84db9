#include "notes_engines/EngineWorkers.h"

#include <QCoreApplication>

EngineWorkers::EngineWorkers(const QString &name, int threads)
{
    m_pool.setMaxThreadCount(threads);
    m_pool.setObjectName(name);
    m_stopOnQuit = EngineStop::add([this] { cancelAll(); },
                                   [this](QDeadlineTimer deadline) { return m_pool.waitForDone(int(deadline.remainingTime())); });
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [this] { cancelAll(); });
}

quint64 EngineWorkers::track(QFuture<void> operation)
{
    QMutexLocker lock(&m_mutex);
    const quint64 id = m_next++;
    m_running.insert(id, operation);
    // Quitting began before the work did: it ends at its first check.
    if (m_quitting)
        operation.cancel();
    return id;
}

void EngineWorkers::untrack(quint64 id)
{
    QMutexLocker lock(&m_mutex);
    m_running.remove(id);
}

void EngineWorkers::cancelAll()
{
    m_quitting = true;
    QMutexLocker lock(&m_mutex);
    for (QFuture<void> &operation : m_running)
        operation.cancel();
}
