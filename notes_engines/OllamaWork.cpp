#include "notes_engines/OllamaWork.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <mutex>

#include "platform/EngineStop.h"

namespace OllamaWork {

namespace {

// Operations at once: a meeting's names and notes run one after the other,
// so more than a few means several meetings wait on one server.
constexpr int kWorkers = 4;

std::atomic<bool> g_quitting = false;

struct Operations {
    QMutex mutex;
    quint64 next = 0;
    QHash<quint64, QFuture<void>> running;
};

Operations &operations()
{
    static Operations *list = new Operations;
    return *list;
}

void cancelAll()
{
    g_quitting = true;
    Operations &ops = operations();
    QMutexLocker lock(&ops.mutex);
    for (QFuture<void> &operation : ops.running)
        operation.cancel();
}

} // namespace

QThreadPool &pool()
{
    static QThreadPool workers;
    static EngineStop::Registration stopOnQuit;
    static std::once_flag once;
    std::call_once(once, [] {
        workers.setMaxThreadCount(kWorkers);
        workers.setObjectName(QStringLiteral("OllamaProvider"));
        stopOnQuit = EngineStop::add(cancelAll, [](QDeadlineTimer deadline) {
            return workers.waitForDone(int(deadline.remainingTime()));
        });
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, cancelAll);
    });
    return workers;
}

bool quitting()
{
    return g_quitting.load();
}

Running::Running(QFuture<void> operation)
{
    Operations &ops = operations();
    QMutexLocker lock(&ops.mutex);
    m_id = ops.next++;
    ops.running.insert(m_id, operation);
    // Quitting began before the work did: it ends at its first check.
    if (g_quitting)
        operation.cancel();
}

Running::~Running()
{
    Operations &ops = operations();
    QMutexLocker lock(&ops.mutex);
    ops.running.remove(m_id);
}

} // namespace OllamaWork
