#pragma once

#include <QByteArray>
#include <QList>

// Reading a streamed reply (server-sent events) once it has fully arrived.
// The engines ask for streamed replies so the time-out counts silence between
// pieces of the answer, not the length of the whole answer.
namespace ServerSentEvents {

struct Event {
    QByteArray name; // the "event:" field; empty when absent
    QByteArray data; // the "data:" lines joined with newlines
};

// True when `body` is an event stream rather than one JSON document (a server
// that ignores the request to stream answers with the whole document).
bool isEventStream(const QByteArray &body);

// The events in order, read as the event-stream rules read them: a leading
// byte-order mark and comments are skipped, and so are events without data
// and those whose data is blank (a bare "data:" keep-alive); lines end at
// CR, LF or CRLF.
QList<Event> parse(const QByteArray &body);

} // namespace ServerSentEvents
