#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "platform/CalendarSource.h"

class LocaleDateFormatter;

// The line under a calendar in Settings › Calendar: when it was last read;
// or, when a read failed, what happened and since when, whether the
// meetings of its last good read are still offered, and what the person can
// do about it.
class CalendarSourceStatus {
public:
    static QString text(bool remote, const std::optional<CalendarSource::Failure> &failure, bool offered,
                        const QDateTime &lastRead, const LocaleDateFormatter &format);
};
