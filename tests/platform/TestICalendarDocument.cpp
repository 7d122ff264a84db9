#include <QScopeGuard>
#include <QtTest>

#include <ctime>

#include "platform/ICalendarDocument.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray fixture(const char *name)
{
    QFile file(qEnvironmentVariable("BREVICANTO_TEST_DATA") + QStringLiteral("/calendar/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

QDateTime utc(const char *iso)
{
    QDateTime t = QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

ICalendarDocument parsed(const QByteArray &data)
{
    QString why;
    std::optional<ICalendarDocument> document = ICalendarDocument::parse(data, &why);
    if (!document)
        qFatal("parse failed: %s", qPrintable(why));
    return *document;
}

QByteArray calendarWith(const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n" + events + "END:VCALENDAR\r\n";
}

QByteArray vevent(const QByteArray &lines)
{
    return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n";
}

// "identifier start-end title" per event, times in UTC.
QStringList described(const QList<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out.append(QStringLiteral("%1 %2-%3 %4")
                       .arg(e.identifier, e.start.toUTC().toString(QStringLiteral("MM-dd'T'HH:mm")),
                            e.end.toUTC().toString(QStringLiteral("HH:mm")), e.title.value_or(QString())));
    return out;
}

} // namespace

class TestICalendarDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void weeklyEventWithExceptionsAndMovedOccurrence()
    {
        const ICalendarDocument doc = parsed(fixture("weekly-berlin.ics"));
        QCOMPARE(doc.title(), QStringLiteral("Team"));
        const QList<CalendarEvent> events = doc.eventsBetween(utc("2026-03-01T00:00:00"), utc("2026-04-10T00:00:00"));

        struct Expected {
            const char *id;
            const char *start;
            const char *end;
            const char *title;
        };
        // 16 March is excluded, 23 March moved to the 24th, 30 March cancelled;
        // Berlin leaves winter time on 29 March, so the UTC hour moves by one.
        const Expected expected[] = {
            {"weekly-sync@example.com/20260302T090000Z", "2026-03-02T09:00:00", "2026-03-02T09:30:00", "Weekly sync"},
            {"weekly-sync@example.com/20260309T090000Z", "2026-03-09T09:00:00", "2026-03-09T09:30:00", "Weekly sync"},
            {"weekly-sync@example.com/20260406T080000Z", "2026-04-06T08:00:00", "2026-04-06T08:30:00", "Weekly sync"},
            {"weekly-sync@example.com/20260323T090000Z", "2026-03-24T14:00:00", "2026-03-24T15:00:00", "Weekly sync (moved)"},
        };
        QCOMPARE(events.size(), int(std::size(expected)));
        for (int i = 0; i < events.size(); ++i) {
            QCOMPARE(events[i].identifier, QString::fromLatin1(expected[i].id));
            QCOMPARE(events[i].start, utc(expected[i].start));
            QCOMPARE(events[i].end, utc(expected[i].end));
            QCOMPARE(events[i].title, std::optional(QString::fromLatin1(expected[i].title)));
            QCOMPARE(events[i].calendarTitle, QStringLiteral("Team"));
            QVERIFY(!events[i].isAllDay);
        }
        QCOMPARE(events[0].location, std::optional(QStringLiteral("https://example.zoom.us/j/123456789")));
        QCOMPARE(events[0].participants.size(), 2);
        QVERIFY(events[3].participants.isEmpty());
    }

    void oldRecurrenceReachesToday()
    {
        // A daily meeting running since 2001: the expansion starts near the window.
        const ICalendarDocument doc = parsed(calendarWith("BEGIN:VEVENT\r\nUID:standup\r\nDTSTART:20010101T090000Z\r\n"
                                                          "DTEND:20010101T091500Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"));
        const QList<CalendarEvent> events = doc.eventsBetween(utc("2026-12-13T00:00:00"), utc("2026-12-15T00:00:00"));
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].start, utc("2026-12-13T09:00:00"));
        QCOMPARE(events[1].identifier, QStringLiteral("standup/20261214T090000Z"));
    }

    void singleEventsWithAttendeesAndLinks()
    {
        const ICalendarDocument doc = parsed(fixture("one-off.ics"));
        QCOMPARE(doc.title(), QString());
        const QList<CalendarEvent> events = doc.eventsBetween(utc("2026-06-10T00:00:00"), utc("2026-06-11T00:00:00"));
        QCOMPARE(events.size(), 4);

        const CalendarEvent &review = events[0];
        QCOMPARE(review.identifier, QStringLiteral("design-review@example.com"));
        QCOMPARE(review.start, utc("2026-06-10T13:00:00")); // New York summer time, zone not in the file
        QCOMPARE(review.end, utc("2026-06-10T14:00:00"));
        QCOMPARE(review.url, std::optional(QStringLiteral("https://meet.google.com/abc-defg-hij")));
        QCOMPARE(review.location, std::optional(QStringLiteral("Room 4")));
        QCOMPARE(review.notes, std::optional(QStringLiteral("Agenda:\n1. Mockups\nJoin: https://teams.microsoft.com/l/meetup-join/19%3ameeting")));
        const QList<CalendarParticipant> people{
            {QStringLiteral("Grace Hopper"), QStringLiteral("mailto:Grace@Example.com"), false},
            {QString(), QStringLiteral("mailto:me@example.com"), true},
            {QString(), QStringLiteral("urn:room:4"), false},
        };
        QCOMPARE(review.participants, people);

        QCOMPARE(events[1].identifier, QStringLiteral("offsite@example.com"));
        QVERIFY(events[1].isAllDay);
        QCOMPARE(events[1].start.secsTo(events[1].end), 86400);

        QCOMPARE(events[2].identifier, QString());
        QCOMPARE(events[2].title, std::optional(QStringLiteral("No identifier")));

        QCOMPARE(events[3].title, std::nullopt);
        QCOMPARE(events[3].end, utc("2026-06-10T16:45:00"));
        QVERIFY(!events[3].url && !events[3].location && !events[3].notes);
    }

    // Files as other calendar programs write them.
    void filesFromOtherPrograms_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("expected"); // in 2026-01-01 .. 2026-02-01

        QTest::newRow("RDATE period in a named zone keeps its zone and its own length")
            << calendarWith(vevent("UID:p\r\nSUMMARY:Review\r\nDTSTART;TZID=America/Vancouver:20260105T090000\r\n"
                                  "DTEND;TZID=America/Vancouver:20260105T093000\r\n"
                                  "RDATE;VALUE=PERIOD;TZID=America/Vancouver:20260107T120000/20260107T150000\r\n"))
            << QStringList{u"p/20260105T170000Z 01-05T17:00-17:30 Review"_s, u"p/20260107T200000Z 01-07T20:00-23:00 Review"_s};
        QTest::newRow("date-only EXDATE removes that day of a timed series")
            << calendarWith(vevent("UID:x\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T101500Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;VALUE=DATE:20260106\r\n"))
            << QStringList{u"x/20260105T100000Z 01-05T10:00-10:15 Daily"_s, u"x/20260107T100000Z 01-07T10:00-10:15 Daily"_s};
        QTest::newRow("a space before BEGIN:VCALENDAR")
            << " " + calendarWith(vevent("UID:s\r\nSUMMARY:One\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T110000Z\r\n"))
            << QStringList{u"s 01-05T10:00-11:00 One"_s};
        QTest::newRow("zone ids with spaces around them")
            << calendarWith("BEGIN:VTIMEZONE\r\nTZID: 1\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                            + vevent("UID:z\r\nSUMMARY:Zoned\r\nDTSTART;TZID= 1:20260105T100000\r\n"
                                    "DTEND;TZID=\" 1 \":20260105T110000\r\n"))
            << QStringList{u"z 01-05T08:00-09:00 Zoned"_s};
        QByteArray oldSeries;
        for (int i = 0; i < 100; ++i)
            oldSeries += vevent("UID:old-" + QByteArray::number(i) + "\r\nDTSTART:20000101T090000Z\r\n"
                               "DTEND:20000101T091500Z\r\nRRULE:FREQ=DAILY;COUNT=9000\r\n");
        QTest::newRow("long finished series leave a new one alone")
            << calendarWith(oldSeries + vevent("UID:w\r\nSUMMARY:Weekly\r\nDTSTART:20260105T150000Z\r\n"
                                              "DTEND:20260105T160000Z\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n"))
            << QStringList{u"w/20260105T150000Z 01-05T15:00-16:00 Weekly"_s, u"w/20260112T150000Z 01-12T15:00-16:00 Weekly"_s};
        QTest::newRow("a COUNT series begun before the window still ends at its count")
            << calendarWith(vevent("UID:c\r\nSUMMARY:Five\r\nDTSTART:20251229T090000Z\r\nDTEND:20251229T091500Z\r\n"
                                   "RRULE:FREQ=DAILY;COUNT=5\r\n"))
            << QStringList{u"c/20260101T090000Z 01-01T09:00-09:15 Five"_s, u"c/20260102T090000Z 01-02T09:00-09:15 Five"_s};
        QTest::newRow("RANGE=THISANDFUTURE moves that occurrence and the later ones")
            << calendarWith(vevent("UID:t\r\nSUMMARY:Sync\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=WEEKLY;COUNT=4\r\n")
                            + vevent("UID:t\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20260112T100000Z\r\nSUMMARY:Sync (afternoon)\r\n"
                                    "DTSTART:20260112T140000Z\r\nDTEND:20260112T150000Z\r\n"))
            << QStringList{u"t/20260105T100000Z 01-05T10:00-10:30 Sync"_s,
                           u"t/20260119T100000Z 01-19T14:00-15:00 Sync (afternoon)"_s,
                           u"t/20260126T100000Z 01-26T14:00-15:00 Sync (afternoon)"_s,
                           u"t/20260112T100000Z 01-12T14:00-15:00 Sync (afternoon)"_s};
        QTest::newRow("of two overrides the higher SEQUENCE wins")
            << calendarWith(vevent("UID:q\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=2\r\n")
                            + vevent("UID:q\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:2\r\nSUMMARY:Later\r\n"
                                    "DTSTART:20260106T130000Z\r\nDTEND:20260106T133000Z\r\n")
                            + vevent("UID:q\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:1\r\nSUMMARY:Stale\r\n"
                                    "DTSTART:20260106T120000Z\r\nDTEND:20260106T123000Z\r\n"))
            << QStringList{u"q/20260105T100000Z 01-05T10:00-10:30 Daily"_s, u"q/20260106T100000Z 01-06T13:00-13:30 Later"_s};
        QTest::newRow("of two overrides with one SEQUENCE the later DTSTAMP wins, wherever it stands")
            << calendarWith(vevent("UID:d\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=2\r\n")
                            + vevent("UID:d\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:1\r\nDTSTAMP:20260103T000000Z\r\n"
                                    "SUMMARY:Newer\r\nDTSTART:20260106T130000Z\r\nDTEND:20260106T133000Z\r\n")
                            + vevent("UID:d\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:1\r\nDTSTAMP:20260102T000000Z\r\n"
                                    "SUMMARY:Older\r\nDTSTART:20260106T120000Z\r\nDTEND:20260106T123000Z\r\n"))
            << QStringList{u"d/20260105T100000Z 01-05T10:00-10:30 Daily"_s, u"d/20260106T100000Z 01-06T13:00-13:30 Newer"_s};
        QTest::newRow("of two events with one UID the higher SEQUENCE is shown")
            << calendarWith(vevent("UID:m\r\nSEQUENCE:3\r\nSUMMARY:Moved\r\nDTSTART:20260107T150000Z\r\nDTEND:20260107T160000Z\r\n")
                            + vevent("UID:m\r\nSEQUENCE:2\r\nDTSTAMP:20260106T000000Z\r\nSUMMARY:Planned\r\n"
                                    "DTSTART:20260107T090000Z\r\nDTEND:20260107T100000Z\r\n"))
            << QStringList{u"m 01-07T15:00-16:00 Moved"_s};
        QTest::newRow("an override ending before it starts is no length at its start")
            << calendarWith(vevent("UID:z\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=2\r\n")
                            + vevent("UID:z\r\nRECURRENCE-ID:20260106T100000Z\r\nSUMMARY:Backwards\r\n"
                                    "DTSTART:20260106T120000Z\r\nDTEND:20260106T110000Z\r\n"))
            << QStringList{u"z/20260105T100000Z 01-05T10:00-10:30 Daily"_s, u"z/20260106T100000Z 01-06T12:00-12:00 Backwards"_s};
        QTest::newRow("DTSTART off the rule's days is the first of its COUNT")
            << calendarWith(vevent("UID:k\r\nSUMMARY:Three\r\nDTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n"
                                  "RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=TH,FR\r\n"))
            << QStringList{u"k/20260105T090000Z 01-05T09:00-09:30 Three"_s, u"k/20260108T090000Z 01-08T09:00-09:30 Three"_s,
                           u"k/20260109T090000Z 01-09T09:00-09:30 Three"_s};
        QTest::newRow("DTSTART on the rule's days is counted once")
            << calendarWith(vevent("UID:k\r\nSUMMARY:Three\r\nDTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n"
                                  "RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=MO,TH\r\n"))
            << QStringList{u"k/20260105T090000Z 01-05T09:00-09:30 Three"_s, u"k/20260108T090000Z 01-08T09:00-09:30 Three"_s,
                           u"k/20260112T090000Z 01-12T09:00-09:30 Three"_s};
        QTest::newRow("a time zone as Outlook writes it, from 1601, is kept")
            << calendarWith("BEGIN:VTIMEZONE\r\nTZID:Office\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
                            "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\n"
                            "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
                            + vevent("UID:o\r\nSUMMARY:Office\r\nDTSTART;TZID=Office:20260105T100000\r\n"
                                    "DTEND;TZID=Office:20260105T110000\r\n"))
            << QStringList{u"o 01-05T09:00-10:00 Office"_s};
        QTest::newRow("a time zone whose observance recurs every second keeps its offset, not its rule")
            << calendarWith("BEGIN:VTIMEZONE\r\nTZID:Busy\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                            "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=SECONDLY;BYMONTH=3;BYSETPOS=-1\r\n"
                            "END:STANDARD\r\nEND:VTIMEZONE\r\n"
                            + vevent("UID:b\r\nSUMMARY:Busy\r\nDTSTART;TZID=Busy:20260105T100000\r\n"
                                    "DTEND;TZID=Busy:20260105T110000\r\n"))
            << QStringList{u"b 01-05T09:00-10:00 Busy"_s};
    }

    void filesFromOtherPrograms()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, expected);
        QString why;
        const std::optional<ICalendarDocument> doc = ICalendarDocument::parse(data, &why);
        QVERIFY2(doc, qPrintable(why));
        QCOMPARE(described(doc->eventsBetween(utc("2026-01-01T00:00:00"), utc("2026-02-01T00:00:00"))), expected);
    }

    // Rules a server may send that make libical walk for minutes: each is
    // judged before the walk; the ones that cannot give a meeting are skipped,
    // the others answered, and the file's other events are shown either way.
    void craftedRulesAreAnsweredOrSkipped_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("skipped");

        const QDateTime march = utc("2026-03-10T09:00:00");
        const QStringList planning{u"planning"_s};
        QTest::newRow("every second of 30 February") << u"rule-secondly-february-30.ics"_s << march << planning << u"feb30"_s;
        QTest::newRow("every second, BYSETPOS") << u"rule-secondly-setpos.ics"_s << march << planning << u"setpos"_s;
        QTest::newRow("every second of 29 February") << u"rule-secondly-february-29.ics"_s << march << planning << u"feb29s"_s;
        QTest::newRow("every minute of 3 o'clock, far COUNT from 1900")
            << u"rule-minutely-far-count.ics"_s << march << planning << u"minutes"_s;
        QTest::newRow("30 February every year") << u"rule-yearly-february-30.ics"_s << march << planning << u"feb30y"_s;
        QTest::newRow("sixth Monday of the month") << u"rule-monthly-sixth-monday.ics"_s << march << planning << u"sixth"_s;
        QTest::newRow("every hour of the last day of leap years")
            << u"rule-hourly-yearday.ics"_s << march << planning << QString();
        QTest::newRow("29 February every year since 1900, not this year")
            << u"rule-yearly-february-29.ics"_s << march << planning << QString();
        QTest::newRow("29 February every year since 1900, in 2028")
            << u"rule-yearly-february-29.ics"_s << utc("2028-02-29T08:00:00") << QStringList{u"feb29/20280229T090000Z"_s}
            << QString();
    }

    void craftedRulesAreAnsweredOrSkipped()
    {
        QFETCH(QString, file);
        QFETCH(QDateTime, from);
        QFETCH(QStringList, expected);
        QFETCH(QString, skipped);
        const ICalendarDocument doc = parsed(fixture(qPrintable(file)));
        QList<ICalendarDocument::Skipped> left;
        QStringList ids;
        for (const CalendarEvent &event : doc.eventsBetween(from, from.addSecs(4 * 3600), &left))
            ids.append(event.identifier);
        QCOMPARE(ids, expected);
        QStringList leftIds;
        for (const ICalendarDocument::Skipped &s : std::as_const(left)) {
            QVERIFY(!s.reason.isEmpty());
            leftIds.append(s.uid);
        }
        QCOMPARE(leftIds, skipped.isEmpty() ? QStringList() : QStringList{skipped});
    }

    // Zone names written by Windows, Exchange and other programs, with no
    // VTIMEZONE in the file, read on a machine in Tokyo: 11:00 in the zone named.
    void zoneNamesOtherThanIana_data()
    {
        QTest::addColumn<QByteArray>("tzid");
        QTest::addColumn<QDateTime>("start");

        const QDateTime berlin = utc("2026-01-08T10:00:00");
        QTest::newRow("Windows id") << "W. Europe Standard Time"_ba << berlin;
        QTest::newRow("Exchange's numbered copy") << "W. Europe Standard Time 1"_ba << berlin;
        QTest::newRow("display label") << "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"_ba << berlin;
        QTest::newRow("display label of a region") << "(UTC-05:00) Eastern Time (US & Canada)"_ba << utc("2026-01-08T16:00:00");
        QTest::newRow("display label, places unknown") << "(UTC+03:00) Somewhere"_ba << utc("2026-01-08T08:00:00");
        QTest::newRow("Mozilla prefix") << "/mozilla.org/20070129_1/Europe/Berlin"_ba << berlin;
        QTest::newRow("libical prefix") << "/freeassociation.sourceforge.net/Tzfile/Europe/Berlin"_ba << berlin;
        QTest::newRow("Windows id of an old IANA name") << "India Standard Time"_ba << utc("2026-01-08T05:30:00");
        QTest::newRow("unknown, read as UTC") << "Nowhere/Land"_ba << utc("2026-01-08T11:00:00");
    }

    void zoneNamesOtherThanIana()
    {
        QFETCH(QByteArray, tzid);
        QFETCH(QDateTime, start);
        const QByteArray savedZone = qgetenv("TZ");
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        const auto restore = qScopeGuard([&] {
            savedZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", savedZone);
            tzset();
        });
        const ICalendarDocument doc = parsed(calendarWith(vevent("UID:w\r\nDTSTART;TZID=\"" + tzid + "\":20260108T110000\r\n"
                                                                 "DTEND;TZID=\"" + tzid + "\":20260108T113000\r\n")));
        const QList<CalendarEvent> events = doc.eventsBetween(utc("2026-01-07T00:00:00"), utc("2026-01-10T00:00:00"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].start, start);
        QCOMPARE(events[0].end, start.addSecs(1800));
    }

    void hostileInputIsRefusedOrSkipped_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("events"); // in 2026-01-01 .. 2026-01-02

        const QByteArray fine = "BEGIN:VEVENT\r\nUID:fine\r\nDTSTART:20260101T100000Z\r\nDTEND:20260101T110000Z\r\nEND:VEVENT\r\n";
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("not a calendar") << QByteArray("hello\r\nworld\r\n") << false << 0;
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe BEGIN:\x01", 10) << false << 0;
        QTest::newRow("too large") << QByteArray(ICalendarDocument::kMaxBytes + 1, 'A') << false << 0;
        QTest::newRow("deep nesting") << calendarWith(QByteArray("BEGIN:X\r\n").repeated(5000)) << false << 0;
        QTest::newRow("deep nesting hidden by folding") << calendarWith(QByteArray("BEG\r\n IN:X\r\n").repeated(5000)) << false << 0;
        QTest::newRow("unterminated") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\n") << false << 0;
        QTest::newRow("runaway rule skipped, others kept")
            << calendarWith("BEGIN:VEVENT\r\nUID:spin\r\nDTSTART:20251231T000000Z\r\nDTEND:20251231T000001Z\r\n"
                            "RRULE:FREQ=SECONDLY;COUNT=2000000000\r\nEND:VEVENT\r\n" + fine)
            << true << 1;
        QTest::newRow("series recurring every few seconds")
            << calendarWith("BEGIN:VEVENT\r\nUID:flood\r\nDTSTART:20260101T000000Z\r\nDTEND:20260101T000005Z\r\n"
                            "RRULE:FREQ=SECONDLY;INTERVAL=10\r\nEND:VEVENT\r\n" + fine)
            << true << 1;
        // An unknown zone reads as UTC; a broken end as no end.
        QTest::newRow("impossible dates")
            << calendarWith("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:99991231T100000Z\r\nRRULE:FREQ=YEARLY\r\nEND:VEVENT\r\n"
                            "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20261345T100000Z\r\nEND:VEVENT\r\n"
                            "BEGIN:VEVENT\r\nUID:c\r\nDTSTART;TZID=Nowhere/Land:20260101T100000\r\nDTEND:garbage\r\nEND:VEVENT\r\n" + fine)
            << true << 2;
        // Every fourth year from 2025 is never a leap year: libical would look
        // for a 29 February until its year 20000.
        QTest::newRow("a rule whose INTERVAL never reaches its days")
            << calendarWith("BEGIN:VEVENT\r\nUID:leap\r\nDTSTART:20250301T090000Z\r\nDTEND:20250301T100000Z\r\n"
                            "RRULE:FREQ=YEARLY;INTERVAL=4;BYMONTH=2;BYMONTHDAY=29\r\nEND:VEVENT\r\n" + fine)
            << true << 1;
        QTest::newRow("end before start")
            << calendarWith("BEGIN:VEVENT\r\nUID:back\r\nDTSTART:20260101T100000Z\r\nDTEND:20260101T090000Z\r\n"
                            "RRULE:FREQ=HOURLY;COUNT=5\r\nEND:VEVENT\r\n")
            << true << 0;
        QTest::newRow("moved occurrence without its series")
            << calendarWith("BEGIN:VEVENT\r\nUID:orphan\r\nRECURRENCE-ID:20260101T080000Z\r\nDTSTART:20260101T120000Z\r\n"
                            "DTEND:20260101T123000Z\r\nEND:VEVENT\r\n")
            << true << 1;
    }

    void hostileInputIsRefusedOrSkipped()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, parses);
        QFETCH(int, events);
        QString why;
        const std::optional<ICalendarDocument> doc = ICalendarDocument::parse(data, &why);
        QCOMPARE(doc.has_value(), parses);
        if (!doc) {
            QVERIFY(!why.isEmpty());
            return;
        }
        QCOMPARE(doc->eventsBetween(utc("2026-01-01T00:00:00"), utc("2026-01-02T00:00:00")).size(), events);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestICalendarDocument)
#include "TestICalendarDocument.moc"
