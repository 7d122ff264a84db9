#include <QtTest>

#include "platform/LocaleDateFormatter.h"
#include "settings/CalendarSourceStatus.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

class TestCalendarSourceStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The line under a calendar that could not be read: what happened, since
    // when, whether its meetings are still offered, and what the person can
    // do; sizes in MB, and a calendar too large not blamed on its address.
    void aFailedReadSaysWhatHappenedAndWhatToDo_data()
    {
        using Kind = CalendarSource::Failure::Kind;
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("advice");
        QTest::newRow("a file grown past the bound")
            << false << int(Kind::TooLarge) << u"the file is 312 MB, more than the 256 MB Brevicanto reads"_s << true
            << u"Export a shorter range of dates into this file."_s;
        QTest::newRow("a feed past the bound once uncompressed")
            << true << int(Kind::TooLarge) << u"once uncompressed, the calendar is larger than the 256 MB Brevicanto reads"_s
            << true << u"Ask the calendar's publisher for a feed of a shorter range of dates."_s;
        QTest::newRow("a subscription turned into a login page")
            << true << int(Kind::NotACalendar) << u"not iCalendar data"_s << true
            << u"Check in the calendar's own settings that this address still gives the calendar. It is fetched again "
               "every 5 minutes."_s;
        QTest::newRow("a server that did not answer in time")
            << true << int(Kind::TimedOut) << u"timed out"_s << true << u"It is fetched again every 5 minutes."_s;
        QTest::newRow("a server error") << true << int(Kind::ServerError) << u"fetch failed (HTTP 503)"_s << true
                                        << u"It is fetched again every 5 minutes. If this lasts, check in the calendar's "
                                           "own settings that this address still gives the calendar."_s;
        QTest::newRow("a file gone, never read")
            << false << int(Kind::FileUnreadable) << u"cannot read the file: No such file or directory"_s << false
            << u"Put the file back, or remove this calendar and add the file where it is now."_s;
    }

    void aFailedReadSaysWhatHappenedAndWhatToDo()
    {
        QFETCH(bool, remote);
        QFETCH(int, kind);
        QFETCH(QString, why);
        QFETCH(bool, offered);
        QFETCH(QString, advice);
        const QDateTime lastRead(QDate(2026, 12, 14), QTime(9, 5), Qt::UTC);
        const QDateTime since = lastRead.addSecs(600);
        const LocaleDateFormatter format(LocaleDateFormatter::Style::Medium, LocaleDateFormatter::Style::Short);
        QString expected = u"Could not be read since %1: %2."_s.arg(format.format(since), why);
        if (offered)
            expected += u" Its meetings as read on %1 are still offered."_s.arg(format.format(lastRead));
        expected += u' ' + advice;
        const CalendarSource::Failure failure{CalendarSource::Failure::Kind(kind), why, since};
        QCOMPARE(CalendarSourceStatus::text(remote, failure, offered, offered ? lastRead : QDateTime(), format), expected);
        QCOMPARE(CalendarSourceStatus::text(remote, std::nullopt, true, lastRead, format), u"Last read "_s + format.format(lastRead));
    }

};

BREVICANTO_TEST_GUILESS_MAIN(TestCalendarSourceStatus)
#include "TestCalendarSourceStatus.moc"
