#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include "model/Attendee.h"
#include "model/DiarizationHint.h"
#include "model/DiarizationStatus.h"
#include "model/InsightsStatus.h"
#include "model/MeetingInsights.h"
#include "model/MeetingSpeakerInfo.h"
#include "model/NoteAIRange.h"
#include "model/Transcript.h"
#include "model/TranscriptionStatus.h"
#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

class JsonRecordWriter;

// One recorded or imported meeting: the unit of the library. A plain value;
// the application state replaces a meeting in its list to change it.
//
// Stored as one JSON object keyed by field name. id, title and startedAt are
// required; every other field may be missing or null on read and then stays
// absent or takes the default below. A present value of the wrong kind makes
// the whole meeting unreadable, except attendees, which are then dropped.
struct Meeting {
    QUuid id = QUuid::createUuid();
    QString title;
    QDateTime startedAt;
    // Absent while recording and after a run that was cut off.
    std::optional<QDateTime> endedAt;
    // For an imported meeting: the copy of the imported file.
    std::optional<QUrl> micAudioURL;
    // Present only when that file was completed.
    std::optional<QUrl> systemAudioURL;
    std::optional<Transcript> transcript;
    std::optional<MeetingInsights> insights;
    TranscriptionStatus transcriptionStatus = TranscriptionStatus::pending;
    std::optional<QString> transcriptionError;
    // Markdown, typed by the user or composed from the insights.
    QString notes;
    QList<NoteAIRange> notesAIRanges;
    bool hadAudioDeviceChange = false;
    bool isImported = false;
    InsightsStatus insightsStatus = InsightsStatus::pending;
    std::optional<QString> insightsError;
    // The notes engine chosen when the insights were stored ("ollama", ...).
    std::optional<QString> insightsProvider;
    DiarizationStatus diarizationStatus = DiarizationStatus::pending;
    std::optional<QString> diarizationError;
    std::optional<int> speakerCount;
    std::optional<QList<MeetingSpeakerInfo>> speakerProfiles;
    std::optional<DiarizationHint> diarizationHint;
    std::optional<QString> folderId;
    QList<QString> tags;
    bool isPinned = false;
    // Absent for a meeting that came from no calendar event.
    std::optional<QList<Attendee>> attendees;
    std::optional<QString> calendarEventID;
    std::optional<QDateTime> scheduledStart;
    std::optional<QDateTime> scheduledEnd;
    std::optional<QUrl> conferenceURL;
    std::optional<QString> conferenceProvider;
    // Members this version does not know, written back as they were read.
    QJsonObject unknownFields;

    bool operator==(const Meeting &) const = default;

    QJsonObject toJson() const;
    void writeJson(JsonRecordWriter &w) const;
    static Result<Meeting> fromJson(const JsonField &value);

    // The members (by their names in the JSON form, unknown ones included)
    // in which `a` and `b` differ, without building either's JSON.
    static QStringList changedMembers(const Meeting &a, const Meeting &b);
    // `base` with the members `names` as `members` holds them (the JSON
    // form of those members; one it lacks is taken as absent).
    static Result<Meeting> withMembers(const Meeting &base, const QJsonObject &members, const QStringList &names);

    // The stored attendee list in either form: attendee objects, or the older
    // list of plain names. Anything else gives no list.
    static std::optional<QList<Attendee>> readAttendees(const JsonField &value);
};

size_t qHash(const Meeting &meeting, size_t seed = 0);
