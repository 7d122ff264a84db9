/*
 * Checks how meeting starts are sorted into Today, Yesterday, This week, Last week and Earlier. A
 * LibraryCalendar supplies the present moment, the time zone and the first day of the week;
 * Boundaries::of() derives the limits from it once, and kindOf() or group() then places each start
 * against them. Most tests build the calendar by hand, so their results do not depend on the day
 * they run. The last test instead changes the default locale and the pinned calendar, which are
 * shared by the whole process, and puts both back.
 */
#include <QLocale>
#include <QTimeZone>
#include <QtTest>

#include "detail/MeetingDateGroups.h"
#include "state/LibraryCalendar.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// The date groups of the meeting list, on calendars of two locales (weeks
// from Monday and from Sunday) and across both daylight-saving changes.
class TestMeetingDateGroups : public QObject
{
    Q_OBJECT

    static QDateTime at(const QString &local, const QTimeZone &zone)
    {
        // The text carries no zone, so it is first read as local time. Setting the zone keeps the
        // clock reading and changes the instant: "2026-03-30T12:00:00" in Berlin becomes 10:00
        // UTC, wherever the test runs.
        QDateTime when = QDateTime::fromString(local, Qt::ISODate);
        when.setTimeZone(zone);
        return when;
    }

    static Meeting startingAt(const QDateTime &when, const QString &title = {})
    {
        Meeting meeting;
        meeting.title = title;
        meeting.startedAt = when;
        return meeting;
    }

private Q_SLOTS:
    void groupOfAStart_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("group");

        // Weeks from Monday; Wednesday 2026-12-09.
        const QString de = u"de_DE"_s;
        const QString wed = u"2026-12-09T15:00:00"_s;
        // Today has no upper limit, so a meeting two days ahead still lands there.
        QTest::newRow("in the future") << de << "UTC"_ba << wed << u"2026-12-11T09:00:00"_s << u"Today"_s;
        QTest::newRow("start of today") << de << "UTC"_ba << wed << u"2026-12-09T00:00:00"_s << u"Today"_s;
        QTest::newRow("23:59 yesterday") << de << "UTC"_ba << wed << u"2026-12-08T23:59:00"_s << u"Yesterday"_s;
        QTest::newRow("start of yesterday") << de << "UTC"_ba << wed << u"2026-12-08T00:00:00"_s << u"Yesterday"_s;
        QTest::newRow("Monday, this week") << de << "UTC"_ba << wed << u"2026-12-07T00:00:00"_s << u"This week"_s;
        // The rows come in pairs on either side of a limit: midnight belongs to the later group,
        // and the second before it to the earlier one.
        QTest::newRow("Sunday before") << de << "UTC"_ba << wed << u"2026-12-06T23:59:59"_s << u"Last week"_s;
        QTest::newRow("start of last week") << de << "UTC"_ba << wed << u"2026-11-30T00:00:00"_s << u"Last week"_s;
        QTest::newRow("a second earlier") << de << "UTC"_ba << wed << u"2026-11-29T23:59:59"_s << u"Earlier"_s;
        QTest::newRow("months ago") << de << "UTC"_ba << wed << u"2026-06-01T10:00:00"_s << u"Earlier"_s;

        // Weeks from Monday, on a Monday: no "This week" can exist.
        const QString mon = u"2026-12-07T10:00:00"_s;
        // This Sunday is both yesterday and part of last week; Yesterday has to win, so the days
        // are decided before the weeks.
        QTest::newRow("Mon: Sunday") << de << "UTC"_ba << mon << u"2026-12-06T12:00:00"_s << u"Yesterday"_s;
        QTest::newRow("Mon: Saturday") << de << "UTC"_ba << mon << u"2026-12-05T12:00:00"_s << u"Last week"_s;
        QTest::newRow("Mon: Monday before") << de << "UTC"_ba << mon << u"2026-11-30T00:00:00"_s << u"Last week"_s;
        QTest::newRow("Mon: Sunday before") << de << "UTC"_ba << mon << u"2026-11-29T23:00:00"_s << u"Earlier"_s;

        // Weeks from Sunday, on a Sunday.
        const QString us = u"en_US"_s;
        const QString sun = u"2026-12-06T10:00:00"_s;
        // With weeks from Sunday the new week has just begun, so Saturday is yesterday, Friday is
        // already last week, and that week reaches back to 29 November.
        QTest::newRow("Sun: Saturday") << us << "UTC"_ba << sun << u"2026-12-05T12:00:00"_s << u"Yesterday"_s;
        QTest::newRow("Sun: Friday") << us << "UTC"_ba << sun << u"2026-12-04T12:00:00"_s << u"Last week"_s;
        QTest::newRow("Sun: Sunday before") << us << "UTC"_ba << sun << u"2026-11-29T00:00:00"_s << u"Last week"_s;
        QTest::newRow("Sun: Saturday before") << us << "UTC"_ba << sun << u"2026-11-28T23:59:00"_s << u"Earlier"_s;
        // Weeks from Sunday, on a Wednesday: Monday is this week, Sunday too.
        QTest::newRow("US Wed: Sunday") << us << "UTC"_ba << wed << u"2026-12-06T08:00:00"_s << u"This week"_s;
        QTest::newRow("US Wed: Saturday") << us << "UTC"_ba << wed << u"2026-12-05T22:00:00"_s << u"Last week"_s;

        // Clocks go forward on Sunday 2026-03-29 in Berlin: that day has 23 hours.
        // The start of yesterday is Sunday's midnight, not 24 hours before today's.
        const QByteArray berlin = "Europe/Berlin"_ba;
        const QString afterSpring = u"2026-03-30T12:00:00"_s;
        QTest::newRow("spring: Sunday 00:00") << de << berlin << afterSpring << u"2026-03-29T00:00:00"_s
                                              << u"Yesterday"_s;
        // Today began at 22:00 UTC on the 29th. Going back a flat 24 hours would give Saturday
        // 23:00 in Berlin and wrongly count 23:30 as yesterday; the real limit is Sunday 00:00,
        // only 23 hours back.
        QTest::newRow("spring: Saturday 23:30") << de << berlin << afterSpring << u"2026-03-28T23:30:00"_s
                                                << u"Last week"_s;
        // Clocks go back on Sunday 2026-10-25: that day has 25 hours.
        const QString afterAutumn = u"2026-10-26T12:00:00"_s;
        // The opposite case: 24 hours before Monday's midnight is Sunday 01:00 summer time, which
        // would push 00:30 out of yesterday.
        QTest::newRow("autumn: Sunday 00:30") << de << berlin << afterAutumn << u"2026-10-25T00:30:00"_s
                                              << u"Yesterday"_s;
        QTest::newRow("autumn: Sunday 23:30") << de << berlin << afterAutumn << u"2026-10-25T23:30:00"_s
                                              << u"Yesterday"_s;
        QTest::newRow("autumn: Saturday 23:59") << de << berlin << afterAutumn << u"2026-10-24T23:59:00"_s
                                                << u"Last week"_s;
        // Within the week that began before the change.
        QTest::newRow("spring week: Monday") << de << berlin << u"2026-04-01T09:00:00"_s << u"2026-03-30T00:00:00"_s
                                             << u"This week"_s;
        // Last week is an hour short as well. Its first midnight is still in winter time, and the
        // start exactly on it must be included.
        QTest::newRow("spring week: Monday before") << de << berlin << u"2026-04-01T09:00:00"_s
                                                    << u"2026-03-23T00:00:00"_s << u"Last week"_s;
    }

    void groupOfAStart()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, start);
        QFETCH(QString, group);

        const QTimeZone tz(zone);
        // An unknown zone name gives an invalid QTimeZone, for instance when the system has no
        // time zone data. Stopping here keeps that apart from a grouping error.
        QVERIFY(tz.isValid());
        // The locale contributes nothing but the first day of the week; the group titles compared
        // below are the same English words for de_DE and en_US.
        const LibraryCalendar calendar{at(now, tz), tz, QLocale(locale).firstDayOfWeek()};
        const auto boundaries = MeetingDateGroups::Boundaries::of(calendar);
        QCOMPARE(MeetingDateGroups::title(MeetingDateGroups::kindOf(at(start, tz), boundaries)), group);
        // The same instant seen from another zone's clock groups the same.
        QCOMPARE(MeetingDateGroups::title(MeetingDateGroups::kindOf(at(start, tz).toUTC(), boundaries)), group);
    }

    void groupsInOrderWithoutEmptyOnes()
    {
        const QTimeZone utc = QTimeZone::utc();
        const LibraryCalendar calendar{at(u"2026-12-09T15:00:00"_s, utc), utc, Qt::Monday};
        const auto boundaries = MeetingDateGroups::Boundaries::of(calendar);
        // No meetings means no groups at all, rather than five empty ones.
        QVERIFY(MeetingDateGroups::group({}, boundaries).isEmpty());

        // Newest first, as the page hands them over; no "Yesterday" and no "This week".
        const QList<Meeting> meetings{
            startingAt(at(u"2026-12-09T11:00:00"_s, utc), u"late"_s),
            startingAt(at(u"2026-12-09T09:00:00"_s, utc), u"early"_s),
            startingAt(at(u"2026-12-02T09:00:00"_s, utc), u"last week"_s),
            startingAt(at(u"2026-01-02T09:00:00"_s, utc), u"b"_s),
            startingAt(at(u"2026-01-02T09:00:00"_s, utc), u"a"_s),
        };
        // Grouping keeps the order it is given. "b" and "a" start at the same instant and must
        // come out as b, a, so they are not sorted again by title.
        const QList<MeetingDateGroups::Group> groups = MeetingDateGroups::group(meetings, boundaries);
        QStringList shape;
        for (const auto &group : groups) {
            QStringList titles;
            for (const Meeting &m : group.meetings)
                titles << m.title;
            shape << group.title + u": "_s + titles.join(u',');
        }
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(shape, (QStringList{u"Today: late,early"_s, u"Last week: last week"_s, u"Earlier: b,a"_s}));
    }

    void currentCalendarFollowsTheLocaleAndCanBePinned()
    {
        // A default-constructed QLocale is a copy of the current default, kept here so that it can
        // be restored after the two changes.
        const QLocale before;
        QLocale::setDefault(QLocale(u"en_US"_s));
        QCOMPARE(LibraryCalendar::current().firstDayOfWeek, Qt::Sunday);
        QLocale::setDefault(QLocale(u"fr_FR"_s));
        QCOMPARE(LibraryCalendar::current().firstDayOfWeek, Qt::Monday);
        QLocale::setDefault(before);

        const QTimeZone berlin("Europe/Berlin");
        // While a calendar is pinned, current() returns it instead of reading the clock, which
        // gives startOfToday() a fixed day to work from.
        LibraryCalendar::pin(LibraryCalendar{at(u"2026-03-30T12:00:00"_s, berlin), berlin, Qt::Monday});
        QCOMPARE(LibraryCalendar::current().startOfToday(), at(u"2026-03-30T00:00:00"_s, berlin));
        // QDateTime compares instants, so the midnight is also checked in UTC: Berlin is two hours
        // ahead on that day, which gives 22:00 on the 29th.
        QCOMPARE(LibraryCalendar::current().startOfToday().toUTC(), at(u"2026-03-29T22:00:00"_s, QTimeZone::utc()));
        // Pinning nothing returns current() to the real clock; the hour allowed below is far more
        // than the test needs between the two readings.
        LibraryCalendar::pin(std::nullopt);
        QVERIFY(qAbs(LibraryCalendar::current().now.secsTo(QDateTime::currentDateTime())) < 3600);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingDateGroups)
#include "TestMeetingDateGroups.moc"
