#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "app/TrayPopover.h"
#include "integrations/CalendarService.h"
#include "menubar/CalendarPromptView.h"
#include "state/AppState.h"
#include "state/CalendarPrompter.h"
#include "support/PrivateAppHome.h"
#include "support/TestServices.h"
#include "support/UpcomingCallCalendar.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kTimeout = 15000;

QAbstractButton *buttonLabelled(QWidget *in, const QString &text)
{
    for (QAbstractButton *button : in->findChildren<QAbstractButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// The tray panel's calendar card, driven by a real calendar watcher over an
// .ics file that holds a call about to start.
class TestTrayPopover : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<TrayPopover> m_panel;

    void offerCall()
    {
        const QString path = m_home->filePath(u"work.ics"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(upcomingCallCalendar(90));
        file.close();
        QVERIFY(m_state->calendar().addSource(path));
        QTRY_VERIFY_WITH_TIMEOUT(m_state->pendingPrompt().has_value(), kTimeout);
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_home->settings.setCalendarLeadMinutes(2);
        m_state = std::make_unique<AppState>(m_home->settings, m_home->defaults);
        m_panel = std::make_unique<TrayPopover>(*m_state);
        m_panel->popUp(QRect());
    }

    void cleanup()
    {
        m_panel.reset();
        m_state.reset();
        m_home.reset();
    }

    void cardFollowsTheOffer()
    {
        CalendarPromptView *card = m_panel->calendarPrompt();
        QVERIFY(!card->isVisible());
        offerCall();
        QVERIFY(card->isVisible());
        QCOMPARE(card->content().meetingTitle, u"Standup"_s);
        QCOMPARE(card->content().meetingApp, u"Zoom"_s);
        QCOMPARE(card->content().minutesUntilStart, 2);
        // The card sits beside the panel's edges with room to spare.
        QCOMPARE(card->mapTo(m_panel.get(), QPoint(0, 0)).x(), TrayPopover::kCardMargin);
        QCOMPARE(m_panel->width(), CalendarPromptView::kWidth + 2 * TrayPopover::kCardMargin);

        // The checkbox is the automatic-start setting.
        QCheckBox *autoRecord = card->findChild<QCheckBox *>();
        QVERIFY(autoRecord);
        autoRecord->click();
        QVERIFY(m_home->settings.calendarAutoStartOnPrompt());

        QTest::mouseClick(buttonLabelled(card, u"Don't record"_s), Qt::LeftButton);
        QCOMPARE(m_state->pendingPrompt(), std::nullopt);
        QVERIFY(!card->isVisible());
        QVERIFY(m_state->calendarPrompter().dismissedEventIDs().contains(u"standup"_s));
    }

    void recordThisMeetingStartsItAndOpensTheWindow()
    {
        REQUIRE_PULSE();
        offerCall();
        QSignalSpy openWindow(m_panel.get(), &TrayPopover::openMainWindowRequested);
        QTest::mouseClick(buttonLabelled(m_panel->calendarPrompt(), u"Record this meeting"_s), Qt::LeftButton);
        QCOMPARE(openWindow.size(), 1);
        QVERIFY(!m_panel->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState().kind, RecordingState::Kind::recording, kTimeout);
        QCOMPARE(m_state->meetings().front().calendarEventID, std::optional<QString>(u"standup"_s));
        QCOMPARE(m_state->pendingPrompt(), std::nullopt);
        m_state->stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), kTimeout);
    }
};

QTEST_MAIN(TestTrayPopover)
#include "TestTrayPopover.moc"
