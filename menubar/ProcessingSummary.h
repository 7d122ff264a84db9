#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

#include "model/Meeting.h"

// What the processing panel shows of the meeting that was just stopped: which
// meeting, the header's status word, and its three pipeline steps.
class ProcessingSummary
{
public:
    enum class StepState { done, active, pending, failed };

    struct Step {
        QString label;
        QString sub;
        StepState state = StepState::pending;
        bool operator==(const Step &) const = default;
    };

    // Reads a file's size; none when it cannot be read. Tests and screens
    // pass their own; the default asks the file system.
    using FileSize = std::function<std::optional<qint64>(const QUrl &)>;
    static std::optional<qint64> fileSystemSize(const QUrl &file);

    // The meeting with the active id, else the newest one, else none.
    static std::optional<Meeting> shownMeeting(const std::optional<QUuid> &activeMeetingId,
                                               const QList<Meeting> &meetings);
    // "in progress" while transcribing, "almost there" while the notes are
    // written, else none.
    static std::optional<QString> statusWord(const std::optional<Meeting> &meeting);
    // "· 42m" beside the title, or none without a recorded length.
    static std::optional<QString> lengthBesideTitle(const Meeting &meeting);
    // The microphone file's size and the clock length, joined by " · ".
    static QString capturedSub(const Meeting &meeting, const FileSize &fileSize = &fileSystemSize);
    static QList<Step> steps(const Meeting &meeting, const FileSize &fileSize = &fileSystemSize);
};
