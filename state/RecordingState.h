#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// Where recording control stands. Two values are equal when they have the
// same kind and equal payloads (start date for `recording`, text for `error`).
struct RecordingState {
    enum class Kind { idle, requestingPermission, recording, processing, error };

    Kind kind = Kind::idle;
    QDateTime startedAt; // set for `recording` only
    QString message;     // set for `error` only

    static RecordingState idle() { return {}; }
    static RecordingState requestingPermission() { return {Kind::requestingPermission, {}, {}}; }
    static RecordingState recording(const QDateTime &startedAt) { return {Kind::recording, startedAt, {}}; }
    static RecordingState processing() { return {Kind::processing, {}, {}}; }
    static RecordingState error(const QString &message) { return {Kind::error, {}, message}; }

    bool operator==(const RecordingState &) const = default;
};

// Carried in QVariant and in table-driven tests.
Q_DECLARE_METATYPE(RecordingState)
