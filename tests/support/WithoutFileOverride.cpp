#include "WithoutFileOverride.h"

#include <QtGlobal>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// The raw calls: they act on the calling thread alone, which is the point.
bool effectiveSet(__user_cap_data_struct (&data)[2], bool write)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(write ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

WithoutFileOverride::WithoutFileOverride()
{
    __user_cap_data_struct data[2] = {};
    if (!effectiveSet(data, false) || !(data[0].effective & kOverrides))
        return;
    data[0].effective &= ~kOverrides;
    m_dropped = effectiveSet(data, true);
    m_ok = m_dropped;
}

WithoutFileOverride::~WithoutFileOverride()
{
    if (!m_dropped)
        return;
    // Still permitted: taking them back is allowed.
    __user_cap_data_struct data[2] = {};
    if (!effectiveSet(data, false))
        qFatal("could not read the thread's capabilities");
    data[0].effective |= kOverrides;
    if (!effectiveSet(data, true))
        qFatal("could not take back the file capabilities");
}
