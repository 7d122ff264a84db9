#pragma once

#include <QThread>
#include <QtGlobal>

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Compute threads for one engine run: every core up to 8 (beyond that the
// engines' matrix work stops scaling and the rest of the desktop suffers).
// BREVICANTO_ENGINE_THREADS overrides it, e.g. on a shared build machine.
inline int engineThreadCount()
{
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("BREVICANTO_ENGINE_THREADS", &ok);
    if (ok && forced > 0)
        return std::min(forced, 64);
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

// Background decoding (a recorded file) on this thread gives way to foreground
// decoding (the live transcript) on others: a higher nice value, which the
// engine's compute threads started from here inherit. Lowering one's own
// priority needs no privilege; a failure leaves it as it was.
inline void lowerCurrentThreadPriority()
{
    constexpr int kBackgroundNice = 5;
    const auto tid = id_t(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, tid) < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}
