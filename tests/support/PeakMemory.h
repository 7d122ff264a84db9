#pragma once

#include <QtGlobal>

#include <optional>

// How far the process's resident memory rose above what it held when the
// measure began: the kernel's peak (VmHWM), reset for this process, less the
// resident size then (VmRSS). Counts every thread and every allocator, the
// sanitizers' own included, so it measures no less than the code under test takes.
class PeakMemory {
public:
    // Resets the peak; fails the measure (growthBytes() gives nothing) where
    // the kernel does not let it be reset.
    PeakMemory();

    std::optional<qint64> growthBytes() const;

private:
    std::optional<qint64> m_start;
};
