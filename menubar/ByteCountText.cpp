#include "menubar/ByteCountText.h"

#include <QLocale>

#include <cmath>

QString ByteCountText::format(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // From the size that would round up to 1,000 KB on, megabytes with at most one decimal.
    if (bytes >= 999500) {
        const double tenths = std::round(double(bytes) / 1e5);
        const bool whole = std::fmod(tenths, 10.0) == 0.0;
        return english.toString(tenths / 10.0, 'f', whole ? 0 : 1) + QStringLiteral(" MB");
    }
    const qint64 kilobytes = std::max<qint64>(1, std::llround(double(bytes) / 1000.0));
    return english.toString(kilobytes) + QStringLiteral(" KB");
}
