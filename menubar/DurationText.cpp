/*
 * Turns recording times into panel text with integer division, so leftover fractions of a unit are
 * dropped. The two length functions take plain seconds, which recordedSeconds() can supply from a
 * stored meeting.
 */
#include "menubar/DurationText.h"

#include <cstdlib>

QString DurationText::elapsed(const RecordingState &state, const QDateTime &tick)
{
    if (state.kind != RecordingState::Kind::recording)
        return QStringLiteral("0:00");
    // Cut toward zero: a clock that runs slightly behind the start reads 0:00.
    const qint64 seconds = state.startedAt.msecsTo(tick) / 1000;
    return QString::asprintf("%lld:%02lld", seconds / 60, std::abs(seconds % 60));
}

std::optional<qint64> DurationText::recordedSeconds(const Meeting &meeting)
{
    if (!meeting.endedAt)
        return std::nullopt;
    const qint64 milliseconds = meeting.startedAt.msecsTo(*meeting.endedAt);
    // An end equal to the start gives nothing, while a 400 ms recording passes and gives 0
    // seconds.
    if (milliseconds <= 0)
        return std::nullopt;
    return milliseconds / 1000;
}

QString DurationText::shortLength(qint64 seconds)
{
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(seconds / 60);
    // 3905 s gives 3905 / 3600 = 1 and 305 / 60 = 5, so "1h 5m".
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString DurationText::clockLength(qint64 seconds)
{
    if (seconds < 3600)
        return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}
