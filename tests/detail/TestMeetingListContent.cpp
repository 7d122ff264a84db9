/*
 * Checks the list rules as plain functions, without a window, a state or a file: each test passes
 * in a library and the day to count from, so the clock of the machine plays no part. Filtering and
 * sorting come first, then the count line, then build(), which puts both together with the day
 * groups into a flat list of entries. A row entry refers to its meeting by an index into the
 * content's own sorted list. sameShape() compares two such results, telling a change within a row
 * from one that moves rows.
 */
#include <QtTest>

#include "detail/MeetingListContent.h"
#include "state/MeetingOrdering.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using Kind = MeetingListContent::Entry::Kind;

// The meeting list page's rules: which meetings a smart list holds, their
// order, the count line and the page's entries.
class TestMeetingListContent : public QObject
{
    Q_OBJECT

    const QTimeZone m_utc = QTimeZone::utc();
    // Thursday 2026-12-10, 15:00 UTC; weeks from Monday.
    const LibraryCalendar m_calendar{QDateTime(QDate(2026, 12, 10), QTime(15, 0), QTimeZone::utc()),
                                     QTimeZone::utc(), Qt::Monday};

    // Takes the start as a wall-clock time in UTC, written without an offset.
    Meeting meeting(const QString &title, const QString &start, bool pinned = false) const
    {
        Meeting m;
        m.title = title;
        m.startedAt = QDateTime::fromString(start, Qt::ISODate);
        // Changes the zone and keeps the clock time: "2026-12-10T00:00:00" becomes midnight UTC on
        // any machine. Without this it would be midnight local time, and the edges of the day
        // would move.
        m.startedAt.setTimeZone(m_utc);
        m.isPinned = pinned;
        return m;
    }

    // Reduces a list to its titles, so one comparison covers both the members and their order.
    static QStringList titles(const QList<Meeting> &meetings)
    {
        QStringList out;
        for (const Meeting &m : meetings)
            out << m.title;
        return out;
    }

private Q_SLOTS:
    void listsHoldTheirMeetingsNewestFirst()
    {
        // Meetings on both sides of midnight, one in the future, and two with the same start; pins
        // are spread over different days to show that they do not affect the order.
        const QList<Meeting> library{
            meeting(u"yesterday late"_s, u"2026-12-09T23:59:00"_s, true),
            meeting(u"midnight"_s, u"2026-12-10T00:00:00"_s),
            meeting(u"tomorrow"_s, u"2026-12-11T09:00:00"_s, true),
            meeting(u"same A"_s, u"2026-12-10T10:00:00"_s),
            meeting(u"same B"_s, u"2026-12-10T10:00:00"_s, true),
            meeting(u"old"_s, u"2025-01-01T10:00:00"_s),
        };
        const QDateTime today = m_calendar.startOfToday();
        // Today has a lower bound and no upper one: a start at 00:00 belongs to it and so does
        // tomorrow's meeting, while 23:59 of the day before is out.
        QCOMPARE(titles(MeetingListContent::filteredMeetings(SmartListID::today, library, today)),
                 (QStringList{u"tomorrow"_s, u"same A"_s, u"same B"_s, u"midnight"_s}));
        QCOMPARE(titles(MeetingListContent::filteredMeetings(SmartListID::pinned, library, today)),
                 (QStringList{u"tomorrow"_s, u"same B"_s, u"yesterday late"_s}));
        QCOMPARE(titles(MeetingListContent::filteredMeetings(SmartListID::all, library, today)),
                 (QStringList{u"tomorrow"_s, u"same A"_s, u"same B"_s, u"midnight"_s, u"yesterday late"_s, u"old"_s}));

        // Equal starts keep their library order, whichever came first.
        QList<Meeting> reversed{library.at(4), library.at(3)};
        // The two go in as B, A and must come out so. The sort has to be stable, or equal meetings
        // could change places between two builds.
        sortMeetingsNewestFirst(reversed);
        QCOMPARE(titles(reversed), (QStringList{u"same B"_s, u"same A"_s}));
        // The start of the day itself counts as today; a minute earlier does not.
        QVERIFY(meetingIsToday(library.at(1), today));
        QVERIFY(!meetingIsToday(library.at(0), today));
    }

    // Zero, one and several for each list. Today and All write the zero as a number, Pinned says
    // it in words, and 1234 has no thousands separator.
    void countLines_data()
    {
        QTest::addColumn<SmartListID>("list");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("today 0") << SmartListID::today << 0 << u"0 meetings today"_s;
        QTest::newRow("today 1") << SmartListID::today << 1 << u"1 meeting today"_s;
        QTest::newRow("today 2") << SmartListID::today << 2 << u"2 meetings today"_s;
        QTest::newRow("pinned 0") << SmartListID::pinned << 0 << u"Nothing pinned"_s;
        QTest::newRow("pinned 1") << SmartListID::pinned << 1 << u"1 pinned meeting"_s;
        QTest::newRow("pinned 2") << SmartListID::pinned << 2 << u"2 pinned meetings"_s;
        QTest::newRow("all 0") << SmartListID::all << 0 << u"0 total"_s;
        QTest::newRow("all 1") << SmartListID::all << 1 << u"1 total"_s;
        QTest::newRow("all 1234") << SmartListID::all << 1234 << u"1234 total"_s;
    }

    void countLines()
    {
        QFETCH(SmartListID, list);
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(MeetingListContent::countText(list, count), text);
    }

    void pageEntriesGroupTheList()
    {
        // Given out of order within today, to show that build() sorts. With weeks from Monday, 7
        // December opens this week, 1 December falls in the week of 30 November, and 1 October is
        // earlier than both.
        const QList<Meeting> library{
            meeting(u"a"_s, u"2026-12-10T09:00:00"_s),  meeting(u"b"_s, u"2026-12-10T11:00:00"_s),
            meeting(u"c"_s, u"2026-12-09T09:00:00"_s),  meeting(u"d"_s, u"2026-12-07T09:00:00"_s),
            meeting(u"e"_s, u"2026-12-01T09:00:00"_s),  meeting(u"f"_s, u"2026-10-01T09:00:00"_s),
        };
        const MeetingListContent content = MeetingListContent::build(SmartListID::all, library, m_calendar);
        // Each entry becomes one string: a caption in brackets, a row as its title, with a full
        // stop on the last row of its group.
        QStringList shape;
        for (const MeetingListContent::Entry &entry : content.entries) {
            switch (entry.kind) {
            case Kind::header:
                shape << u"header"_s;
                break;
            case Kind::caption:
                shape << u"[%1]"_s.arg(entry.caption);
                break;
            case Kind::row:
                // The index is for content.meetings, not for the library: the first row is "b",
                // which the library has second.
                shape << content.meetings.at(entry.meeting).title + (entry.lastInGroup ? u"."_s : QString());
                break;
            case Kind::empty:
                shape << u"empty"_s;
                break;
            }
        }
        QCOMPARE(shape, (QStringList{u"header"_s, u"[Today]"_s, u"b"_s, u"a."_s, u"[Yesterday]"_s, u"c."_s,
                                     u"[This week]"_s, u"d."_s, u"[Last week]"_s, u"e."_s, u"[Earlier]"_s, u"f."_s}));

        // A list without meetings: the header and the empty state.
        const MeetingListContent pinned = MeetingListContent::build(SmartListID::pinned, library, m_calendar);
        QCOMPARE(pinned.entries.size(), 2);
        QCOMPARE(pinned.entries.at(1).kind, Kind::empty);
        QCOMPARE(MeetingListContent::emptyTitle(SmartListID::pinned), u"Nothing pinned yet."_s);

        // Another look at one meeting keeps the shape; another order does not.
        QList<Meeting> renamed = library;
        renamed[0].title = u"renamed"_s;
        QVERIFY(content.sameShape(MeetingListContent::build(SmartListID::all, renamed, m_calendar)));
        // Moves the first meeting from 09:00 to 12:00, ahead of the one at 11:00. The kinds of the
        // entries are the same as before, but two rows have changed places, and that must count as
        // another shape.
        renamed[0].startedAt = renamed[0].startedAt.addSecs(3 * 3600);
        QVERIFY(!content.sameShape(MeetingListContent::build(SmartListID::all, renamed, m_calendar)));
        // Today holds two of the six meetings, so there are fewer entries.
        QVERIFY(!content.sameShape(MeetingListContent::build(SmartListID::today, library, m_calendar)));
    }
};

// Nothing here needs a window, so the test runs without a GUI application.
BREVICANTO_TEST_GUILESS_MAIN(TestMeetingListContent)
#include "TestMeetingListContent.moc"
