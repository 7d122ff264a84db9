#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include "platform/Result.h"

class QMimeData;

// What travels when a meeting is dragged: the meeting's identifier. It goes
// in two forms, in this order of preference: a compact JSON object
// {"id":"<UUID>"} under our own meeting type, which our drop targets read,
// and the text "brevicanto-meeting:<UUID>" that any text receiver takes and
// from which the payload can be read back. Reading never consults the
// library: an identifier that names no meeting is still a payload.
struct MeetingDragID {
    QUuid id;

    bool operator==(const MeetingDragID &) const = default;

    // "app.brevicanto.meeting": the first two parts of the application
    // identifier and ".meeting".
    static QString typeIdentifier();
    // The MIME type the JSON form is offered under.
    static QString mimeType();
    static QString proxyPrefix();

    // The identifier in upper case, 36 characters, after the prefix.
    QString proxyText() const;
    // Refuses a text without the exact prefix, or whose rest (untrimmed) is
    // not an identifier; lower-case hexadecimal is accepted.
    static Result<MeetingDragID> fromProxyText(const QString &text);

    // {"id":"<UUID>"}, 45 bytes, no spaces.
    QByteArray toJson() const;
    // The object must hold "id" as a string in the standard form; other keys
    // are ignored.
    static Result<MeetingDragID> fromJson(const QByteArray &json);

    // Both forms, for a drag.
    QMimeData *toMimeData() const;
    // The payloads a drop carries: the JSON form when offered, else the text
    // form; empty when neither reads.
    static QList<MeetingDragID> fromMimeData(const QMimeData *data);
};
