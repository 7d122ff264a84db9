#include "support/PeakMemory.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// A "Vm...:  N kB" line of /proc/self/status, in bytes.
std::optional<qint64> statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(field)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong() * 1024;
}

} // namespace

PeakMemory::PeakMemory()
{
    // "5" resets the peak resident size to the current one (proc(5)).
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1 && clearRefs.flush())
        m_start = statusBytes("VmRSS");
}

std::optional<qint64> PeakMemory::growthBytes() const
{
    const std::optional<qint64> peak = statusBytes("VmHWM");
    if (!m_start || !peak)
        return std::nullopt;
    return *peak - *m_start;
}
