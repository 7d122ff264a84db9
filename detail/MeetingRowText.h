#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "model/Meeting.h"
#include "model/MeetingFolder.h"
#include "state/RecordingState.h"

#include <optional>

// What a row of the meeting list page says about its meeting, decided without
// a widget: the title, duration, preview, start, folder, speakers and whether
// the recording dot shows.
class MeetingRowText
{
public:
    static constexpr int kMaximumSpeakerDots = 5;

    // The title as stored, or "Untitled meeting" for an empty one (a title of
    // spaces keeps its spaces).
    static QString title(const Meeting &meeting);
    // "—" without a positive length; "45m" under an hour; "2h 5m" from an hour on.
    static QString durationText(const Meeting &meeting);
    // The summary, else the notes, trimmed; none when both are blank.
    static std::optional<QString> previewText(const Meeting &meeting);
    // "Tue, Mar 4 • 2:05 PM" in the locale, in the time zone.
    static QString dateText(const QDateTime &startedAt, const QTimeZone &zone, const QLocale &locale = QLocale());
    // The meeting's folder, when folderId names one that exists.
    static std::optional<MeetingFolder> folder(const Meeting &meeting, const QList<MeetingFolder> &folders);

    // The speakers of the meta line: one dot per profile for the first five
    // (their palette colour indexes) and "+N" beyond; without profiles, "N
    // speakers" from the count; else nothing.
    struct Speakers {
        QList<qint64> dotColorIndexes;
        QString overflow;
        QString countText;
        bool operator==(const Speakers &) const = default;
    };
    static Speakers speakers(const Meeting &meeting);

    // The pulsing dot shows while this meeting is the one being recorded.
    static bool isRecording(const Meeting &meeting, const std::optional<QUuid> &activeMeetingId,
                            const RecordingState &recordingState);

    // Whether two versions of a meeting look the same in a row (title, times,
    // pin, preview, folder, speakers).
    static bool sameRow(const Meeting &a, const Meeting &b);
};
