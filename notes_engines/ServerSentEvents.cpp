#include "notes_engines/ServerSentEvents.h"

namespace ServerSentEvents {

namespace {

// A stream may open with one UTF-8 byte-order mark, which is not part of it.
QByteArrayView withoutMark(QByteArrayView body)
{
    return body.startsWith("\xEF\xBB\xBF") ? body.sliced(3) : body;
}

} // namespace

bool isEventStream(const QByteArray &body)
{
    const QByteArray start = withoutMark(body).toByteArray().trimmed();
    return start.startsWith("data:") || start.startsWith("event:") || start.startsWith(':')
           || start.startsWith("id:") || start.startsWith("retry:");
}

QList<Event> parse(const QByteArray &body)
{
    QList<Event> events;
    Event current;
    // Each "data:" line adds its value and a line break; the last break goes
    // at dispatch. An event without data dispatches nothing; one whose data
    // is blank (a bare "data:", as keep-alives come) carries nothing for an
    // engine and is skipped too.
    QByteArray data;
    const auto dispatch = [&] {
        data.chop(1);
        if (!data.trimmed().isEmpty()) {
            current.data = data;
            events.append(current);
        }
        current = Event{};
        data.clear();
    };
    QByteArray text = withoutMark(body).toByteArray();
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty()) {
            dispatch();
            continue;
        }
        if (line.startsWith(':'))
            continue;
        const qsizetype colon = line.indexOf(':');
        const QByteArray field = colon < 0 ? line : line.left(colon);
        QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
        if (value.startsWith(' '))
            value = value.mid(1);
        if (field == "event") {
            current.name = value;
        } else if (field == "data") {
            data += value;
            data += '\n';
        }
    }
    // A last event without its closing blank line: the engines tell whether
    // the stream was cut inside it.
    dispatch();
    return events;
}

} // namespace ServerSentEvents
