/*
 * Turns a meeting's stored statuses into the words and step states of the processing page. The
 * functions are static and keep nothing between calls, so a result depends only on the arguments
 * and, for file sizes, on the reader passed in. shownMeeting picks the meeting first, and the
 * others then describe it. The transcription and insights statuses are translated separately, so
 * one step can fail without changing how the other reads.
 */
#include "menubar/ProcessingSummary.h"

#include <QFileInfo>

#include "menubar/ByteCountText.h"
#include "menubar/DurationText.h"

std::optional<qint64> ProcessingSummary::fileSystemSize(const QUrl &file)
{
    const QFileInfo info(file.toLocalFile());
    // A URL that is not local, a directory and a missing file all give none. An existing empty
    // file gives 0, which is a size.
    if (!file.isLocalFile() || !info.isFile())
        return std::nullopt;
    return info.size();
}

std::optional<Meeting> ProcessingSummary::shownMeeting(const std::optional<QUuid> &activeMeetingId,
                                                       const QList<Meeting> &meetings)
{
    // An id that matches no meeting falls through to the first in the list, just as if no id were
    // given.
    if (activeMeetingId) {
        for (const Meeting &meeting : meetings)
            if (meeting.id == *activeMeetingId)
                return meeting;
    }
    if (meetings.isEmpty())
        return std::nullopt;
    // The front counts as the newest, so this relies on the list being ordered newest first.
    return meetings.front();
}

std::optional<QString> ProcessingSummary::statusWord(const std::optional<Meeting> &meeting)
{
    if (!meeting)
        return std::nullopt;
    // Transcription is tested first, so it wins if both stages are marked as running. Queued,
    // finished and failed stages give no word.
    if (meeting->transcriptionStatus == TranscriptionStatus::transcribing)
        return QStringLiteral("in progress");
    if (meeting->insightsStatus == InsightsStatus::generating)
        return QStringLiteral("almost there");
    return std::nullopt;
}

std::optional<QString> ProcessingSummary::lengthBesideTitle(const Meeting &meeting)
{
    const std::optional<qint64> seconds = DurationText::recordedSeconds(meeting);
    if (!seconds)
        return std::nullopt;
    return QStringLiteral("\u00B7 ") + DurationText::shortLength(*seconds);
}

QString ProcessingSummary::capturedSub(const Meeting &meeting, const FileSize &fileSize)
{
    QStringList parts;
    if (meeting.micAudioURL) {
        // The reader is called only when there is a microphone file, and it must not be empty
        // then, as calling an empty std::function throws.
        if (const std::optional<qint64> bytes = fileSize(*meeting.micAudioURL))
            parts << ByteCountText::format(*bytes);
    }
    if (const std::optional<qint64> seconds = DurationText::recordedSeconds(meeting))
        parts << DurationText::clockLength(*seconds);
    // A missing part leaves no stray separator: one part stands alone, and with neither the result
    // is an empty string.
    return parts.join(QStringLiteral(" \u00B7 "));
}

QList<ProcessingSummary::Step> ProcessingSummary::steps(const Meeting &meeting, const FileSize &fileSize)
{
    // The label set here is carried through each case below, which replaces the whole step.
    Step transcribing{QStringLiteral("Transcribing"), {}, StepState::pending};
    switch (meeting.transcriptionStatus) {
    case TranscriptionStatus::pending:
        transcribing = {transcribing.label, QStringLiteral("queued"), StepState::pending};
        break;
    case TranscriptionStatus::transcribing:
        transcribing = {transcribing.label, QStringLiteral("in progress"), StepState::active};
        break;
    case TranscriptionStatus::done:
        transcribing = {transcribing.label, QStringLiteral("complete"), StepState::done};
        break;
    case TranscriptionStatus::failed:
        transcribing = {transcribing.label, QStringLiteral("failed"), StepState::failed};
        break;
    }
    Step summarizing{QStringLiteral("Summarizing"), {}, StepState::pending};
    switch (meeting.insightsStatus) {
    case InsightsStatus::pending:
        summarizing = {summarizing.label, QStringLiteral("queued"), StepState::pending};
        break;
    case InsightsStatus::generating:
        summarizing = {summarizing.label, QStringLiteral("in progress"), StepState::active};
        break;
    case InsightsStatus::done:
        summarizing = {summarizing.label, QStringLiteral("complete"), StepState::done};
        break;
    case InsightsStatus::failed:
        summarizing = {summarizing.label, QStringLiteral("failed"), StepState::failed};
        break;
    case InsightsStatus::skipped:
        // StepState has no value for skipped, so the step keeps the empty ring of a pending one
        // and only the word tells them apart.
        summarizing = {summarizing.label, QStringLiteral("skipped"), StepState::pending};
        break;
    }
    // The order is the order on screen. Capture counts as done whatever the other statuses are,
    // even when neither size nor length is known.
    return {Step{QStringLiteral("Audio captured"), capturedSub(meeting, fileSize), StepState::done}, transcribing,
            summarizing};
}
