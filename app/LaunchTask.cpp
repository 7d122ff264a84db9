#include "app/LaunchTask.h"

#include <QPointer>

LaunchTask::LaunchTask(QList<Step> steps, QObject *parent) : QObject(parent), m_steps(std::move(steps)) {}

void LaunchTask::start()
{
    cancel();
    m_running = true;
    Q_EMIT started();
    runStep(0, m_run);
}

void LaunchTask::cancel()
{
    ++m_run;
    m_running = false;
}

void LaunchTask::runStep(int index, quint64 run)
{
    if (run != m_run)
        return;
    if (index >= m_steps.size()) {
        m_running = false;
        Q_EMIT finished();
        return;
    }
    // A step's `next` may come late, twice or after this object is gone: only
    // the first call of the current run moves on.
    auto called = std::make_shared<bool>(false);
    m_steps[index]([self = QPointer(this), index, run, called] {
        if (!self || *called)
            return;
        *called = true;
        self->runStep(index + 1, run);
    });
}
