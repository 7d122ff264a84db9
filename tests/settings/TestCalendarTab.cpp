#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

#include "design/PLSwitch.h"

#include "SettingsFixture.h"
#include "design/SettingsWidgets.h"
#include "integrations/CalendarService.h"
#include "integrations/CalendarSettings.h"
#include "platform/ICalendarDocument.h"
#include "settings/CalendarTab.h"
#include "settings/SettingsToggle.h"
#include "settings/StatusDot.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/UpcomingCallCalendar.h"

using namespace Qt::StringLiterals;

// The Calendar page over a real calendar watcher reading .ics files.
class TestCalendarTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_home;
    std::unique_ptr<CalendarService> m_calendar;
    std::unique_ptr<CalendarTab> m_tab;

    QString writeCalendar(const QString &name, const QByteArray &content)
    {
        const QString path = m_home->dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        return path;
    }

    SettingsLabel *statusLabel(QWidget *row) const
    {
        return row->findChild<SettingsLabel *>(u"sourceStatus"_s);
    }

    QString statusOf(QWidget *row) const
    {
        return statusLabel(row)->text();
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<SettingsFixture>(u"app.brevicanto.test.calendar-tab"_s);
        m_calendar = std::make_unique<CalendarService>(CalendarSettings(m_home->defaults));
        m_tab = std::make_unique<CalendarTab>(m_home->settings, m_calendar.get());
        m_tab->show();
    }

    void cleanup()
    {
        m_tab.reset();
        m_calendar.reset();
        m_home.reset();
    }

    void addedCalendarsAreListedWithTheirState()
    {
        QCOMPARE(m_tab->accessText()->text(), u"No calendar added yet"_s);
        QCOMPARE(m_tab->accessDot()->color(), PLColorToken::ink3);
        QVERIFY(m_tab->sourceRows().isEmpty());

        const QString work = writeCalendar(u"work.ics"_s, upcomingCallCalendar(3600));
        QTest::keyClicks(m_tab->locationField(), work);
        QTest::keyClick(m_tab->locationField(), Qt::Key_Return);
        QCOMPARE(m_tab->locationField()->text(), QString());
        QCOMPARE(m_calendar->sources(), QStringList{work});
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->accessText()->text(), u"Calendar access granted"_s, 15000);
        QCOMPARE(m_tab->accessDot()->color(), PLColorToken::ok);
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->sourceRows().size(), 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(m_tab->sourceRows().at(0)).startsWith(u"Last read "_s), 15000);

        // A file that is not a calendar is listed with the reason.
        const QString broken = writeCalendar(u"broken.ics"_s, "this is not a calendar");
        m_tab->setFileChooser([&](QWidget *) { return broken; });
        QVERIFY(m_tab->addLocation(broken));
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->sourceRows().size(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!statusOf(m_tab->sourceRows().at(1)).startsWith(u"Last read"_s)
                                     && !statusOf(m_tab->sourceRows().at(1)).startsWith(u"Reading"_s),
                                 15000);
        QCOMPARE(m_calendar->sourceError(broken), u"not iCalendar data"_s);
        QVERIFY2(statusOf(m_tab->sourceRows().at(1)).startsWith(u"Could not be read since "_s)
                     && statusOf(m_tab->sourceRows().at(1)).endsWith(u": not iCalendar data. Save a whole calendar (.ics) "
                                                                     "in its place; it is read again when it changes."_s),
                 qPrintable(statusOf(m_tab->sourceRows().at(1))));
        QCOMPARE(statusLabel(m_tab->sourceRows().at(1))->colorToken(), PLColorToken::recText);

        // Removing one takes its row away.
        auto *remove = m_tab->sourceRows().at(1)->findChild<QAbstractButton *>();
        QVERIFY(remove->accessibleName().startsWith(u"Remove "_s));
        remove->click();
        QCOMPARE(m_calendar->sources(), QStringList{work});
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->sourceRows().size(), 1, 15000);
    }

    // A calendar that never answers (a FIFO where its file was, a server that
    // trickles its answer a byte at a time) ends with its reason under its
    // row, holds up neither the other calendars' meetings nor its own next
    // read, and is read again once it answers.
    void calendarsThatNeverAnswerEndInAnError_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("error");
        QTest::newRow("fifo") << false << u"cannot read the file: not a regular file"_s;
        QTest::newRow("trickling server") << true << u"timed out"_s;
    }

    void calendarsThatNeverAnswerEndInAnError()
    {
        QFETCH(bool, remote);
        QFETCH(QString, error);
        auto now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        m_calendar->setClock([now] { return *now; });
        m_calendar->setReadDeadline(1000);
        QVERIFY(m_tab->addLocation(writeCalendar(u"work.ics"_s, upcomingCallCalendar(3600))));
        QTRY_VERIFY_WITH_TIMEOUT(!m_calendar->isLoading(), 15000);

        TestHttpServer server;
        // A type the server does not compress, so each byte goes out at once.
        TestHttpServer::Response trickle{200, {}, "application/octet-stream"};
        trickle.chunks = QList<QByteArray>(10000, QByteArray(" "));
        trickle.chunkIntervalMs = 100;
        server.respond("GET", "/cal.ics", trickle);
        const QString stuck = remote ? server.url(u"/cal.ics"_s).toString() : writeCalendar(u"team.ics"_s, "");
        QVERIFY(m_tab->addLocation(stuck));
        if (!remote) {
            // Replaced by a FIFO in one step, as a rename over the file.
            const QString fifo = m_home->dir.filePath(u"team.fifo"_s);
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            QVERIFY(std::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(stuck).constData()) == 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->sourceRows().size(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(m_tab->sourceRows().at(1)).contains(u": "_s + error + u"."_s), 15000);
        QCOMPARE(m_calendar->sourceError(stuck), error);

        QSignalSpy published(m_calendar.get(), &CalendarService::upcomingChanged);
        m_calendar->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!published.isEmpty() && !m_calendar->isRefreshing(), 15000);
        QCOMPARE(m_calendar->upcoming().size(), 1);
        QCOMPARE(m_calendar->upcoming().first().id, u"standup"_s);
        QVERIFY(statusOf(m_tab->sourceRows().at(0)).startsWith(u"Last read "_s));

        // Once it answers, its next turn reads it.
        if (remote) {
            server.replace("GET", "/cal.ics", TestHttpServer::Response{200, upcomingCallCalendar(7200), "text/calendar"});
            *now = now->addSecs(CalendarSource::kRemoteRefreshSeconds);
        } else {
            const QString saved = writeCalendar(u"team.new"_s, upcomingCallCalendar(7200));
            QVERIFY(std::rename(QFile::encodeName(saved).constData(), QFile::encodeName(stuck).constData()) == 0);
        }
        m_calendar->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(m_tab->sourceRows().at(1)).startsWith(u"Last read "_s), 15000);
        if (remote)
            QCOMPARE(server.requests().size(), 2);
    }

    // A calendar read well goes on offering its meetings when it grows past
    // the bound or its new text is no calendar; its line tells so, in amber.
    void aCalendarThatCannotBeReadAgainKeepsItsMeetings_data()
    {
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<QString>("what");
        QTest::newRow("grown past the bound") << true << u"the file is 257 MB, more than the 256 MB Brevicanto reads"_s;
        QTest::newRow("its new text is no calendar") << false << u"not iCalendar data"_s;
    }

    void aCalendarThatCannotBeReadAgainKeepsItsMeetings()
    {
        QFETCH(bool, tooLarge);
        QFETCH(QString, what);
        const QString work = writeCalendar(u"work.ics"_s, upcomingCallCalendar(3600));
        QVERIFY(m_tab->addLocation(work));
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->sourceRows().isEmpty() && statusOf(m_tab->sourceRows().at(0)).startsWith(u"Last read "_s), 15000);

        QFile file(work);
        if (tooLarge)
            QVERIFY(file.resize(ICalendarDocument::kMaxBytes + (1 << 20)));
        else
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("<html>Sign in</html>") > 0);
        file.close();
        m_calendar->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(m_tab->sourceRows().at(0)).startsWith(u"Could not be read since "_s), 15000);
        const QString status = statusOf(m_tab->sourceRows().at(0));
        QVERIFY2(status.contains(u": "_s + what + u". Its meetings as read on "_s) && status.contains(u" are still offered. "_s),
                 qPrintable(status));
        QCOMPARE(statusLabel(m_tab->sourceRows().at(0))->colorToken(), PLColorToken::warnText);
        QCOMPARE(m_tab->accessText()->text(), u"Calendar access granted"_s);
        QSignalSpy published(m_calendar.get(), &CalendarService::upcomingChanged);
        m_calendar->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!published.isEmpty() && !m_calendar->isRefreshing(), 15000);
        QCOMPARE(m_calendar->upcoming().size(), 1);
    }

    void accessRowSaysWhyNothingIsRead()
    {
        // Asked once and closed without adding anything: nothing is wrong, nothing added.
        m_calendar->setAccessRequestHandler([](std::function<void()> done) { done(); });
        bool asked = false;
        m_calendar->requestAccess([&](bool) { asked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(asked, 15000);
        QCOMPARE(m_calendar->authStatus(), CalendarService::AuthStatus::Denied);
        QCOMPARE(m_tab->accessText()->text(), u"No calendar added yet"_s);
        QCOMPARE(m_tab->accessDot()->color(), PLColorToken::ink3);

        const QString broken = writeCalendar(u"broken.ics"_s, "this is not a calendar");
        QVERIFY(m_tab->addLocation(broken));
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->accessText()->text(), u"None of the added calendars could be read"_s, 15000);
        QCOMPARE(m_tab->accessDot()->color(), PLColorToken::warn);
        m_tab->sourceRows().at(0)->findChild<QAbstractButton *>()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_tab->accessText()->text(), u"No calendar added yet"_s, 15000);
    }

    void whatIsNoCalendarIsRefused_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("empty") << QString();
        QTest::newRow("missing file") << u"/no/such/calendar.ics"_s;
        QTest::newRow("other scheme") << u"ftp://example.org/cal.ics"_s;
    }

    void whatIsNoCalendarIsRefused()
    {
        QFETCH(QString, location);
        QVERIFY(!m_tab->addLocation(location));
        QVERIFY(m_tab->addError()->isVisibleTo(m_tab.get()));
        QVERIFY(m_calendar->sources().isEmpty());
        // The same calendar twice is refused too.
        const QString work = writeCalendar(u"twice.ics"_s, upcomingCallCalendar(3600));
        QVERIFY(m_tab->addLocation(work));
        QVERIFY(!m_tab->addError()->isVisibleTo(m_tab.get()));
        QVERIFY(!m_tab->addLocation(work));
        QCOMPARE(m_calendar->sources().size(), 1);
    }

    void subscriptionsAreShownWithoutTheirToken()
    {
        QCOMPARE(CalendarTab::shownLocation(u"webcal://cal.example.org/feed.ics?token=s3cret"_s),
                 u"https://cal.example.org/feed.ics"_s);
        QCOMPARE(CalendarTab::shownLocation(u"https://me:pw@cal.example.org/a.ics"_s), u"https://cal.example.org/a.ics"_s);
        QCOMPARE(CalendarTab::shownLocation(u"/home/me/work.ics"_s), u"/home/me/work.ics"_s);
    }

    void watchSwitchGatesThePromptSettings()
    {
        QVERIFY(m_tab->watchSwitch()->isChecked());
        m_tab->watchSwitch()->box()->click();
        QCOMPARE(m_home->settings.calendarIntegrationEnabled(), false);
        QVERIFY(!m_tab->autoStartSwitch()->isEnabled());
        QVERIFY(!m_tab->leadTimeGroup()->button(5)->isEnabled());
        QVERIFY(!m_tab->attendeeStepper()->isEnabled());
        QCOMPARE(m_home->settings.calendarLeadMinutes(), 1); // kept
        m_tab->watchSwitch()->box()->click();
        QVERIFY(m_tab->autoStartSwitch()->isEnabled());

        m_tab->autoStartSwitch()->box()->click();
        QCOMPARE(m_home->settings.calendarAutoStartOnPrompt(), true);
        m_tab->leadTimeGroup()->button(0)->click();
        QCOMPARE(m_home->settings.calendarLeadMinutes(), 0);
        QTest::mouseClick(m_tab->leadTimeGroup()->button(5), Qt::LeftButton);
        QCOMPARE(m_home->settings.calendarLeadMinutes(), 5);
        // A value set elsewhere shows as the chosen segment.
        m_home->settings.setCalendarLeadMinutes(1);
        QVERIFY(m_tab->leadTimeGroup()->button(1)->isChecked());
        QVERIFY(!m_tab->leadTimeGroup()->button(5)->isChecked());
        QCOMPARE(m_tab->leadTimeGroup()->buttons().size(), 3);
        // Calendar settings are stored but never counted as "Saved".
        QCOMPARE(m_home->settings.saveCounter(), 0);
    }

    // The lead time is a radio group to the keyboard: one Tab stop, the
    // chosen segment, and the arrows choose the one beside.
    void leadTimeIsOneTabStopChosenByArrows()
    {
        QButtonGroup *group = m_tab->leadTimeGroup();
        const auto stops = [group] {
            QList<int> values;
            for (QAbstractButton *segment : group->buttons())
                if (segment->focusPolicy() & Qt::TabFocus)
                    values << group->id(segment);
            return values;
        };
        QCOMPARE(stops(), QList<int>{1});
        QAbstractButton *oneMinute = group->button(1);
        QCOMPARE(QAccessible::queryAccessibleInterface(oneMinute)->role(), QAccessible::RadioButton);
        QVERIFY(QAccessible::queryAccessibleInterface(oneMinute)->state().checked);
        oneMinute->setFocus(Qt::TabFocusReason);
        QTest::keyClick(oneMinute, Qt::Key_Right);
        QCOMPARE(m_home->settings.calendarLeadMinutes(), 5);
        QCOMPARE(m_tab->focusWidget(), group->button(5));
        QCOMPARE(stops(), QList<int>{5});
        QTest::keyClick(group->button(5), Qt::Key_Right); // the last: nothing beside
        QCOMPARE(m_home->settings.calendarLeadMinutes(), 5);
        QTest::keyClick(group->button(5), Qt::Key_Left);
        QTest::keyClick(group->button(1), Qt::Key_Up);
        QCOMPARE(m_home->settings.calendarLeadMinutes(), 0);
        QCOMPARE(stops(), QList<int>{0});
        QVERIFY(!QAccessible::queryAccessibleInterface(oneMinute)->state().checked);
    }

    void attendeeStepperStopsAtItsBounds()
    {
        QCOMPARE(m_tab->attendeeLabel()->text(), u"2 attendees minimum"_s);
        m_tab->attendeeStepper()->setValue(1);
        QCOMPARE(m_home->settings.calendarAttendeeThreshold(), 1);
        QCOMPARE(m_tab->attendeeLabel()->text(), u"1 attendee minimum"_s);
        m_tab->attendeeStepper()->stepDown();
        QCOMPARE(m_home->settings.calendarAttendeeThreshold(), 1);
        m_tab->attendeeStepper()->setValue(12);
        QCOMPARE(m_home->settings.calendarAttendeeThreshold(), 10);
        QCOMPARE(m_tab->attendeeLabel()->text(), u"10 attendees minimum"_s);
    }
};

BREVICANTO_TEST_MAIN(TestCalendarTab)
#include "TestCalendarTab.moc"
