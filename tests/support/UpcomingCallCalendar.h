#pragma once

#include <QByteArray>
#include <QDateTime>

// An iCalendar file with one video call, "Standup" (identifier "standup"),
// starting `startsIn` seconds from the real now, half an hour long: a
// recordable meeting the calendar watcher offers without a fixed clock.
inline QByteArray upcomingCallCalendar(qint64 startsIn)
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(startsIn);
    const auto stamp = [](const QDateTime &t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1(); };
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
           "DTSTAMP:20260101T000000Z\r\nDTSTART:"
        + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800))
        + "\r\nSUMMARY:Standup\r\nLOCATION:https://acme.zoom.us/j/555\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}
