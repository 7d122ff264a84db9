#pragma once

#include <QThread>
#include <QtGlobal>

#include <algorithm>

#include "platform/ThreadPriority.h"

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
