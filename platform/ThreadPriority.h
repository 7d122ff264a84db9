#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Background work on this thread (decoding a recorded file, writing the
// library) gives way to the window and to foreground work on other threads:
// a higher nice value, which threads started from here inherit. Lowering
// one's own priority needs no privilege; a failure leaves it as it was.
inline void lowerCurrentThreadPriority()
{
    constexpr int kBackgroundNice = 5;
    const auto tid = id_t(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, tid) < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}
