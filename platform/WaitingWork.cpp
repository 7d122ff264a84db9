#include "platform/WaitingWork.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

// Far more than the waits a person can set going at once (a start and a
// stop per recording, a download, an export); a limit only so that a fault
// that queues jobs without end cannot make threads without end.
constexpr int kMaxThreads = 256;

} // namespace

QThreadPool &WaitingWork::pool()
{
    // Never deleted: jobs may still run when statics go. The application
    // object waits for them as it goes, as it does for the global pool.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(kMaxThreads);
        p->setObjectName(QStringLiteral("WaitingWork"));
        qAddPostRoutine([] { WaitingWork::pool().waitForDone(); });
        return p;
    }();
    return *pool;
}
