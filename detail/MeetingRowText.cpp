/*
 * Turns a stored meeting into the strings and values one list row shows, without a widget or any
 * state of its own. Missing data gives a fixed text, an empty optional or an empty result. A
 * separate comparison tells whether two versions of a meeting would read the same in a row, so it
 * has to cover the fields the texts are made from.
 */
#include "detail/MeetingRowText.h"

#include <QCoreApplication>

QString MeetingRowText::title(const Meeting &meeting)
{
    return meeting.title.isEmpty() ? QStringLiteral("Untitled meeting") : meeting.title;
}

QString MeetingRowText::durationText(const Meeting &meeting)
{
    if (!meeting.endedAt)
        return QStringLiteral("\u2014");
    const qint64 milliseconds = meeting.startedAt.msecsTo(*meeting.endedAt);
    // A meeting that ends at or before its start has no length to show and gets the dash too.
    if (milliseconds <= 0)
        return QStringLiteral("\u2014");
    const qint64 seconds = milliseconds / 1000;
    // Whole minutes left after the hours, rounded down: 7500 s leave 300 s over two hours, so "2h
    // 5m"; 2759 s give "45m".
    const qint64 minutes = (seconds % 3600) / 60;
    // Under a minute in seconds, as the sidebar gives it: "0m" would say the
    // meeting lasted nothing.
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(minutes);
}

std::optional<QString> MeetingRowText::previewText(const Meeting &meeting)
{
    if (meeting.insights && meeting.insights->summary) {
        // A summary of nothing but spaces counts as missing, so the notes still get their turn.
        const QString summary = meeting.insights->summary->trimmed();
        if (!summary.isEmpty())
            return summary;
    }
    const QString notes = meeting.notes.trimmed();
    if (!notes.isEmpty())
        return notes;
    return std::nullopt;
}

QString MeetingRowText::dateText(const QDateTime &startedAt, const QTimeZone &zone, const QLocale &locale)
{
    // The start is moved to the zone first, because the format prints the time in whatever zone
    // the value carries.
    return locale.toString(startedAt.toTimeZone(zone), QStringLiteral("ddd, MMM d \u2022 h:mm AP"));
}

std::optional<MeetingFolder> MeetingRowText::folder(const Meeting &meeting, const QList<MeetingFolder> &folders)
{
    if (!meeting.folderId)
        return std::nullopt;
    for (const MeetingFolder &folder : folders) {
        if (folder.id == *meeting.folderId)
            return folder;
    }
    return std::nullopt;
}

MeetingRowText::Speakers MeetingRowText::speakers(const Meeting &meeting)
{
    Speakers speakers;
    // Profiles win over the plain count, and an empty profile list falls through to it. Seven
    // profiles give five colour indexes and "+2"; five give no overflow.
    if (meeting.speakerProfiles && !meeting.speakerProfiles->isEmpty()) {
        const QList<MeetingSpeakerInfo> &profiles = *meeting.speakerProfiles;
        for (qsizetype i = 0; i < profiles.size() && i < kMaximumSpeakerDots; ++i)
            speakers.dotColorIndexes.append(profiles.at(i).colorIndex);
        if (profiles.size() > kMaximumSpeakerDots)
            speakers.overflow =
                QCoreApplication::translate("SpeakerDots", "+%1").arg(profiles.size() - kMaximumSpeakerDots);
    } else if (meeting.speakerCount && *meeting.speakerCount >= 1) {
        speakers.countText = QCoreApplication::translate("SpeakerDots", "%n speakers", nullptr, *meeting.speakerCount);
    }
    return speakers;
}

bool MeetingRowText::isRecording(const Meeting &meeting, const std::optional<QUuid> &activeMeetingId,
                                 const RecordingState &recordingState)
{
    // An optional without a value never equals an id, so without an active meeting the answer is
    // false.
    return recordingState.kind == RecordingState::Kind::recording && activeMeetingId == meeting.id;
}

bool MeetingRowText::sameRow(const Meeting &a, const Meeting &b)
{
    // Missing insights and insights without a summary compare as equal.
    const auto summary = [](const Meeting &m) { return m.insights ? m.insights->summary : std::nullopt; };
    return a.id == b.id && a.title == b.title && a.startedAt == b.startedAt && a.endedAt == b.endedAt
        && a.isPinned == b.isPinned && a.folderId == b.folderId && a.speakerCount == b.speakerCount
        && a.speakerProfiles == b.speakerProfiles && summary(a) == summary(b) && a.notes == b.notes;
}
