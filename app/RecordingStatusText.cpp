/*
 * Turns a recording state into one translated line, or an empty string when there is nothing to
 * report.
 */
#include "app/RecordingStatusText.h"

#include <QCoreApplication>
#include <QLocale>

namespace RecordingStatusText {

QString describe(const RecordingState &state)
{
    switch (state.kind) {
    case RecordingState::Kind::recording:
        // startedAt is shown in local time: a start at 14:05 UTC reads as 16:05 where the clock is
        // two hours ahead, in the locale's short format.
        return QCoreApplication::translate("RecordingStatusText", "Recording since %1")
            .arg(QLocale().toString(state.startedAt.toLocalTime().time(), QLocale::ShortFormat));
    case RecordingState::Kind::processing:
        return QCoreApplication::translate("RecordingStatusText", "Saving the recording\u2026");
    case RecordingState::Kind::requestingPermission:
        return QCoreApplication::translate("RecordingStatusText", "Starting\u2026");
    case RecordingState::Kind::error:
        return state.message;
    case RecordingState::Kind::idle:
        break;
    }
    return {};
}

} // namespace RecordingStatusText
