#include "notes_engines/ServerSentEvents.h"

namespace ServerSentEvents {

bool isEventStream(const QByteArray &body)
{
    const QByteArray start = body.trimmed();
    return start.startsWith("data:") || start.startsWith("event:") || start.startsWith(':')
           || start.startsWith("id:") || start.startsWith("retry:");
}

QList<Event> parse(const QByteArray &body)
{
    QList<Event> events;
    Event current;
    bool hasData = false;
    const auto dispatch = [&] {
        if (hasData)
            events.append(current);
        current = Event{};
        hasData = false;
    };
    QByteArray text = body;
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
            if (hasData)
                current.data += '\n';
            current.data += value;
            hasData = true;
        }
    }
    dispatch();
    return events;
}

} // namespace ServerSentEvents
