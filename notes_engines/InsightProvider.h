#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

#include "model/MeetingInsights.h"
#include "notes_engines/InsightFailure.h"
#include "notes_engines/SpeakerNameFilter.h"
#include "platform/Expected.h"

template <typename T>
using InsightResult = Expected<T, InsightFailure>;

// A notes engine: turns a labelled transcript into structured notes and puts
// names on generic speaker labels. Engines hold only their configuration and
// keep nothing between calls, so operations may run at the same time.
//
// Both operations are asynchronous: the future finishes with the result or
// the failure, never on the caller's thread's time. Cancelling the future
// stops the work (an HTTP request is aborted) and the future then holds no
// result: check isCanceled() or resultCount() before result(). The future's
// progress reaches 1 when the engine begins the work: a request that waits
// behind another (the on-device model does one at a time) has not begun.
class InsightProvider {
public:
    virtual ~InsightProvider() = default;

    // `transcript` is the transcript text as the caller formatted it;
    // `userNotes` the notes typed during the meeting, if any.
    virtual QFuture<InsightResult<MeetingInsights>> extract(const QString &transcript,
                                                            const std::optional<QString> &userNotes) const = 0;

    // Maps labels exactly as they stand in the transcript ("Speaker 6") to
    // people's names. `invitees` are the calendar event's invitee names (may
    // be empty). Every engine returns its answer through finishSpeakerNames.
    virtual QFuture<InsightResult<SpeakerNameMap>> resolveSpeakerNames(const QString &transcript,
                                                                       const QStringList &invitees) const = 0;

protected:
    // The last step of every engine's resolveSpeakerNames: the proposed names
    // pass SpeakerNameFilter before anyone uses them.
    static InsightResult<SpeakerNameMap> finishSpeakerNames(InsightResult<SpeakerNameMap> proposed);
};
