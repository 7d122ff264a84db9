/*
 * Checks that ICalendarDocument turns iCalendar text into the right meetings for a span of time,
 * and that input it cannot use is refused or skipped with a reason. Helpers build VEVENT and
 * VTIMEZONE text or load it from a data directory; the tests hand it to parse, ask eventsBetween
 * for a window and compare the answer, often flattened to strings. Table tests come in pairs: a
 * slot ending in _data fills the rows which the slot of the same name fetches. Expected times are
 * in UTC whatever zone the input names, and several tests set a MachineZone before parsing so that
 * the result does not hang on the computer they run on.
 */
#include <QtTest>

#include "platform/ICalendarDocument.h"
#include "support/LogLines.h"
#include "support/MachineZone.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The directory comes from the environment, so the variable must be set before the test program
// starts. A file that cannot be opened ends the whole run through qFatal: an empty array handed
// back instead would show up later as a confusing parse failure.
QByteArray fixture(const char *name)
{
    QFile file(qEnvironmentVariable("BREVICANTO_TEST_DATA") + QStringLiteral("/calendar/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Expects text without a zone suffix, such as 2026-03-02T09:00:00. Qt reads that as local time,
// and setTimeSpec then relabels the same clock fields as UTC. A conversion with toUTC would shift
// them by the machine's offset, and expected values would differ from one computer to the next.
QDateTime utc(const char *iso)
{
    QDateTime t = QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// For input that has to parse: a refusal ends the run and prints the reason. Tests that expect a
// refusal, or that pass a starting moment, call ICalendarDocument::parse themselves. No moment is
// passed here, so the document is the whole one that trimmed ones can be compared with.
ICalendarDocument parsed(const QByteArray &data)
{
    QString why;
    std::optional<ICalendarDocument> document = ICalendarDocument::parse(data, &why);
    if (!document)
        qFatal("parse failed: %s", qPrintable(why));
    return *document;
}

// The text passed in must end with CRLF, or its last line would run into END:VCALENDAR. It may
// hold VTIMEZONE blocks as well as events, and several results can be joined into one feed, as the
// merged calendar rows do.
QByteArray calendarWith(const QByteArray &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// Each property in `lines` needs its own CRLF, the last one too, since END:VEVENT is appended
// directly.
QByteArray vevent(const QByteArray &lines)
{
    return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n";
}

// "identifier start-end title" per event, times in UTC.
QStringList described(const QList<CalendarEvent> &events)
{
    // The order of the events is kept, so a comparison with this list also checks the order in
    // which eventsBetween returns them. The end carries no date: a meeting from 10:00 to 10:00 the
    // next day over the spring change reads 09:00-08:00. A missing title and an empty one look the
    // same here.
    QStringList out;
    for (const CalendarEvent &e : events)
        out.append(QStringLiteral("%1 %2-%3 %4")
                       .arg(e.identifier, e.start.toUTC().toString(QStringLiteral("MM-dd'T'HH:mm")),
                            e.end.toUTC().toString(QStringLiteral("HH:mm")), e.title.value_or(QString())));
    return out;
}


// A series as calendar programs write it: `uid`, its first start (UTC
// unless `zone` names one), half an hour long, and its rule.
QByteArray series(const QByteArray &uid, const QDateTime &start, const QByteArray &rule, const QByteArray &zone = {})
{
    // The clock fields of `start` are written as they stand, so for a named zone the caller passes
    // local time in a QDateTime marked as UTC. With 10:00 on 6 January 2021 and a Berlin zone the
    // line ends in 20210106T100000, which means 09:00 UTC. Only without a zone does the trailing Z
    // make the fields real UTC.
    const QByteArray stamp = start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
    const QByteArray dtstart =
        zone.isEmpty() ? QByteArray("DTSTART:" + stamp + "Z") : QByteArray("DTSTART;TZID=\"" + zone + "\":" + stamp);
    // An empty rule leaves out the RRULE line altogether, which makes a single event rather than a
    // series.
    const QByteArray rrule = rule.isEmpty() ? QByteArray() : QByteArray("RRULE:" + rule + "\r\n");
    return vevent("UID:" + uid + "\r\nSUMMARY:S\r\n" + dtstart + "\r\nDURATION:PT30M\r\n" + rrule);
}

// A zone as Outlook exports it: its history from 1601, daylight saving
// from the last Sunday of March to the last Sunday of October, `standard`
// hours east of UTC in winter.
QByteArray outlookZone(const QByteArray &tzid, int standard)
{
    // Writes whole hours as iCalendar offsets: 1 gives +0100, -5 gives -0500 and 0 gives +0000.
    // The sign is put in front of the absolute value, because padding "-5" itself to two places
    // would leave no leading zero.
    const auto offset = [](int hours) -> QByteArray {
        return QByteArray(hours < 0 ? "-" : "+") + QByteArray::number(std::abs(hours)).rightJustified(2, '0') + "00";
    };
    // Each onset is written in the local time that holds just before it, so winter time begins at
    // 03:00 with the summer offset as TZOFFSETFROM, and summer time at 02:00 with the winter one.
    // For `standard` 1 that is +0200 to +0100 in October and +0100 to +0200 in March. The order of
    // BYDAY and BYMONTH matters to callers: one test replaces exactly these strings to get the
    // rules of another region.
    return "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:"
        + offset(standard + 1) + "\r\nTZOFFSETTO:" + offset(standard)
        + "\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
          "DTSTART:16010101T020000\r\nTZOFFSETFROM:" + offset(standard) + "\r\nTZOFFSETTO:" + offset(standard + 1)
        + "\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

// "uid hh:mm" per event, start in UTC, sorted.
QStringList startsOf(const QList<CalendarEvent> &events)
{
    // An occurrence's identifier is the UID, a slash and its original start; only the part before
    // the slash is kept, so UIDs in these tests must not contain a slash. Month and year are
    // dropped as well, which works while a window stays within one month's worth of days.
    QStringList out;
    for (const CalendarEvent &e : events)
        out.append(e.identifier.section(u'/', 0, 0) + u' ' + e.start.toUTC().toString(QStringLiteral("dd'T'HH:mm")));
    // Sorted as text, not by time: "hours-12" comes before "hours-4". Lists of expected values
    // must be sorted the same way before they are compared.
    out.sort();
    return out;
}

// A department of 60 people with 12 series each, written to be read on
// Wednesday 10 June 2026 between 08:00 and 12:00 UTC (10:00 to 14:00 in
// Berlin): what each series holds then, `expected`.
QByteArray departmentCalendar(QStringList &expected)
{
    // One pattern of meeting, given to each of the 60 people.
    struct Kind {
        const char *rule;
        QDate first;
        bool today; // whether it has a meeting on 10 June 2026
    };
    // The rules with a COUNT are sized around 10 June 2026. Three meetings a week from 2 June 2025
    // reach it as number 161 of 200, the monthly one from January 2018 as number 102 of 120, and
    // the weekly one from 3 September 2025 as number 41 of 52. The fortnightly rule hits it
    // because 126 weeks, an even number, have passed since 10 January 2024; BYSETPOS=8 hits it
    // because June 2026 begins on a Monday. Changing a first date or a count means checking
    // `today` again.
    const Kind kinds[] = {
        {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", QDate(2019, 3, 4), true},
        {"FREQ=WEEKLY;BYDAY=WE", QDate(2021, 1, 6), true},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=WE", QDate(2024, 1, 10), true},
        {"FREQ=MONTHLY;BYDAY=2WE", QDate(2020, 1, 8), true},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=8", QDate(2022, 2, 10), true},
        {"FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=200", QDate(2025, 6, 2), true},
        {"FREQ=DAILY;COUNT=10", QDate(2019, 5, 6), false},
        {"FREQ=WEEKLY;BYDAY=TH;UNTIL=20240101T000000Z", QDate(2021, 1, 7), false},
        {"FREQ=MONTHLY;BYMONTHDAY=10;COUNT=120", QDate(2018, 1, 10), true},
        {"FREQ=YEARLY;BYMONTH=6;BYDAY=2WE", QDate(2015, 6, 10), true},
        {"FREQ=WEEKLY;BYDAY=TU,TH", QDate(2023, 3, 7), false},
        {"FREQ=WEEKLY;BYDAY=WE;COUNT=52", QDate(2025, 9, 3), true},
    };
    QByteArray out = outlookZone("W. Europe Standard Time", 1);
    for (int person = 0; person < 60; ++person) {
        for (int k = 0; k < int(std::size(kinds)); ++k) {
            // Kinds are a quarter of an hour apart and people up to 15 minutes more, so starts run
            // from 10:00 to 11 * 900 + 3 * 300 = 10800 seconds later, 13:00 local time. In UTC
            // that is 08:00 to 11:00, inside the four hours that are read.
            const QTime local = QTime(10, 0).addSecs(k * 900 + (person % 4) * 300);
            const QByteArray uid = "p" + QByteArray::number(person) + "-" + QByteArray::number(k);
            out += series(uid, QDateTime(kinds[k].first, local, Qt::UTC), kinds[k].rule, "W. Europe Standard Time");
            // June is summer time in this zone, two hours ahead of UTC, so a local 10:15 is
            // expected at 08:15. Nine of the twelve kinds meet that day, which makes 540 expected
            // entries out of 720 series.
            if (kinds[k].today)
                expected.append(QString::fromLatin1(uid) + u' ' + u"10T"_s + local.addSecs(-2 * 3600).toString(u"HH:mm"_s));
        }
    }
    // startsOf sorts its answer, and the loop adds entries by person and kind, where "p10-0" comes
    // after "p9-0" but sorts before it.
    expected.sort();
    return calendarWith(out);
}

} // namespace

// Qt Test runs the private slots as test functions and uses those with the _data suffix to fill
// the table for their namesakes. The class holds no fields: each slot parses its own document, so
// tests may run alone or in another order.
class TestICalendarDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Checks a weekly series together with its exclusions and overrides. An occurrence is known by
    // its UID and the start the rule gave it, in UTC: the moved one keeps 20260323T090000Z as its
    // identifier although it now starts on 24 March at 14:00. It also stands last in the list,
    // after 6 April, so the events do not come sorted by start.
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
        // Compared before the loop, which indexes both lists by the same number; a failed QCOMPARE
        // leaves the function at once.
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
        // The moved occurrence shows the details of its own override, which names nobody, instead
        // of taking over the two participants of the series.
        QVERIFY(events[3].participants.isEmpty());
    }

    void oldRecurrenceReachesToday()
    {
        // A daily meeting running since 2001: the expansion starts near the window.
        const ICalendarDocument doc = parsed(calendarWith("BEGIN:VEVENT\r\nUID:standup\r\nDTSTART:20010101T090000Z\r\n"
                                                          "DTEND:20010101T091500Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"));
        // The window holds the occurrences on 13 and 14 December. The first of them is number
        // 9,478 of the series, so walking from 2001 one day at a time would cost thousands of
        // steps for two results.
        const QList<CalendarEvent> events = doc.eventsBetween(utc("2026-12-13T00:00:00"), utc("2026-12-15T00:00:00"));
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].start, utc("2026-12-13T09:00:00"));
        QCOMPARE(events[1].identifier, QStringLiteral("standup/20261214T090000Z"));
    }

    // Reads four events without recurrence from one day. Their identifiers are the plain UID with
    // no start added, unlike those of a series. Absent properties must stay tellable from empty
    // ones, apart from the identifier, which is an empty string when the event has no UID.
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
        // Order counts in this comparison. An attendee without a name has an empty one, addresses
        // keep their scheme and capitals, and one that is no mail address at all, such as
        // urn:room:4, is kept as well.
        const QList<CalendarParticipant> people{
            {QStringLiteral("Grace Hopper"), QStringLiteral("mailto:Grace@Example.com"), false},
            {QString(), QStringLiteral("mailto:me@example.com"), true},
            {QString(), QStringLiteral("urn:room:4"), false},
        };
        QCOMPARE(review.participants, people);

        QCOMPARE(events[1].identifier, QStringLiteral("offsite@example.com"));
        QVERIFY(events[1].isAllDay);
        // An all-day event lasts until the next midnight, which is 86400 seconds on a day without
        // a clock change. The tests on clock changes cover the shorter day.
        QCOMPARE(events[1].start.secsTo(events[1].end), 86400);

        QCOMPARE(events[2].identifier, QString());
        QCOMPARE(events[2].title, std::optional(QStringLiteral("No identifier")));

        // An event without a title is listed with no value at all, which differs from an empty
        // string. A caller can therefore choose its own text for it.
        QCOMPARE(events[3].title, std::nullopt);
        QCOMPARE(events[3].end, utc("2026-06-10T16:45:00"));
        QVERIFY(!events[3].url && !events[3].location && !events[3].notes);
    }

    // Files as other calendar programs write them.
    void filesFromOtherPrograms_data()
    {
        // Each row is a complete file and the strings that described must give for January 2026,
        // in the order returned. An occurrence moved by an override is expected after the series'
        // remaining ones, so a list here is not always in order of time.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("expected"); // in 2026-01-01 .. 2026-02-01

        // January in Vancouver is eight hours behind UTC, so the period from 12:00 to 15:00 must
        // come out as 20:00-23:00. Its three hours are its own: taking the length from DTSTART and
        // DTEND would end it after 30 minutes.
        QTest::newRow("RDATE period in a named zone keeps its zone and its own length")
            << calendarWith(vevent("UID:p\r\nSUMMARY:Review\r\nDTSTART;TZID=America/Vancouver:20260105T090000\r\n"
                                  "DTEND;TZID=America/Vancouver:20260105T093000\r\n"
                                  "RDATE;VALUE=PERIOD;TZID=America/Vancouver:20260107T120000/20260107T150000\r\n"))
            << QStringList{u"p/20260105T170000Z 01-05T17:00-17:30 Review"_s, u"p/20260107T200000Z 01-07T20:00-23:00 Review"_s};
        // The excluded day still uses up one of the three: 5, 6 and 7 January are counted, the 6th
        // is removed, and no meeting on the 8th takes its place.
        QTest::newRow("date-only EXDATE removes that day of a timed series")
            << calendarWith(vevent("UID:x\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T101500Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;VALUE=DATE:20260106\r\n"))
            << QStringList{u"x/20260105T100000Z 01-05T10:00-10:15 Daily"_s, u"x/20260107T100000Z 01-07T10:00-10:15 Daily"_s};
        QTest::newRow("a space before BEGIN:VCALENDAR")
            << " " + calendarWith(vevent("UID:s\r\nSUMMARY:One\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T110000Z\r\n"))
            << QStringList{u"s 01-05T10:00-11:00 One"_s};
        // The zone calls itself " 1" and the event refers to it as " 1" and as a quoted " 1 ". All
        // three have to meet after trimming; then 10:00 at +0200 is 08:00 UTC. If the match
        // failed, the time would be read in some other zone and the hour would differ.
        QTest::newRow("zone ids with spaces around them")
            << calendarWith("BEGIN:VTIMEZONE\r\nTZID: 1\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                            + vevent("UID:z\r\nSUMMARY:Zoned\r\nDTSTART;TZID= 1:20260105T100000\r\n"
                                    "DTEND;TZID=\" 1 \":20260105T110000\r\n"))
            << QStringList{u"z 01-05T08:00-09:00 Zoned"_s};
        // Each of these 100 series runs daily from 2000 for 9,000 days, up to August 2024.
        // Together they have 900,000 occurrences, none in the window, and the effort spent on them
        // must not cost the weekly series behind them its place in the answer.
        QByteArray oldSeries;
        for (int i = 0; i < 100; ++i)
            oldSeries += vevent("UID:old-" + QByteArray::number(i) + "\r\nDTSTART:20000101T090000Z\r\n"
                               "DTEND:20000101T091500Z\r\nRRULE:FREQ=DAILY;COUNT=9000\r\n");
        QTest::newRow("long finished series leave a new one alone")
            << calendarWith(oldSeries + vevent("UID:w\r\nSUMMARY:Weekly\r\nDTSTART:20260105T150000Z\r\n"
                                              "DTEND:20260105T160000Z\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n"))
            << QStringList{u"w/20260105T150000Z 01-05T15:00-16:00 Weekly"_s, u"w/20260112T150000Z 01-12T15:00-16:00 Weekly"_s};
        // The five are 29, 30 and 31 December and 1 and 2 January. Counting must begin at DTSTART:
        // an expansion that began at the window and counted from there would run on to 5 January.
        QTest::newRow("a COUNT series begun before the window still ends at its count")
            << calendarWith(vevent("UID:c\r\nSUMMARY:Five\r\nDTSTART:20251229T090000Z\r\nDTEND:20251229T091500Z\r\n"
                                   "RRULE:FREQ=DAILY;COUNT=5\r\n"))
            << QStringList{u"c/20260101T090000Z 01-01T09:00-09:15 Five"_s, u"c/20260102T090000Z 01-02T09:00-09:15 Five"_s};
        // The override moves 12 January from 10:00 to 14:00 and makes it an hour long. The shift
        // of four hours and the new length then also hold for the 19th and the 26th, while the 5th
        // stays as it was. Identifiers keep the starts given by the rule, at 10:00.
        QTest::newRow("RANGE=THISANDFUTURE moves that occurrence and the later ones")
            << calendarWith(vevent("UID:t\r\nSUMMARY:Sync\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=WEEKLY;COUNT=4\r\n")
                            + vevent("UID:t\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20260112T100000Z\r\nSUMMARY:Sync (afternoon)\r\n"
                                    "DTSTART:20260112T140000Z\r\nDTEND:20260112T150000Z\r\n"))
            << QStringList{u"t/20260105T100000Z 01-05T10:00-10:30 Sync"_s,
                           u"t/20260119T100000Z 01-19T14:00-15:00 Sync (afternoon)"_s,
                           u"t/20260126T100000Z 01-26T14:00-15:00 Sync (afternoon)"_s,
                           u"t/20260112T100000Z 01-12T14:00-15:00 Sync (afternoon)"_s};
        // The stale version stands last in the file, so letting the last one read win would show
        // 12:00 instead of 13:00.
        QTest::newRow("of two overrides the higher SEQUENCE wins")
            << calendarWith(vevent("UID:q\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=2\r\n")
                            + vevent("UID:q\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:2\r\nSUMMARY:Later\r\n"
                                    "DTSTART:20260106T130000Z\r\nDTEND:20260106T133000Z\r\n")
                            + vevent("UID:q\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:1\r\nSUMMARY:Stale\r\n"
                                    "DTSTART:20260106T120000Z\r\nDTEND:20260106T123000Z\r\n"))
            << QStringList{u"q/20260105T100000Z 01-05T10:00-10:30 Daily"_s, u"q/20260106T100000Z 01-06T13:00-13:30 Later"_s};
        // Here the SEQUENCE numbers are equal and the newer version stands first, so neither the
        // number nor the place in the file can decide; DTSTAMP does, 3 January against 2 January.
        QTest::newRow("of two overrides with one SEQUENCE the later DTSTAMP wins, wherever it stands")
            << calendarWith(vevent("UID:d\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=2\r\n")
                            + vevent("UID:d\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:1\r\nDTSTAMP:20260103T000000Z\r\n"
                                    "SUMMARY:Newer\r\nDTSTART:20260106T130000Z\r\nDTEND:20260106T133000Z\r\n")
                            + vevent("UID:d\r\nRECURRENCE-ID:20260106T100000Z\r\nSEQUENCE:1\r\nDTSTAMP:20260102T000000Z\r\n"
                                    "SUMMARY:Older\r\nDTSTART:20260106T120000Z\r\nDTEND:20260106T123000Z\r\n"))
            << QStringList{u"d/20260105T100000Z 01-05T10:00-10:30 Daily"_s, u"d/20260106T100000Z 01-06T13:00-13:30 Newer"_s};
        // Only the version with the lower SEQUENCE has a DTSTAMP. It must not win through that:
        // SEQUENCE is compared first, and the time stamp matters only between equal numbers.
        QTest::newRow("of two events with one UID the higher SEQUENCE is shown")
            << calendarWith(vevent("UID:m\r\nSEQUENCE:3\r\nSUMMARY:Moved\r\nDTSTART:20260107T150000Z\r\nDTEND:20260107T160000Z\r\n")
                            + vevent("UID:m\r\nSEQUENCE:2\r\nDTSTAMP:20260106T000000Z\r\nSUMMARY:Planned\r\n"
                                    "DTSTART:20260107T090000Z\r\nDTEND:20260107T100000Z\r\n"))
            << QStringList{u"m 01-07T15:00-16:00 Moved"_s};
        // The override runs from 12:00 back to 11:00. It is still listed at its new start, with no
        // length, because dropping it would hide the meeting or bring back the one at 10:00.
        QTest::newRow("an override ending before it starts is no length at its start")
            << calendarWith(vevent("UID:z\r\nSUMMARY:Daily\r\nDTSTART:20260105T100000Z\r\nDTEND:20260105T103000Z\r\n"
                                  "RRULE:FREQ=DAILY;COUNT=2\r\n")
                            + vevent("UID:z\r\nRECURRENCE-ID:20260106T100000Z\r\nSUMMARY:Backwards\r\n"
                                    "DTSTART:20260106T120000Z\r\nDTEND:20260106T110000Z\r\n"))
            << QStringList{u"z/20260105T100000Z 01-05T10:00-10:30 Daily"_s, u"z/20260106T100000Z 01-06T12:00-12:00 Backwards"_s};
        // 5 January 2026 is a Monday and the rule names Thursday and Friday. DTSTART counts
        // nonetheless, so the three are the 5th, 8th and 9th; without that the list would begin on
        // the 8th and end on the 15th.
        QTest::newRow("DTSTART off the rule's days is the first of its COUNT")
            << calendarWith(vevent("UID:k\r\nSUMMARY:Three\r\nDTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n"
                                  "RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=TH,FR\r\n"))
            << QStringList{u"k/20260105T090000Z 01-05T09:00-09:30 Three"_s, u"k/20260108T090000Z 01-08T09:00-09:30 Three"_s,
                           u"k/20260109T090000Z 01-09T09:00-09:30 Three"_s};
        // The counterpart of the row above: Monday is one of the rule's days, so DTSTART and the
        // rule's first hit are the same meeting. Counting it twice would end the series on the 8th
        // instead of the 12th.
        QTest::newRow("DTSTART on the rule's days is counted once")
            << calendarWith(vevent("UID:k\r\nSUMMARY:Three\r\nDTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n"
                                  "RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=MO,TH\r\n"))
            << QStringList{u"k/20260105T090000Z 01-05T09:00-09:30 Three"_s, u"k/20260108T090000Z 01-08T09:00-09:30 Three"_s,
                           u"k/20260112T090000Z 01-12T09:00-09:30 Three"_s};
        {
            // One RDATE line of 2,500 dates and one EXDATE line of 2,500: libical
            // keeps only the first 500 values of a line. The last of them count.
            QList<QByteArray> dates, excluded;
            // The 2,500 daily dates run from 1 January 2019 to 4 November 2025, all before the
            // window. They are ballast that pushes the three dates which matter, added below, to
            // the far end of their lines.
            for (int i = 0; i < 2500; ++i) {
                dates.append(QDateTime(QDate(2019, 1, 1).addDays(i), QTime(8, 0), Qt::UTC).toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1());
                excluded.append(QDateTime(QDate(2019, 1, 2).addDays(i), QTime(8, 0), Qt::UTC).toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1());
            }
            // Only 20 January is to be shown. 15 January is added and also excluded, so it appears
            // if the end of the EXDATE line is lost, and both are missing if the end of the RDATE
            // line is.
            dates.append("20260120T080000Z");
            excluded.append("20260115T080000Z");
            dates.append("20260115T080000Z");
            QTest::newRow("RDATE and EXDATE lines of thousands of dates")
                << calendarWith(vevent("UID:r\r\nSUMMARY:Dates\r\nDTSTART:20180101T080000Z\r\nDURATION:PT30M\r\nRDATE:"
                                       + dates.join(',') + "\r\nEXDATE:" + excluded.join(',') + "\r\n"))
                << QStringList{u"r/20260120T080000Z 01-20T08:00-08:30 Dates"_s};
        }
        // The rules begin more than four centuries before the event, yet they have to be followed
        // up to the last change before it, in October 2025. That gives +0100, so 10:00 is 09:00
        // UTC.
        QTest::newRow("a time zone as Outlook writes it, from 1601, is kept")
            << calendarWith("BEGIN:VTIMEZONE\r\nTZID:Office\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
                            "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\n"
                            "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
                            + vevent("UID:o\r\nSUMMARY:Office\r\nDTSTART;TZID=Office:20260105T100000\r\n"
                                    "DTEND;TZID=Office:20260105T110000\r\n"))
            << QStringList{u"o 01-05T09:00-10:00 Office"_s};
        // Both offsets of the observance are +0100, so the time is right without following the
        // rule at all: 10:00 is 09:00 UTC. The event must keep that offset, and the rule must not
        // be walked second by second from 1970.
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
        // The reason given by parse becomes the failure message, which tells a refused file from
        // one whose events came out wrong.
        QVERIFY2(doc, qPrintable(why));
        QCOMPARE(described(doc->eventsBetween(utc("2026-01-01T00:00:00"), utc("2026-02-01T00:00:00"))), expected);
    }

    // Calendars as people keep them, read in a window of four hours the way
    // the program asks for the next meetings: every meeting is listed, at
    // its time, and nothing is skipped for the work its rules take.
    void honestCalendarsListEveryMeeting_data()
    {
        // Each row gives a file, the moment its window of four hours begins and the sorted result
        // of startsOf. A calendar here may be costly to expand, but leaving a series out to save
        // work counts as a failure.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QStringList>("expected"); // "uid ddTHH:mm" in UTC, sorted

        const QDateTime june10 = utc("2026-06-10T08:00:00");
        {
            // One finished "every weekday, 10 times" series begun each month since 2018.
            QByteArray events;
            // The series begin on the first of each month from January 2018 to April 2026. Even
            // the last one, ten weekdays from Wednesday 1 April, is over on the 14th, so only the
            // stand-up reaches 10 June.
            for (int i = 0; i < 100; ++i)
                events += series("done-" + QByteArray::number(i), QDateTime(QDate(2018, 1, 1).addMonths(i), QTime(9, 0), Qt::UTC),
                                 "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=10");
            events += series("standup", utc("2026-06-08T09:30:00"), "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR");
            QTest::newRow("100 finished weekday series, then the stand-up")
                << calendarWith(events) << june10 << QStringList{u"standup 10T09:30"_s};
        }
        {
            // "The second weekday of the month" and "the second Monday", ten of each.
            QByteArray events;
            // Both kinds of series go into one file and are read on two days. In June 2026 the
            // second weekday is Tuesday the 2nd and the second Monday is the 8th, so each window
            // shows ten series and must leave out the other ten.
            QStringList expected;
            for (int i = 0; i < 10; ++i) {
                const QByteArray n = QByteArray::number(i);
                events += series("weekday-" + n, QDateTime(QDate(2019, 3, 4), QTime(8, i * 5), Qt::UTC),
                                 "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=2");
                events += series("monday-" + n, QDateTime(QDate(2019, 3, 11), QTime(9, i * 5), Qt::UTC),
                                 "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=2");
                expected << u"weekday-%1 02T08:%2"_s.arg(i).arg(i * 5, 2, 10, QChar(u'0'));
                expected << u"monday-%1 08T09:%2"_s.arg(i).arg(i * 5, 2, 10, QChar(u'0'));
            }
            expected.sort();
            // The entries are split by day after sorting, so both halves are still in the order
            // startsOf gives.
            QStringList onTuesday, onMonday;
            for (const QString &e : std::as_const(expected))
                (e.contains(u" 02T"_s) ? onTuesday : onMonday).append(e);
            QTest::newRow("BYSETPOS monthly series, on the second weekday")
                << calendarWith(events) << utc("2026-06-02T07:00:00") << onTuesday;
            QTest::newRow("BYSETPOS monthly series, on the second Monday")
                << calendarWith(events) << utc("2026-06-08T08:00:00") << onMonday;
        }
        {
            // Office hours, 500 of them: finished ones begun since 2024, and
            // running ones begun in April.
            QByteArray events;
            // A running series takes nine of its 500 hours on each weekday from 1 April. By the
            // evening of 9 June 50 weekdays have used 450, so 10 June holds numbers 451 to 459,
            // and the count runs out on 17 June. The finished ones begin by 30 September 2024 and
            // use up their 500 within about eleven weeks.
            QStringList expected;
            for (int i = 0; i < 40; ++i) {
                const bool running = i % 4 == 0;
                const QDate first = running ? QDate(2026, 4, 1) : QDate(2024, 1, 1).addDays(7 * i);
                events += series("hours-" + QByteArray::number(i), QDateTime(first, QTime(9, i), Qt::UTC),
                                 "FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,10,11,12,13,14,15,16,17;COUNT=500");
                // BYHOUR goes on to 17, but the window closes at 12:00, so only the three meetings
                // at 9, 10 and 11 are expected, each at the minute of its series' DTSTART.
                for (const int hour : {9, 10, 11})
                    if (running)
                        expected << u"hours-%1 10T%2:%3"_s.arg(i).arg(hour, 2, 10, QChar(u'0')).arg(i, 2, 10, QChar(u'0'));
            }
            expected.sort();
            QTest::newRow("HOURLY series with a COUNT") << calendarWith(events) << june10 << expected;
        }
        {
            QByteArray events;
            // At one meeting a month, 300 of them last 25 years. The earliest series, from January
            // 2010, therefore runs until December 2034 and all 30 are still going in June 2026.
            QStringList expected;
            for (int i = 0; i < 30; ++i) {
                events += series("mid-" + QByteArray::number(i), QDateTime(QDate(2010 + i % 6, 1 + i % 12, 15), QTime(10, i), Qt::UTC),
                                 "FREQ=MONTHLY;BYMONTHDAY=15;COUNT=300");
                expected << u"mid-%1 15T10:%2"_s.arg(i).arg(i, 2, 10, QChar(u'0'));
            }
            expected.sort();
            QTest::newRow("the 15th of every month, 300 times") << calendarWith(events) << utc("2026-06-15T08:00:00") << expected;
        }
        {
            QStringList expected;
            const QByteArray data = departmentCalendar(expected);
            QTest::newRow("a department of 60 people, 720 series") << data << june10 << expected;
        }
        for (const int count : {20, 60}) {
            // Each meeting in a zone of its own, daylight saving time in June.
            QByteArray zones, events;
            // Winter offsets go round from -2 to +2 hours. The start is chosen in UTC and written
            // in the zone's summer time, one hour further east: for k = 0 the zone is at -0100 in
            // June, so 09:00 UTC is written as 08:00. The starts spread over 6000 seconds from
            // 09:00 and so stay inside the window.
            QStringList expected;
            for (int k = 0; k < count; ++k) {
                const QByteArray tzid = "Customized Time Zone " + QByteArray::number(k);
                const int standard = k % 5 - 2;
                zones += outlookZone(tzid, standard);
                const QDateTime at = june10.addSecs(3600 + k * 6000 / count);
                events += series("zoned-" + QByteArray::number(k), at.addSecs((standard + 1) * 3600), {}, tzid);
                expected << u"zoned-%1 %2"_s.arg(k).arg(at.toString(u"dd'T'HH:mm"_s));
            }
            expected.sort();
            QTest::newRow(qPrintable(u"%1 Outlook zones from 1601"_s.arg(count))) << calendarWith(zones + events) << june10 << expected;
        }
        for (const int count : {25, 1000}) {
            // A feed merged from calendars that each carry their own copy of
            // one custom zone, with a weekly meeting since 2012.
            QByteArray feed;
            // The feed is a row of complete VCALENDAR blocks, and the same zone name is defined
            // again in each of them. Starts spread over at most 14000 seconds, less than the 14400
            // of the window.
            QStringList expected;
            for (int i = 0; i < count; ++i) {
                const QDateTime at = june10.addSecs(i * 14000 / count);
                // A weekly rule keeps its local time, so the clock time is worked out for June,
                // two hours ahead of UTC, and put on the first Wednesday of January 2012. A
                // meeting at 08:00 UTC on 10 June is therefore written as 10:00.
                const QDateTime local(QDate(2012, 1, 4), at.addSecs(2 * 3600).time(), Qt::UTC);
                feed += calendarWith(outlookZone("Customized Time Zone", 1)
                                     + series("merged-" + QByteArray::number(i), local, "FREQ=WEEKLY", "Customized Time Zone"));
                expected << u"merged-%1 %2"_s.arg(i).arg(at.toString(u"dd'T'HH:mm"_s));
            }
            expected.sort();
            QTest::newRow(qPrintable(u"%1 copies of one custom zone"_s.arg(count))) << feed << june10 << expected;
        }
        {
            // "Every Tuesday and Thursday, 250 times", "every weekday, 700
            // times": 200 series that ended by 2016, then the weekly 1:1.
            QByteArray events;
            // The longest weekly rule here has 349 meetings at two a week, about 175 weeks, and
            // starts in 2011; the daily ones, up to 796 weekdays, all start in 2008. To know that
            // they are over, the count has to be followed through the BYDAY days, hundreds of
            // steps for each series.
            for (int i = 0; i < 200; ++i) {
                const QDateTime first(QDate(2008 + i % 4, 1 + i % 12, 1).addDays(i % 28), QTime(8 + i % 9, 0), Qt::UTC);
                const QByteArray rule = i % 4 ? QByteArray("FREQ=WEEKLY;COUNT=" + QByteArray::number(150 + i) + ";BYDAY=TU,TH")
                                              : QByteArray("FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=" + QByteArray::number(600 + i));
                events += series("ended-" + QByteArray::number(i), first, rule, "Europe/Berlin");
            }
            // 11:00 in Berlin on a Wednesday in June is 09:00 UTC. It is the last event of the
            // file, so it goes missing if the finished series before it use up whatever effort the
            // expansion allows.
            events += series("one-on-one", QDateTime(QDate(2026, 1, 7), QTime(11, 0), Qt::UTC), "FREQ=WEEKLY;BYDAY=WE",
                             "Europe/Berlin");
            QTest::newRow("200 finished BYDAY COUNT series, then an open weekly 1:1")
                << calendarWith(events) << june10 << QStringList{u"one-on-one 10T09:00"_s};
        }
        {
            // "Week 24, on Wednesday", every year: running, and 30 times from 2010 on.
            QByteArray events;
            QStringList expected;
            for (int i = 0; i < 100; ++i) {
                const QByteArray uid = "week-" + QByteArray::number(i);
                const int year = 2010 + i % 10;
                // ISO week 1 is the one that holds 4 January. The line goes back from there to
                // Monday, then on 23 weeks to week 24 and two days to Wednesday. For 2010, where 4
                // January is a Monday, that adds 163 days and gives 16 June; the same sum for 2026
                // gives 10 June, the day that is read.
                const QDate wednesday = QDate(year, 1, 4).addDays(-(QDate(year, 1, 4).dayOfWeek() - 1) + 23 * 7 + 2);
                events += series(uid, QDateTime(wednesday, QTime(9, i % 60), Qt::UTC),
                                 i % 2 ? "FREQ=YEARLY;BYWEEKNO=24;BYDAY=WE" : "FREQ=YEARLY;BYWEEKNO=24;BYDAY=WE;COUNT=30");
                expected << u"%1 10T09:%2"_s.arg(QString::fromLatin1(uid)).arg(i % 60, 2, 10, QChar(u'0'));
            }
            expected.sort();
            QTest::newRow("100 yearly series in week 24") << calendarWith(events) << june10 << expected;
        }
    }

    void honestCalendarsListEveryMeeting()
    {
        QFETCH(QByteArray, data);
        QFETCH(QDateTime, from);
        QFETCH(QStringList, expected);
        const ICalendarDocument doc = parsed(data);
        for (int window = 0; window < 2; ++window) { // zones expanded by the first, kept for the second
            QList<ICalendarDocument::Skipped> skipped;
            // QCOMPARE inside the loop checks both readings against the same list, so an answer
            // that changes once something is kept from the first reading fails here.
            QCOMPARE(startsOf(doc.eventsBetween(from, from.addSecs(4 * 3600), &skipped)), expected);
            QStringList reasons;
            for (const ICalendarDocument::Skipped &s : std::as_const(skipped))
                reasons.append(s.uid + u": "_s + s.reason);
            // The reasons are compared as text with an empty list, so a failure prints which
            // series was skipped and why. A right list of starts alone would not reveal a skipped
            // series that had nothing in the window.
            QCOMPARE(reasons, QStringList());
        }
    }

    // A document read from a moment lets go of what ended before it, and
    // shows every window from then on as the whole document does: what
    // depends on something that ended stays with it (the newer version of
    // a series or of an override, an override that takes an occurrence
    // away, a THISANDFUTURE override that moves the later ones), and an
    // end read from fields, before any zone, keeps a zone's margin.
    void whatCanStillBeShownIsKept_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QStringList>("shown"); // by the whole document in the three weeks from the moment

        // Puts the UID in front, so that a series and its overrides can share one by repeating a
        // short name.
        const auto event = [](const QByteArray &uid, const QByteArray &lines) { return vevent("UID:" + uid + "\r\n" + lines); };
        // 22:00 in Los Angeles on 9 June is 05:00 UTC on the 10th, and the meeting ends at 06:30,
        // half an hour after the moment. Its end field alone says 23:30 on the 9th, which looks
        // over by more than six hours unless a margin for the zone is added.
        QTest::newRow("a meeting in Los Angeles that runs past the moment, by its fields the day before")
            << event("la", "DTSTART;TZID=America/Los_Angeles:20260609T220000\r\nDTEND;TZID=America/Los_Angeles:20260609T233000\r\n")
            << QStringList{u"la 10T05:00"_s};
        // The override takes the meeting of 11 June back to 14 May, long past. Letting it go
        // because it has ended would bring the 11th back, since the rule still gives that day.
        QTest::newRow("an occurrence taken weeks into the past")
            << event("weekly", "DTSTART:20260101T100000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;UNTIL=20260625T100000Z\r\n")
                   + event("weekly", "RECURRENCE-ID:20260611T100000Z\r\nDTSTART:20260514T100000Z\r\nDURATION:PT1H\r\n")
            << QStringList{u"weekly 18T10:00"_s, u"weekly 25T10:00"_s};
        // The newer version ended on 7 May. Without it the older one, which has no end, would show
        // meetings on 11, 18 and 25 June that no longer exist.
        QTest::newRow("the newer version of a series ended last month")
            << event("v", "SEQUENCE:0\r\nDTSTART:20260101T100000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY\r\n")
                   + event("v", "SEQUENCE:1\r\nDTSTART:20260101T100000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;UNTIL=20260507T100000Z\r\n")
            << QStringList();
        // The second version of the override moved 11 June to 7 May. If only that one were
        // dropped, the first would show a meeting at 11:00 on the 11th. The 25 weeks of the series
        // end on 18 June, the one date left.
        QTest::newRow("the newer version of an override moved a month back")
            << event("o", "DTSTART:20260101T100000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=25\r\n")
                   + event("o", "SEQUENCE:1\r\nRECURRENCE-ID:20260611T100000Z\r\nDTSTART:20260611T110000Z\r\nDURATION:PT1H\r\n")
                   + event("o", "SEQUENCE:2\r\nRECURRENCE-ID:20260611T100000Z\r\nDTSTART:20260507T100000Z\r\nDURATION:PT1H\r\n")
            << QStringList{u"o 18T10:00"_s};
        // The override shifts 7 May to 4 June, 28 days on. The last occurrences of the series, on
        // 14, 21 and 28 May, therefore fall on 11, 18 and 25 June, although both the rule's UNTIL
        // and the override's own date lie before the moment.
        QTest::newRow("a THISANDFUTURE override that moves an ended series' last occurrences to come")
            << event("f", "DTSTART:20260101T100000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;UNTIL=20260528T100000Z\r\n")
                   + event("f", "RECURRENCE-ID;RANGE=THISANDFUTURE:20260507T100000Z\r\nDTSTART:20260604T100000Z\r\nDURATION:PT1H\r\n")
            << QStringList{u"f 11T10:00"_s, u"f 18T10:00"_s, u"f 25T10:00"_s};
        // Two meetings a week from 6 January 2025 reach number 150 on Thursday 11 June 2026, the
        // day after the moment, while 20 of them are over by 13 March 2025. The end of a counted
        // series has to be worked out exactly: one week too few would lose the meeting.
        QTest::newRow("a series whose count ends the day after, and one whose count has run out")
            << event("runs", "DTSTART:20250106T090000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH;COUNT=150\r\n")
                   + event("ran", "DTSTART:20250106T100000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH;COUNT=20\r\n")
            << QStringList{u"runs 11T09:00"_s};
        // The rule is over on 3 January 2025. The added date is the one thing that keeps the
        // series worth holding on to.
        QTest::newRow("an RDATE to come on a series that ended")
            << event("r", "DTSTART:20250101T100000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=3\r\nRDATE:20260612T100000Z\r\n")
            << QStringList{u"r 12T10:00"_s};
    }

    // Reads the same data twice, once with a moment and once whole, and holds the two against each
    // other in every window for three weeks. The whole document is the yardstick, and `shown`
    // makes sure that it is right itself.
    void whatCanStillBeShownIsKept()
    {
        QFETCH(QByteArray, events);
        QFETCH(QStringList, shown);
        const MachineZone utcMachine("UTC");
        const QDateTime moment = utc("2026-06-10T06:00:00");
        // Every row gets this extra event, over since March. It is what the last two checks use to
        // show that the moment really lets something go.
        const QByteArray data = calendarWith(events + vevent("UID:over\r\nDTSTART:20260301T100000Z\r\nDURATION:PT1H\r\n"));
        QString why;
        const std::optional<ICalendarDocument> kept = ICalendarDocument::parse(data, &why, moment);
        QVERIFY2(kept, qPrintable(why));
        const ICalendarDocument whole = parsed(data);
        QStringList got;
        // The windows follow one another without a gap, 126 of them, so each stretch of the three
        // weeks is read once. A meeting that reaches from one window into the next is listed in
        // both, and `got` takes it only the first time. Since the windows move forward, `got` is
        // in order of time, and so must `shown` be.
        for (QDateTime from = moment; from < moment.addDays(21); from = from.addSecs(4 * 3600)) {
            const QStringList wholeShows = startsOf(whole.eventsBetween(from, from.addSecs(4 * 3600)));
            QCOMPARE(startsOf(kept->eventsBetween(from, from.addSecs(4 * 3600))), wholeShows);
            for (const QString &one : wholeShows)
                if (!got.contains(one))
                    got.append(one);
        }
        QCOMPARE(got, shown);
        // What ended is let go: the meeting of March shows no more.
        const QDateTime march = utc("2026-03-01T08:00:00");
        QCOMPARE(startsOf(whole.eventsBetween(march, march.addSecs(4 * 3600))), QStringList{u"over 01T10:00"_s});
        QCOMPARE(startsOf(kept->eventsBetween(march, march.addSecs(4 * 3600))), QStringList());
    }

    // "Ends after N times" as calendar programs write it, with BY parts:
    // each series lists its meetings up to its count, ended years after it
    // began, and none after it, in the window that learns where it ends and
    // in the next one.
    void countedSeriesEndAtTheirCount_data()
    {
        // Each count is chosen so that the series ends inside the window, which makes an error of
        // one show as a missing or an extra meeting.
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("expected"); // "uid ddTHH:mm" in UTC, sorted, from 8 June 2026 to 2 July

        // 264 meetings at two a week are 132 weeks. From Tuesday 5 December 2023 the last of those
        // weeks begins on 9 June 2026, so number 264 is Thursday the 11th.
        QTest::newRow("Tuesdays and Thursdays")
            << series("tuth", utc("2023-12-05T09:00:00"), "FREQ=WEEKLY;BYDAY=TU,TH;COUNT=264")
            << QStringList{u"tuth 09T09:00"_s, u"tuth 11T09:00"_s};
        // 640 weekdays are 128 whole weeks from Monday 1 January 2024, so number 641 is the Monday
        // after them, 15 June 2026.
        QTest::newRow("weekdays")
            << series("weekdays", utc("2024-01-01T08:30:00"), "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=641")
            << QStringList{u"weekdays 08T08:30"_s, u"weekdays 09T08:30"_s, u"weekdays 10T08:30"_s,
                           u"weekdays 11T08:30"_s, u"weekdays 12T08:30"_s, u"weekdays 15T08:30"_s};
        // Number 277 follows 138 full fortnights of two meetings and is therefore a Monday, 1932
        // days after 1 March 2021: 15 June 2026. The 8th is absent because it lies in the week
        // between. 10:00 in Berlin is 08:00 UTC in June.
        QTest::newRow("every other week from Sunday, in Berlin")
            << series("fortnight", utc("2021-03-01T10:00:00"), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=SU;COUNT=277",
                      "Europe/Berlin")
            << QStringList{u"fortnight 15T08:00"_s};
        // The Wednesday takes the first of the 181 places and leaves 180 Mondays from 9 January
        // 2023, the last on 15 June 2026. If it were not counted, there would be one more on the
        // 22nd.
        QTest::newRow("Mondays, begun on a Wednesday, which counts")
            << series("mondays", utc("2023-01-04T12:00:00"), "FREQ=WEEKLY;BYDAY=MO;COUNT=181")
            << QStringList{u"mondays 08T12:00"_s, u"mondays 15T12:00"_s};
        // Every other day from a Friday meets the three named weekdays on days 0, 10 and 12 of
        // each 14. 505 is 168 times three and one more, so the last is 168 * 14 = 2352 days after
        // 3 January 2020, Friday 12 June 2026.
        QTest::newRow("every other day on Mondays, Wednesdays and Fridays")
            << series("alternate", utc("2020-01-03T07:00:00"), "FREQ=DAILY;INTERVAL=2;BYDAY=MO,WE,FR;COUNT=505")
            << QStringList{u"alternate 08T07:00"_s, u"alternate 10T07:00"_s, u"alternate 12T07:00"_s};
        // With two meetings a day the odd count 753 ends halfway through a day: 376 weekdays are
        // full, and the 377th, Tuesday 16 June 2026, has only the one at 9:00. Counting whole days
        // would wrongly add 14:00.
        QTest::newRow("weekdays at 9 and 14, ending at 9")
            << series("twice", utc("2025-01-06T09:00:00"), "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,14;COUNT=753")
            << QStringList{u"twice 08T09:00"_s, u"twice 08T14:00"_s, u"twice 09T09:00"_s, u"twice 09T14:00"_s,
                           u"twice 10T09:00"_s, u"twice 10T14:00"_s, u"twice 11T09:00"_s, u"twice 11T14:00"_s,
                           u"twice 12T09:00"_s, u"twice 12T14:00"_s, u"twice 15T09:00"_s, u"twice 15T14:00"_s,
                           u"twice 16T09:00"_s};
        // An all-day event starts at midnight in the machine's zone, which the test sets to UTC,
        // hence 00:00. Number 337 lies 336 weeks after 3 January 2020, on 12 June 2026.
        QTest::newRow("Fridays, all day")
            << vevent("UID:fridays\r\nSUMMARY:F\r\nDTSTART;VALUE=DATE:20200103\r\nRRULE:FREQ=WEEKLY;BYDAY=FR;COUNT=337\r\n")
            << QStringList{u"fridays 12T00:00"_s};
    }

    void countedSeriesEndAtTheirCount()
    {
        QFETCH(QByteArray, event);
        QFETCH(QStringList, expected);
        const MachineZone machine("UTC");
        const ICalendarDocument doc = parsed(calendarWith(event));
        // The window stays open until 3 July, about two weeks or more past the last meeting of
        // each row, so a series that runs beyond its count is caught as well.
        for (int window = 0; window < 2; ++window)
            QCOMPARE(startsOf(doc.eventsBetween(utc("2026-06-08T00:00:00"), utc("2026-07-03T00:00:00"))), expected);
    }

    // Some exporters write UNTIL in local time, without Z (RFC 5545 wants
    // UTC with a zoned DTSTART): it is read in DTSTART's zone, as libical
    // reads it, wherever the machine is.
    void aFloatingUntilIsReadInTheZoneOfItsStart_data()
    {
        QTest::addColumn<QByteArray>("machineZone");
        QTest::addColumn<QByteArray>("zone"); // VTIMEZONE, or empty for the IANA zone
        QTest::addColumn<QByteArray>("tzid");
        QTest::addColumn<QByteArray>("until");

        // Turns the European change days into the North American ones, the second Sunday of March
        // and the first of November. The replaced text must match what outlookZone writes
        // character for character; otherwise nothing is replaced and the wrong days stay without a
        // word.
        const QByteArray eastern = outlookZone("Eastern Standard Time", -5).replace("BYDAY=-1SU;BYMONTH=10", "BYDAY=1SU;BYMONTH=11")
                                       .replace("BYDAY=-1SU;BYMONTH=3", "BYDAY=2SU;BYMONTH=3");
        for (const QByteArray machine : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/New_York"}) {
            // UNTIL includes a meeting that starts exactly then. 14:00 in New York is 19:00 UTC in
            // December, so reading UNTIL as UTC, or in the zone of a machine further east, would
            // put it hours before the last meeting and lose the 11th.
            QTest::addRow("%s, at the last meeting", machine.constData())
                << machine << QByteArray() << "America/New_York"_ba << "20261211T140000"_ba;
            // The end of the day in New York is 04:59:59 UTC on the 12th. Read in Tokyo's zone it
            // would be 14:59:59 UTC on the 11th, before the meeting at 19:00, so this row too
            // tells the zones apart.
            QTest::addRow("%s, at the end of its day", machine.constData())
                << machine << QByteArray() << "America/New_York"_ba << "20261211T235959"_ba;
            QTest::addRow("%s, Outlook's zone", machine.constData())
                << machine << eastern << "Eastern Standard Time"_ba << "20261211T140000"_ba;
        }
    }

    void aFloatingUntilIsReadInTheZoneOfItsStart()
    {
        QFETCH(QByteArray, machineZone);
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, tzid);
        QFETCH(QByteArray, until);
        const MachineZone machine(machineZone);
        const ICalendarDocument doc = parsed(calendarWith(
            zone + vevent("UID:daily\r\nDTSTART;TZID=\"" + tzid + "\":20261207T140000\r\nDURATION:PT30M\r\n"
                          "RRULE:FREQ=DAILY;UNTIL=" + until + "\r\n")));
        // Five meetings, the one on the day of UNTIL included. The window goes on to 14 December
        // to show that nothing follows on the 12th.
        QCOMPARE(startsOf(doc.eventsBetween(utc("2026-12-06T00:00:00"), utc("2026-12-14T00:00:00"))),
                 (QStringList{u"daily 07T19:00"_s, u"daily 08T19:00"_s, u"daily 09T19:00"_s, u"daily 10T19:00"_s,
                              u"daily 11T19:00"_s}));
    }

    // Where the clocks go forward a local time is skipped, where they go
    // back one comes twice: RFC 5545 reads the first with the offset before
    // the change, the second as its first time. All-day events last until
    // the next midnight, also on the 23 and 25 hour days.
    void clockChangesAreReadAsRfc5545ReadsThem_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QDateTime>("from"); // two days from here
        QTest::addColumn<QStringList>("expected");

        // libical's own zone, Outlook's rules from 1601 under a Windows
        // name, and the same rules under the IANA name (libical then walks
        // rules in its own zone of that name).
        const QByteArray berlin = outlookZone("W. Europe Standard Time", 1);
        // Both byte arrays must stay alive for as long as the loop runs, since the table below
        // holds only pointers into their data.
        const QByteArray outlookBerlin = outlookZone("Europe/Berlin", 1);
        for (const auto &[label, zone, tzid] :
             {std::tuple("Europe/Berlin", "", "Europe/Berlin"),
              std::tuple("W. Europe Standard Time", berlin.constData(), "W. Europe Standard Time"),
              std::tuple("Europe/Berlin in Outlook's rules", outlookBerlin.constData(), "Europe/Berlin")}) {
            const QByteArray in = QByteArray("DTSTART;TZID=\"") + tzid + "\":";
            const QByteArray out = QByteArray("DTEND;TZID=\"") + tzid + "\":";
            // Starts a fresh nightly series on the day given, so that the same job can be read
            // over the change in March and over the one in October. The block of the zone goes in
            // front and is empty when the file brings none.
            const auto nightly = [&](const QByteArray &firstDay) -> QByteArray {
                return zone
                    + vevent("UID:job\r\nSUMMARY:J\r\n" + in + firstDay + "T023000\r\nDURATION:PT15M\r\nRRULE:FREQ=DAILY\r\n");
            };
            // With the offset before the change, +0100, 02:30 is 01:30 UTC, which clocks in Berlin
            // show as 03:30. The length of 30 minutes is then counted from there.
            QTest::addRow("%s: 02:30, skipped in spring", label)
                << zone + vevent("UID:skipped\r\nSUMMARY:S\r\n" + in + "20260329T023000\r\nDURATION:PT30M\r\n")
                << utc("2026-03-28T00:00:00") << QStringList{u"skipped 03-29T01:30-02:00 S"_s};
            // 02:00 is the first moment that does not exist that night. Read with +0100 it is
            // 01:00 UTC, the instant of the change itself, so the meeting keeps its 30 minutes.
            QTest::addRow("%s: a meeting that ends at 02:00 in spring", label)
                << zone + vevent("UID:late\r\nSUMMARY:L\r\n" + in + "20260329T013000\r\n" + out + "20260329T020000\r\n")
                << utc("2026-03-28T00:00:00") << QStringList{u"late 03-29T00:30-01:00 L"_s};
            // The first 02:30 is still summer time, +0200, so it is 00:30 UTC; the second would be
            // 01:30.
            QTest::addRow("%s: 02:30, twice in autumn", label)
                << zone + vevent("UID:twice\r\nSUMMARY:T\r\n" + in + "20261025T023000\r\nDURATION:PT30M\r\n")
                << utc("2026-10-24T00:00:00") << QStringList{u"twice 10-25T00:30-01:00 T"_s};
            QTest::addRow("%s: a nightly job at 02:30", label)
                << nightly("20260301")
                << utc("2026-03-28T00:00:00")
                << QStringList{u"job/20260328T013000Z 03-28T01:30-01:45 J"_s, u"job/20260329T013000Z 03-29T01:30-01:45 J"_s};
            // A series with a COUNT ends where its count does, whatever times
            // the clocks skipped on the way.
            QTest::addRow("%s: Sundays at 02:30, the fifth on the day it is skipped", label)
                << zone + vevent("UID:sunday\r\nSUMMARY:S\r\n" + in + "20260301T023000\r\nDURATION:PT30M\r\n"
                                 "RRULE:FREQ=WEEKLY;BYDAY=SU;COUNT=5\r\n")
                << utc("2026-03-28T00:00:00") << QStringList{u"sunday/20260329T013000Z 03-29T01:30-02:00 S"_s};
            // The rule runs on local times: after the day the clocks skip
            // 02:30, the series is at 02:30 again, as it is at 02:30 on the
            // day they pass it twice (the first time).
            QTest::addRow("%s: a nightly job at 02:30, the day after the change", label)
                << nightly("20260301")
                << utc("2026-03-29T00:00:00")
                << QStringList{u"job/20260329T013000Z 03-29T01:30-01:45 J"_s, u"job/20260330T003000Z 03-30T00:30-00:45 J"_s};
            // Neither minute is the one in DTSTART's gap, but 02:05 and 02:51 were both skipped
            // the Sunday before. A week later they must be back at +0200, 00:05 and 00:51 UTC, and
            // not carry on an hour late.
            QTest::addRow("%s: Sundays at 02:05 and 02:51, a week after the change", label)
                << zone + vevent("UID:w\r\nSUMMARY:W\r\n" + in + "20260301T020500\r\nDURATION:PT30M\r\n"
                                 "RRULE:FREQ=WEEKLY;BYMINUTE=5,51\r\n")
                << utc("2026-04-04T00:00:00")
                << QStringList{u"w/20260405T000500Z 04-05T00:05-00:35 W"_s, u"w/20260405T005100Z 04-05T00:51-01:21 W"_s};
            // On the 25th the job runs once, at the first 02:30, 00:30 UTC. The next night 02:30
            // is winter time and so 01:30 UTC, which puts 25 hours between the two.
            QTest::addRow("%s: a nightly job at 02:30, twice on the day the clocks go back", label)
                << nightly("20261001")
                << utc("2026-10-25T00:00:00")
                << QStringList{u"job/20261025T003000Z 10-25T00:30-00:45 J"_s, u"job/20261026T013000Z 10-26T01:30-01:45 J"_s};
        }
        // Floating times follow the machine's zone (Berlin here) the same way.
        QTest::newRow("floating: a nightly job at 02:30 over the spring change")
            << vevent("UID:job\r\nSUMMARY:J\r\nDTSTART:20260301T023000\r\nDURATION:PT15M\r\nRRULE:FREQ=DAILY\r\n")
            << utc("2026-03-29T00:00:00")
            << QStringList{u"job/20260329T013000Z 03-29T01:30-01:45 J"_s, u"job/20260330T003000Z 03-30T00:30-00:45 J"_s};
        QTest::newRow("floating: a nightly job at 02:30 over the autumn change")
            << vevent("UID:job\r\nSUMMARY:J\r\nDTSTART:20261001T023000\r\nDURATION:PT15M\r\nRRULE:FREQ=DAILY\r\n")
            << utc("2026-10-25T00:00:00")
            << QStringList{u"job/20261025T003000Z 10-25T00:30-00:45 J"_s, u"job/20261026T013000Z 10-26T01:30-01:45 J"_s};
        // The change in New York is a week later than in Europe. The first 01:30 on 1 November is
        // four hours behind UTC, so 05:30 is expected and not 06:30.
        QTest::newRow("New York: 01:30, twice in autumn")
            << vevent("UID:ny\r\nSUMMARY:N\r\nDTSTART;TZID=America/New_York:20261101T013000\r\nDURATION:PT30M\r\n")
            << utc("2026-10-31T12:00:00") << QStringList{u"ny 11-01T05:30-06:00 N"_s};
        // A DURATION of days is nominal: the meeting ends on the same local
        // time the next day, 23 hours later over the change.
        QTest::newRow("a day from 10:00 on the day before the spring change")
            << vevent("UID:day\r\nSUMMARY:D\r\nDTSTART;TZID=Europe/Berlin:20260328T100000\r\nDURATION:P1D\r\n")
            << utc("2026-03-28T00:00:00") << QStringList{u"day 03-28T09:00-08:00 D"_s};
        // One day and two hours from 10:00 on 28 March end at 12:00 on the 29th, 10:00 UTC: the
        // day is added on the calendar, the hours after it. The floating week that began on the
        // 21st is listed since it lasts into the window; it ends before the change, at 09:00 UTC,
        // while the one from the 28th ends after it, at 08:00.
        QTest::newRow("a weekly day from 10:00, and a floating one, over the change")
            << vevent("UID:week\r\nSUMMARY:W\r\nDTSTART;TZID=Europe/Berlin:20260307T100000\r\nDURATION:P1DT2H\r\n"
                      "RRULE:FREQ=WEEKLY\r\n")
                + vevent("UID:float\r\nSUMMARY:F\r\nDTSTART:20260314T100000\r\nDURATION:P1W\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n")
            << utc("2026-03-27T12:00:00")
            << QStringList{u"week/20260328T090000Z 03-28T09:00-10:00 W"_s, u"float/20260321T090000Z 03-21T09:00-09:00 F"_s,
                           u"float/20260328T090000Z 03-28T09:00-08:00 F"_s};
        // Sunday 29 March lasts from 23:00 UTC on the 28th to 22:00 UTC on the 29th, 23 hours in
        // Berlin. A length of 24 hours taken from the first Sunday would end an hour into Monday.
        // The identifier of an all-day occurrence carries its date and no time.
        QTest::newRow("every Sunday, all day, over the change")
            << vevent("UID:sunday\r\nSUMMARY:A\r\nDTSTART;VALUE=DATE:20260301\r\nDTEND;VALUE=DATE:20260302\r\n"
                      "RRULE:FREQ=WEEKLY\r\n")
            << utc("2026-03-28T12:00:00")
            << QStringList{u"sunday/20260329 03-28T23:00-22:00 A"_s};
    }

    void clockChangesAreReadAsRfc5545ReadsThem()
    {
        QFETCH(QByteArray, events);
        QFETCH(QDateTime, from);
        QFETCH(QStringList, expected);
        // Must stand before the parsing, because the floating and all-day rows are read in the
        // machine's zone.
        const MachineZone berlin("Europe/Berlin");
        QCOMPARE(described(parsed(calendarWith(events)).eventsBetween(from, from.addDays(2))), expected);
    }

    // A series that begins in the hour the clocks skip keeps every meeting
    // and the length its local times give: its DTSTART and DTEND move
    // forward with the gap, in any machine zone.
    void aSeriesBegunInTheSkippedHourKeepsItsLength_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QByteArray>("machineZone");
        QTest::addColumn<QList<QDateTime>>("days"); // each read from here for a day
        QTest::addColumn<QStringList>("expected");

        // Start and end share one day and differ in the time. An empty zone leaves out TZID and
        // makes the times floating.
        const auto weekly = [](const char *zone, const char *day, const char *end) {
            const QByteArray tzid = *zone ? QByteArray(";TZID=") + zone : QByteArray();
            return vevent("UID:w\r\nSUMMARY:W\r\nDTSTART" + tzid + ":" + day + "T023000\r\nDTEND" + tzid + ":" + day + "T"
                          + end + "\r\nRRULE:FREQ=WEEKLY\r\n");
        };
        // Each zone is read on the day of the change, a week later and in December. The first
        // shows the moved meeting, the second that the rule is back on its local time, the third
        // that this holds months on. The Sydney days begin at noon UTC, since its early morning
        // falls on the UTC date before.
        const QList<QDateTime> berlinDays{utc("2026-03-29T00:00:00"), utc("2026-04-05T00:00:00"), utc("2026-12-13T00:00:00")};
        const QList<QDateTime> newYorkDays{utc("2026-03-08T04:00:00"), utc("2026-03-15T04:00:00"), utc("2026-12-13T04:00:00")};
        const QList<QDateTime> sydneyDays{utc("2026-10-03T12:00:00"), utc("2026-10-10T12:00:00"), utc("2026-12-12T12:00:00")};
        for (const char *machine : {"UTC", "Europe/Berlin", "Australia/Sydney"}) {
            // The skipped start moves to 01:30 UTC, but 03:00 exists and is 01:00 UTC, before that
            // start. The end has to move by the same hour, to 02:00, for the half hour to remain.
            // The later meetings must also last half an hour and not take a negative or empty
            // length from the first.
            QTest::addRow("Berlin 02:30-03:00, machine in %s", machine)
                << weekly("Europe/Berlin", "20260329", "030000") << QByteArray(machine) << berlinDays
                << QStringList{u"w/20260329T013000Z 03-29T01:30-02:00 W"_s, u"w/20260405T003000Z 04-05T00:30-01:00 W"_s,
                               u"w/20261213T013000Z 12-13T01:30-02:00 W"_s};
            // Here the unmoved end would still lie after the start, at 02:00 UTC, and leave 30
            // minutes instead of 90. So the end has to move even when nothing looks out of order.
            QTest::addRow("Berlin 02:30-04:00, machine in %s", machine)
                << weekly("Europe/Berlin", "20260329", "040000") << QByteArray(machine) << berlinDays
                << QStringList{u"w/20260329T013000Z 03-29T01:30-03:00 W"_s, u"w/20260405T003000Z 04-05T00:30-02:00 W"_s,
                               u"w/20261213T013000Z 12-13T01:30-03:00 W"_s};
            QTest::addRow("New York 02:30-03:30, machine in %s", machine)
                << weekly("America/New_York", "20260308", "033000") << QByteArray(machine) << newYorkDays
                << QStringList{u"w/20260308T073000Z 03-08T07:30-08:30 W"_s, u"w/20260315T063000Z 03-15T06:30-07:30 W"_s,
                               u"w/20261213T073000Z 12-13T07:30-08:30 W"_s};
            // Sydney's clocks go forward in October. 02:30 read with the old +1000 is 16:30 UTC on
            // the 3rd; from the next week on, at +1100, it is 15:30.
            QTest::addRow("Sydney 02:30-03:00, machine in %s", machine)
                << weekly("Australia/Sydney", "20261004", "030000") << QByteArray(machine) << sydneyDays
                << QStringList{u"w/20261003T163000Z 10-03T16:30-17:00 W"_s, u"w/20261010T153000Z 10-10T15:30-16:00 W"_s,
                               u"w/20261212T153000Z 12-12T15:30-16:00 W"_s};
        }
        QTest::newRow("floating 02:30-03:00 on Berlin's change day, machine in Berlin")
            << weekly("", "20260329", "030000") << "Europe/Berlin"_ba << berlinDays
            << QStringList{u"w/20260329T013000Z 03-29T01:30-02:00 W"_s, u"w/20260405T003000Z 04-05T00:30-01:00 W"_s,
                           u"w/20261213T013000Z 12-13T01:30-02:00 W"_s};
        QTest::newRow("floating 02:30-03:00 on Sydney's change day, machine in Sydney")
            << weekly("", "20261004", "030000") << "Australia/Sydney"_ba << sydneyDays
            << QStringList{u"w/20261003T163000Z 10-03T16:30-17:00 W"_s, u"w/20261010T153000Z 10-10T15:30-16:00 W"_s,
                           u"w/20261212T153000Z 12-12T15:30-16:00 W"_s};
        // This zone moves its clocks by half an hour, from +1030 to +1100, so only 02:00 to 02:30
        // is skipped. 02:15 becomes 15:45 UTC, which is also what 02:45 gives; the end moves by
        // the same half hour to 16:15. A fixed shift of one hour would be wrong here.
        QTest::newRow("floating 02:15-02:45 on Lord Howe's change day, machine there")
            << vevent("UID:w\r\nSUMMARY:W\r\nDTSTART:20261004T021500\r\nDTEND:20261004T024500\r\nRRULE:FREQ=WEEKLY\r\n")
            << "Australia/Lord_Howe"_ba << sydneyDays
            << QStringList{u"w/20261003T154500Z 10-03T15:45-16:15 W"_s, u"w/20261010T151500Z 10-10T15:15-15:45 W"_s,
                           u"w/20261212T151500Z 12-12T15:15-15:45 W"_s};
    }

    void aSeriesBegunInTheSkippedHourKeepsItsLength()
    {
        QFETCH(QByteArray, events);
        QFETCH(QByteArray, machineZone);
        QFETCH(QList<QDateTime>, days);
        QFETCH(QStringList, expected);
        const MachineZone machine(machineZone);
        const ICalendarDocument document = parsed(calendarWith(events));
        QList<ICalendarDocument::Skipped> skipped;
        QStringList got;
        // The three days are read from one document and joined into one list, so that a length or
        // a shift kept from the first day would show in the later ones.
        for (const QDateTime &from : days)
            got += described(document.eventsBetween(from, from.addDays(1), &skipped));
        QCOMPARE(got, expected);
        QCOMPARE(skipped, QList<ICalendarDocument::Skipped>());
    }

    // Rules a server may send that make libical walk for minutes: each is
    // judged before the walk; the ones that cannot give a meeting are skipped,
    // the others answered, and the file's other events are shown either way.
    void craftedRulesAreAnsweredOrSkipped_data()
    {
        // `skipped` names the one UID that has to be left out, or is empty where the rule must be
        // answered. `expected` holds full identifiers, so an occurrence appears with its start.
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
        // This rule is rare but can be met, so it must not be reported as skipped; it merely has
        // no meeting in the window. The same goes for 29 February in a year that has none, as the
        // row for 2028 proves.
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
            // A skipped event has to say why; the wording is left open here.
            QVERIFY(!s.reason.isEmpty());
            leftIds.append(s.uid);
        }
        QCOMPARE(leftIds, skipped.isEmpty() ? QStringList() : QStringList{skipped});
    }

    // Zone names written by Windows, Exchange and other programs, with no
    // VTIMEZONE in the file, read on a machine in Tokyo: 11:00 in the zone named.
    void zoneNamesOtherThanIana_data()
    {
        // The time in the file is 11:00 in each row, and only the name of the zone changes. Tokyo
        // as the machine's zone makes a name that is silently taken for local time stand out:
        // 11:00 there would be 02:00 UTC.
        QTest::addColumn<QByteArray>("tzid");
        QTest::addColumn<QDateTime>("start");

        const QDateTime berlin = utc("2026-01-08T10:00:00");
        QTest::newRow("Windows id") << "W. Europe Standard Time"_ba << berlin;
        QTest::newRow("Exchange's numbered copy") << "W. Europe Standard Time 1"_ba << berlin;
        QTest::newRow("display label") << "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"_ba << berlin;
        // The name is resolved before the offset is trusted at all: January in this zone is five
        // hours behind UTC, giving 16:00. In the row below the places mean nothing, so the +03:00
        // of the label is what remains, and 11:00 becomes 08:00.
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
        const MachineZone tokyo("Asia/Tokyo");
        // The names are put in quotes because display labels contain colons and commas, which
        // would otherwise end the parameter.
        const ICalendarDocument doc = parsed(calendarWith(vevent("UID:w\r\nDTSTART;TZID=\"" + tzid + "\":20260108T110000\r\n"
                                                                 "DTEND;TZID=\"" + tzid + "\":20260108T113000\r\n")));
        const QList<CalendarEvent> events = doc.eventsBetween(utc("2026-01-07T00:00:00"), utc("2026-01-10T00:00:00"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].start, start);
        QCOMPARE(events[0].end, start.addSecs(1800));
    }

    // A DURATION that runs past the years a time is read in is no end: the
    // event is skipped with a line in the log, in every window, and costs
    // none of them more than a meeting does.
    void aDurationPastTheYearsReadIsRefused_data()
    {
        QTest::addColumn<QByteArray>("duration");
        // The rows exceed different limits: the first number is too large to be held at all, three
        // million days are some 8,200 years, and nine million hours are over a thousand. Each must
        // end in the same reason.
        QTest::newRow("more weeks than libical can hold") << "P999999999999999999W"_ba;
        QTest::newRow("three million days") << "P3000000D"_ba;
        QTest::newRow("a thousand years of hours") << "PT9000000H"_ba;
    }

    void aDurationPastTheYearsReadIsRefused()
    {
        QFETCH(QByteArray, duration);
        // Set up before parsing, so that a line logged during the parse is counted too.
        const LogLines log = LogLines::containing(u"skipped event"_s);
        const ICalendarDocument doc = parsed(calendarWith(
            vevent("UID:endless\r\nDTSTART:20240101T000000Z\r\nDURATION:" + duration + "\r\n")
            + vevent("UID:fine\r\nDTSTART:20260101T100000Z\r\nDTEND:20260101T110000Z\r\n")));
        // The first window holds the start of the endless event, the second lies within its
        // claimed length, and the third is centuries later. It must be shown in none of them and
        // reported as skipped in all three, while the other event is unaffected.
        for (const QDateTime &from : {utc("2024-01-01T00:00:00"), utc("2026-01-01T08:00:00"), utc("2300-06-01T00:00:00")}) {
            QList<ICalendarDocument::Skipped> skipped;
            QStringList ids;
            for (const CalendarEvent &event : doc.eventsBetween(from, from.addSecs(4 * 3600), &skipped))
                ids.append(event.identifier);
            QCOMPARE(ids, from.date().year() == 2026 ? QStringList{u"fine"_s} : QStringList());
            QCOMPARE(skipped, (QList<ICalendarDocument::Skipped>{{u"endless"_s, u"no usable end"_s}}));
        }
        // The report comes back with every window, but the log gets a single line for the
        // document, not one for each reading.
        QCOMPARE(log.count(QRegularExpression(u"skipped event \"endless\" - \"no usable end\""_s)), 1);
    }

    void hostileInputIsRefusedOrSkipped_data()
    {
        // `parses` tells input refused as a whole from input that is read with some events left
        // out. For refused input the number of events is not looked at.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("events"); // in 2026-01-01 .. 2026-01-02

        // An ordinary event put next to a bad one. Where a row adds it, the expected number
        // includes it, so dropping the whole file because of one rule would fail.
        const QByteArray fine = "BEGIN:VEVENT\r\nUID:fine\r\nDTSTART:20260101T100000Z\r\nDTEND:20260101T110000Z\r\nEND:VEVENT\r\n";
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("not a calendar") << QByteArray("hello\r\nworld\r\n") << false << 0;
        // The length is given because the data begins with a zero byte; taken as a plain C string
        // it would be empty and repeat the first row.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe BEGIN:\x01", 10) << false << 0;
        QTest::newRow("too large") << QByteArray(ICalendarDocument::kMaxBytes + 1, 'A') << false << 0;
        QTest::newRow("deep nesting") << calendarWith(QByteArray("BEGIN:X\r\n").repeated(5000)) << false << 0;
        // A line break followed by a space continues the line, so "BEG" and "IN:X" join to
        // BEGIN:X. The depth has to be judged on the joined lines, since a search of the raw bytes
        // finds no nested BEGIN:X.
        QTest::newRow("deep nesting hidden by folding") << calendarWith(QByteArray("BEG\r\n IN:X\r\n").repeated(5000)) << false << 0;
        QTest::newRow("unterminated") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\n") << false << 0;
        // Two billion seconds are more than 60 years, so this series would cover the whole window.
        // It is left out and only the ordinary event is counted.
        QTest::newRow("runaway rule skipped, others kept")
            << calendarWith("BEGIN:VEVENT\r\nUID:spin\r\nDTSTART:20251231T000000Z\r\nDTEND:20251231T000001Z\r\n"
                            "RRULE:FREQ=SECONDLY;COUNT=2000000000\r\nEND:VEVENT\r\n" + fine)
            << true << 1;
        // Every ten seconds means 8,640 occurrences in the one day that is read. None of them is
        // listed; the single result is the ordinary event.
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
        // A series whose end lies before its start has no usable length and gives nothing. An
        // override with the same flaw is shown without length instead, as the table of files from
        // other programs expects.
        QTest::newRow("end before start")
            << calendarWith("BEGIN:VEVENT\r\nUID:back\r\nDTSTART:20260101T100000Z\r\nDTEND:20260101T090000Z\r\n"
                            "RRULE:FREQ=HOURLY;COUNT=5\r\nEND:VEVENT\r\n")
            << true << 0;
        // Some files carry only the changed occurrence, without the event that has the rule. It is
        // shown at its own start as one meeting, not dropped for want of a series.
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
            // A refusal without a reason would leave the caller nothing to report, so an empty
            // message is a failure too.
            QVERIFY(!why.isEmpty());
            return;
        }
        // In the row with impossible dates the two counted are the event in the unknown zone, read
        // as 10:00 UTC, and the ordinary one; the events of the year 9999 and of month 13 add
        // nothing to this day.
        QCOMPARE(doc->eventsBetween(utc("2026-01-01T00:00:00"), utc("2026-01-02T00:00:00")).size(), events);
    }
};

// The class has Q_OBJECT and is defined in a source file, so its generated moc code has to be
// included here, after the definition it refers to.
BREVICANTO_TEST_GUILESS_MAIN(TestICalendarDocument)
#include "TestICalendarDocument.moc"
