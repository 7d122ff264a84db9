#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "model/Meeting.h"
#include "state/RecordingState.h"

// The panel's clocks and lengths.
class DurationText
{
public:
    // Time since the recording began at `tick`, "%d:%02d" with no hour field
    // (75 minutes read 75:03); "0:00" unless the state is recording.
    static QString elapsed(const RecordingState &state, const QDateTime &tick);

    // Whole seconds from start to end of a finished recording; none while it
    // has no end or the end is not after the start.
    static std::optional<qint64> recordedSeconds(const Meeting &meeting);
    // "0m", "42m", "1h 5m".
    static QString shortLength(qint64 seconds);
    // "42:05", "1:05:09".
    static QString clockLength(qint64 seconds);
};
