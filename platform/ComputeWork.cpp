#include "platform/ComputeWork.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

QThreadPool &ComputeWork::pool()
{
    // Never deleted: jobs may still run when statics go. The application
    // object waits for them as it goes, as it does for the global pool.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("ComputeWork"));
        qAddPostRoutine([] { ComputeWork::pool().waitForDone(); });
        return p;
    }();
    return *pool;
}
