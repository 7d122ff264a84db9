#include "support/FileSizeLimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // A write past the limit fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    m_ok = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
    rlimit capped = m_previous;
    capped.rlim_cur = bytes;
    m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
}

void FileSizeLimit::lift()
{
    if (m_ok)
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
}
