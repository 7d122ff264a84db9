/*
 * Backs the real-time scheduler with QTimer single shots and hands out one shared instance, built
 * on first use.
 */
#include "settings/DelayScheduler.h"

#include <QTimer>

namespace {

class RealTimeScheduler : public DelayScheduler
{
public:
    void schedule(int milliseconds, QObject *context, std::function<void()> callback) override
    {
        QTimer::singleShot(milliseconds, context, std::move(callback));
    }
};

} // namespace

DelayScheduler &DelayScheduler::realTime()
{
    static RealTimeScheduler scheduler;
    return scheduler;
}
