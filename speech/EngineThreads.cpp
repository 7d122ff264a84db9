#include "speech/EngineThreads.h"

#include <QFile>
#include <QSet>
#include <QThread>
#include <QtGlobal>

#include <algorithm>

#include <sched.h>

namespace {

QByteArray topologyValue(int cpu, const char *name)
{
    QFile file(QStringLiteral("/sys/devices/system/cpu/cpu%1/topology/%2").arg(cpu).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

int countPhysicalCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return std::max(1, QThread::idealThreadCount());
    QSet<QByteArray> cores;
    int cpus = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        ++cpus;
        const QByteArray package = topologyValue(cpu, "physical_package_id");
        const QByteArray core = topologyValue(cpu, "core_id");
        // Without the topology every CPU counts as a core of its own.
        cores.insert(core.isEmpty() ? QByteArray("cpu " + QByteArray::number(cpu)) : QByteArray(package + '/' + core));
    }
    return std::clamp(int(cores.size()), 1, std::max(1, cpus));
}

} // namespace

int physicalCoreCount()
{
    static const int cores = countPhysicalCores();
    return cores;
}

namespace {

// BREVICANTO_ENGINE_THREADS when it holds a positive number, else 0.
int forcedThreadCount()
{
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("BREVICANTO_ENGINE_THREADS", &ok);
    return ok && forced > 0 ? std::min(forced, 64) : 0;
}

} // namespace

int engineThreadCount(EngineWork work)
{
    if (const int forced = forcedThreadCount())
        return forced;
    return engineThreadShare(work, physicalCoreCount());
}

int sharedEngineThreadCount()
{
    if (const int forced = forcedThreadCount())
        return forced;
    return sharedEngineThreadShare(physicalCoreCount());
}

int sharedEngineThreadShare(int cores)
{
    return std::clamp(cores, 1, 8);
}

int engineThreadShare(EngineWork work, int cores)
{
    const int live = cores < 2 * kLiveEngineThreads ? std::max(1, cores / 2) : kLiveEngineThreads;
    if (work == EngineWork::live)
        return live;
    return std::clamp(cores - live, 1, 8);
}
