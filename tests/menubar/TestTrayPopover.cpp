#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTimer>
#include <QtTest>

#include "app/DrivenState.h"
#include "design/AudioWaveformView.h"
#include "design/PLAppearance.h"
#include "design/PLMotion.h"
#include "design/PLTextLabel.h"
#include "integrations/CalendarService.h"
#include "menubar/CalendarPromptView.h"
#include "menubar/IdleView.h"
#include "menubar/Kbd.h"
#include "menubar/MenuBarView.h"
#include "menubar/MenuHeader.h"
#include "menubar/MenuProcessingView.h"
#include "menubar/MenuRow.h"
#include "menubar/ProcessStep.h"
#include "menubar/RecordingView.h"
#include "menubar/SourceTile.h"
#include "menubar/SystemAudioBanner.h"
#include "menubar/TrayPopover.h"
#include "menubar/UpcomingMeetingRow.h"
#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "state/CalendarPrompter.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(MenuBarView::Page)

namespace {

// Past a double-click's interval from the last press: a stop pressed within
// it is taken for the second click of the start.
void waitPastDoublePress()
{
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

constexpr int kTimeout = 20000;

// Video calls starting the given seconds from now, half an hour each, with
// identifiers "call0", "call1", ... and titles "Call 0", "Call 1", ...
QByteArray callsCalendar(const QList<qint64> &startsIn)
{
    const auto stamp = [](const QDateTime &t) { return t.toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1(); };
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
    for (qsizetype i = 0; i < startsIn.size(); ++i) {
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(startsIn[i]);
        ics += "BEGIN:VEVENT\r\nUID:call" + QByteArray::number(i) + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(start)
            + "\r\nDTEND:" + stamp(start.addSecs(1800)) + "\r\nSUMMARY:Call " + QByteArray::number(i)
            + "\r\nLOCATION:https://acme.zoom.us/j/55" + QByteArray::number(i) + "\r\nEND:VEVENT\r\n";
    }
    return ics + "END:VCALENDAR\r\n";
}

QStringList rowTitles(const QList<UpcomingMeetingRow *> &rows)
{
    QStringList titles;
    for (const UpcomingMeetingRow *row : rows)
        titles << row->titleText();
    return titles;
}

Meeting storedMeeting(const QString &title, qint64 seconds)
{
    Meeting meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = title;
    meeting.startedAt = QDateTime(QDate(2026, 12, 10), QTime(14, 0), Qt::UTC);
    meeting.endedAt = meeting.startedAt.addSecs(seconds);
    return meeting;
}

} // namespace

// The tray panel over the real application state: each page by recording
// state, the calendar's offer and list, actions and shortcuts, a real
// recording's sources on the test PulseAudio server, the processing page and
// the system-audio banner.
class TestTrayPopover : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<DrivenState> m_state;
    std::unique_ptr<TrayPopover> m_panel;
    QDateTime m_now;

    PopoverEnvironment environment(bool liveSources)
    {
        PopoverEnvironment env = PopoverEnvironment::live(*m_state);
        env.now = [this] { return m_now.isValid() ? m_now : QDateTime::currentDateTime(); };
        if (!liveSources)
            env.sources = [] { return RecordingSources::Status{{u"Test Mic"_s, true}, {u"Test Speakers"_s, true}}; };
        return env;
    }

    void makeState(const QList<Meeting> &library = {})
    {
        if (!library.isEmpty()) {
            QVERIFY(QDir().mkpath(MeetingStore::baseDirectory()));
            QVERIFY(DurableJSON::save(library, MeetingStore::filePath(MeetingStore::kMeetingsFileName)));
        }
        m_state = std::make_unique<DrivenState>(m_home->settings, m_home->defaults);
    }

    void openPanel(bool liveSources = true)
    {
        m_panel = std::make_unique<TrayPopover>(*m_state, environment(liveSources));
        m_panel->popUp(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }

    MenuBarView *view() const { return m_panel->view(); }
    IdleView *idle() const { return view()->idleView(); }

    void addCalendar(const QList<qint64> &startsIn)
    {
        const QString path = m_home->filePath(u"work.ics"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(callsCalendar(startsIn));
        file.close();
        QVERIFY(m_state->calendar().addSource(path));
        QTRY_COMPARE_WITH_TIMEOUT(m_state->calendar().upcoming().size(), startsIn.size(), kTimeout);
        // Refreshes asked for while the first ran publish after it: the panel is
        // looked at once the last one is in.
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->calendar().isRefreshing() && !m_state->calendar().isLoading(), kTimeout);
    }

    void stopAnyRecording()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind != RecordingState::Kind::requestingPermission, kTimeout);
        m_state->stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::idle
                                     || m_state->recordingState().kind == RecordingState::Kind::error,
                                 kTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        PLAppearance::instance().setOverride(PLAppearance::Scheme::Light);
        PLMotion::setAnimationsEnabled(false);
    }

    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_home->settings.setCalendarLeadMinutes(2);
        m_now = QDateTime();
    }

    void cleanup()
    {
        m_panel.reset();
        m_state.reset();
        m_home.reset();
    }

    void pageFollowsTheRecordingState_data()
    {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<MenuBarView::Page>("page");
        QTest::newRow("idle") << RecordingState::idle() << MenuBarView::Page::idle;
        QTest::newRow("asking") << RecordingState::requestingPermission() << MenuBarView::Page::idle;
        QTest::newRow("error") << RecordingState::error(u"Microphone permission denied"_s) << MenuBarView::Page::idle;
        QTest::newRow("recording") << RecordingState::recording(QDateTime::currentDateTime()) << MenuBarView::Page::recording;
        QTest::newRow("processing") << RecordingState::processing() << MenuBarView::Page::processing;
    }

    void pageFollowsTheRecordingState()
    {
        QFETCH(RecordingState, state);
        QFETCH(MenuBarView::Page, page);
        makeState();
        openPanel(false);
        m_state->setRecordingState(state);
        QCOMPARE(view()->page(), page);
        QCOMPARE(bool(view()->idleView()), page == MenuBarView::Page::idle);
        QCOMPARE(bool(view()->recordingView()), page == MenuBarView::Page::recording);
        QCOMPARE(bool(view()->processingView()), page == MenuBarView::Page::processing);
        QCOMPARE(view()->width(), MenuBarView::kWidth);
        // The window holds the whole page, wrapped texts included.
        QTRY_COMPARE(m_panel->height(), view()->heightForWidth(MenuBarView::kWidth) + 2 * TrayPopover::kBorder);
        // The error text is not the panel's to show.
        if (!state.message.isEmpty()) {
            for (const QLabel *label : m_panel->findChildren<QLabel *>())
                QVERIFY(!label->isVisible() || !label->text().contains(state.message));
        }
        QVERIFY(!view()->isBannerShown());
    }

    // A screen reader meets the panel as a dialog of its own, by a name that
    // is not the main window's.
    void thePanelIsADialogOfItsOwn()
    {
        makeState();
        openPanel(false);
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(m_panel.get());
        QVERIFY(panel);
        QCOMPARE(panel->role(), QAccessible::Dialog);
        QCOMPARE(panel->text(QAccessible::Name), u"Brevicanto tray panel"_s);
        // Its pages are still reached through it.
        QVERIFY(panel->childCount() > 0);
        QCOMPARE(panel->child(0)->object(), view());
    }

    void idleWithoutCalendar()
    {
        makeState();
        openPanel();
        QCOMPARE(idle()->header()->title(), u"Not recording"_s);
        QCOMPARE(idle()->header()->sub(), std::optional<QString>(u"Calendar idle"_s));
        QVERIFY(!idle()->calendarPrompt()->isVisible());
        QVERIFY(!idle()->isUpNextShown());
        QCOMPARE(idle()->startButton()->text(), u"Start recording"_s);
        const QList<std::pair<MenuRow *, QStringList>> rows{
            {idle()->searchRow(), {u"Search meetings\u2026"_s, u"Ctrl"_s, u"F"_s}},
            {idle()->libraryRow(), {u"Open library\u2026"_s, u"Ctrl"_s, u"L"_s}},
            {idle()->settingsRow(), {u"Settings\u2026"_s, u"Ctrl"_s, u","_s}},
            {idle()->quitRow(), {u"Quit Brevicanto"_s, u"Ctrl"_s, u"Q"_s}},
        };
        for (const auto &[row, texts] : rows) {
            QVERIFY(row->isVisible());
            QVERIFY(row->isEnabled());
            QCOMPARE(QStringList{row->title()} + row->shortcut(), texts);
        }
        QCOMPARE(idle()->quitRow()->icon(), std::nullopt);
        // Every control has a name a screen reader can speak.
        for (const QAbstractButton *button : m_panel->findChildren<QAbstractButton *>())
            QVERIFY2(!button->accessibleName().isEmpty() || !button->text().isEmpty(), qPrintable(button->objectName()));
    }

    void idleWithTheCalendarsOffer()
    {
        makeState();
        openPanel();
        // The first call is offered (90 s ahead, lead time 2 minutes); four more follow.
        addCalendar({90, 600, 1200, 1800, 2400});
        QTRY_VERIFY_WITH_TIMEOUT(m_state->pendingPrompt().has_value(), kTimeout);
        CalendarPromptView *card = idle()->calendarPrompt();
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(card->content().meetingTitle, u"Call 0"_s);
        QCOMPARE(card->content().meetingApp, u"Zoom"_s);
        QVERIFY(card->content().meetingTime.contains(u" \u2014 "_s));
        QCOMPARE(idle()->header()->sub(), std::optional<QString>(u"Meeting in 2 minutes"_s));
        QCOMPARE(rowTitles(idle()->upNextRows()), (QStringList{u"Call 1"_s, u"Call 2"_s, u"Call 3"_s}));
        for (const UpcomingMeetingRow *row : idle()->upNextRows())
            QVERIFY(row->isVisible());
        QCOMPARE(idle()->upNextRows().first()->detailTexts().at(2), u"in 10 min"_s);
        QCOMPARE(idle()->upNextRows().first()->detailTexts().last(), u"Zoom"_s);

        // The checkbox is the automatic-start setting.
        QCheckBox *autoRecord = card->findChild<QCheckBox *>();
        QVERIFY(autoRecord);
        autoRecord->click();
        QVERIFY(m_home->settings.calendarAutoStartOnPrompt());
        m_home->settings.setCalendarAutoStartOnPrompt(false);

        // "Don't record" takes the card away and returns the call to the list.
        // It is clicked once the card is laid out (the offer may come in just now).
        for (QAbstractButton *button : card->findChildren<QAbstractButton *>()) {
            if (button->text() != u"Don't record"_s)
                continue;
            QTRY_VERIFY(!button->rect().isEmpty());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(m_state->pendingPrompt(), std::nullopt);
        QVERIFY(!card->isVisible());
        QCOMPARE(rowTitles(idle()->upNextRows()), (QStringList{u"Call 0"_s, u"Call 1"_s, u"Call 2"_s}));
        QCOMPARE(idle()->header()->sub(), std::optional<QString>(u"Next: Call 0 in 2 min"_s));
    }

    void onlyTheOfferedMeetingLeavesNoList()
    {
        makeState();
        openPanel();
        addCalendar({60});
        QTRY_VERIFY_WITH_TIMEOUT(idle()->calendarPrompt()->isVisible(), kTimeout);
        QVERIFY(!idle()->isUpNextShown());
    }

    // Tab goes down the panel as it stands on screen: the record button, the
    // "Up next" meetings under it, then the menu rows; also once the list is
    // built again.
    void tabFollowsTheScreenOrder()
    {
        makeState();
        openPanel();
        addCalendar({600, 1200});
        QTRY_COMPARE(idle()->upNextRows().size(), 2);
        for (int opening = 0; opening < 2; ++opening) {
            if (opening == 1) {
                m_panel->hide();
                m_panel->popUp(QRect()); // the list is made anew
                QCOMPARE(idle()->upNextRows().size(), 2);
            }
            QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
            idle()->startButton()->setFocus(Qt::TabFocusReason);
            QList<QWidget *> stops{QApplication::focusWidget()};
            for (int i = 0; i < 20; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                if (QApplication::focusWidget() == stops.first())
                    break;
                stops << QApplication::focusWidget();
            }
            const QList<QWidget *> expected{idle()->startButton(), idle()->upNextRows().at(0),
                                            idle()->upNextRows().at(1), idle()->searchRow(),
                                            idle()->libraryRow(), idle()->settingsRow(), idle()->quitRow()};
            QCOMPARE(stops, expected);
        }
    }

    void rowsAndShortcuts_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("request");
        QTest::newRow("search") << 0 << QKeySequence(Qt::CTRL | Qt::Key_F) << "main";
        QTest::newRow("library") << 1 << QKeySequence(Qt::CTRL | Qt::Key_L) << "main";
        QTest::newRow("settings") << 2 << QKeySequence(Qt::CTRL | Qt::Key_Comma) << "settings";
        QTest::newRow("quit") << 3 << QKeySequence(Qt::CTRL | Qt::Key_Q) << "quit";
    }

    void rowsAndShortcuts()
    {
        QFETCH(int, row);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, request);
        makeState();
        openPanel();
        QSignalSpy main(m_panel.get(), &TrayPopover::openMainWindowRequested);
        QSignalSpy settings(m_panel.get(), &TrayPopover::openSettingsRequested);
        QSignalSpy quit(m_panel.get(), &TrayPopover::quitRequested);
        const QMap<QString, QSignalSpy *> spies{{u"main"_s, &main}, {u"settings"_s, &settings}, {u"quit"_s, &quit}};
        MenuRow *rows[] = {idle()->searchRow(), idle()->libraryRow(), idle()->settingsRow(), idle()->quitRow()};

        QTest::mouseClick(rows[row], Qt::LeftButton);
        QVERIFY(!m_panel->isVisible());
        m_panel->popUp(QRect());
        QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
        QTest::keySequence(m_panel.get(), keys);
        for (auto it = spies.begin(); it != spies.end(); ++it)
            QCOMPARE(it.value()->size(), it.key() == request ? 2 : 0);
        // Nothing else moves: no recording starts.
        QCOMPARE(m_state->recordingState(), RecordingState::idle());
    }

    void startRecordingFromTheButtonAndTheKeys_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("click") << false;
        QTest::newRow("Ctrl+R") << true;
    }

    void startRecordingFromTheButtonAndTheKeys()
    {
        REQUIRE_PULSE();
        QFETCH(bool, byKeys);
        makeState();
        openPanel();
        QSignalSpy main(m_panel.get(), &TrayPopover::openMainWindowRequested);
        if (byKeys) {
            QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
            QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::Key_R));
        } else {
            QTest::mouseClick(idle()->startButton(), Qt::LeftButton);
        }
        QCOMPARE(main.size(), 1);
        QVERIFY(m_state->recordingState().kind != RecordingState::Kind::idle);
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState().kind, RecordingState::Kind::recording, kTimeout);
        QCOMPARE(m_state->meetings().front().calendarEventID, std::nullopt);
        if (!byKeys) {
            stopAnyRecording();
            return;
        }
        // Opened again on the recording, the same key stops it.
        m_panel->popUp(QRect());
        QTRY_COMPARE_WITH_TIMEOUT(view()->page(), MenuBarView::Page::recording, kTimeout);
        QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
        waitPastDoublePress();
        QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(view()->page(), MenuBarView::Page::processing);
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), kTimeout);
        QVERIFY(m_state->meetings().front().endedAt);
    }

    void recordingOfAnOfferedMeeting()
    {
        REQUIRE_PULSE();
        makeState();
        openPanel();
        addCalendar({90, 900});
        QTRY_VERIFY_WITH_TIMEOUT(m_state->pendingPrompt().has_value(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(idle()->upNextRows().size(), 1, kTimeout);
        // The list's row records its meeting.
        QSignalSpy main(m_panel.get(), &TrayPopover::openMainWindowRequested);
        const UpcomingMeeting second = idle()->upNextRows().first()->meeting();
        QCOMPARE(second.title, u"Call 1"_s);
        QTRY_VERIFY(!idle()->upNextRows().first()->rect().isEmpty()); // laid out: the list may have come in just now
        QTest::mouseClick(idle()->upNextRows().first(), Qt::LeftButton);
        QCOMPARE(main.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState().kind, RecordingState::Kind::recording, kTimeout);
        QCOMPARE(m_state->meetings().front().title, u"Call 1"_s);
        QCOMPARE(m_state->meetings().front().calendarEventID.value_or(QString()), second.id);
        stopAnyRecording();
    }

    void realRecordingNamesItsDevices()
    {
        REQUIRE_PULSE();
        makeState();
        openPanel(true);
        QTest::mouseClick(idle()->startButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view()->page(), MenuBarView::Page::recording, kTimeout);
        // The start closed the panel; it opens again on the recording.
        QVERIFY(!m_panel->isVisible());
        m_panel->popUp(QRect());
        RecordingView *recording = view()->recordingView();
        QVERIFY(recording->isVisible());
        QCOMPARE(recording->meetingTitle(), m_state->meetings().front().title);
        QVERIFY(recording->isTitleShown());
        QCOMPARE(recording->clock()->interval(), RecordingView::kTickMs);
        QTRY_COMPARE_WITH_TIMEOUT(recording->microphoneTile()->sub(), u"TestMicrophone"_s, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(recording->systemAudioTile()->sub(), u"TestOutput"_s, kTimeout);
        QVERIFY(recording->microphoneTile()->isOk());
        QVERIFY(recording->systemAudioTile()->isOk());
        QCOMPARE(recording->levels()->micLevels().size(), AppState::kLevelBands);

        // The clock runs from the recording's start.
        m_now = m_state->recordingState().startedAt.addSecs(75);
        recording->advance();
        QCOMPARE(recording->elapsedText(), u"1:15"_s);

        // "Stop & process": the processing page until the meeting is saved, then idle.
        QSignalSpy main(m_panel.get(), &TrayPopover::openMainWindowRequested);
        waitPastDoublePress();
        QTest::mouseClick(recording->stopButton(), Qt::LeftButton);
        QCOMPARE(view()->page(), MenuBarView::Page::processing);
        QCOMPARE(view()->processingView()->meetingTitle(), m_state->meetings().front().title);
        QTRY_COMPARE_WITH_TIMEOUT(view()->page(), MenuBarView::Page::idle, kTimeout);
        QCOMPARE(main.size(), 0);
    }

    void sourcesThatStoppedShowAsFailing()
    {
        makeState();
        openPanel(true);
        // Recording state without running recorders: neither source delivers.
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
        RecordingView *recording = view()->recordingView();
        QCOMPARE(recording->microphoneTile()->sub(), u"issue \u00B7 Default input"_s);
        QCOMPARE(recording->systemAudioTile()->sub(), u"issue \u00B7 Default output"_s);
        QVERIFY(!recording->microphoneTile()->isOk());
        QVERIFY(!recording->systemAudioTile()->isOk());
        QVERIFY(recording->microphoneTile()->accessibleName().endsWith(u"not recording"_s));
        // No meeting has the active id: no title line.
        QVERIFY(!recording->isTitleShown());
    }

    void recordingClockWithGivenSources()
    {
        makeState();
        const QDateTime start = QDateTime::currentDateTime();
        m_now = start.addSecs(59);
        m_state->setRecordingState(RecordingState::recording(start));
        openPanel(false);
        RecordingView *recording = view()->recordingView();
        // Right at once, before the first tick.
        QCOMPARE(recording->elapsedText(), u"0:59"_s);
        m_now = start.addSecs(7500);
        QTRY_COMPARE_WITH_TIMEOUT(recording->elapsedText(), u"125:00"_s, kTimeout); // the next tick
        QCOMPARE(recording->microphoneTile()->sub(), u"Test Mic"_s);
        QCOMPARE(recording->systemAudioTile()->sub(), u"Test Speakers"_s);
    }

    void bannerNamesTheSourceThatFailed_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        const QString full = u"Recording stopped: Could not write the audio file: No space left on device. The audio "
                             "recorded until then is kept."_s;
        QTest::newRow("microphone changed") << u"change"_s
                                            << u"Microphone: "_s + QString::fromLatin1(AppState::kMicrophoneChangedError);
        QTest::newRow("microphone file") << u"mic"_s << u"Microphone: "_s + full;
        QTest::newRow("system audio file") << u"system"_s << u"System audio: "_s + full;
    }

    void bannerNamesTheSourceThatFailed()
    {
        QFETCH(QString, failure);
        QFETCH(QString, text);
        makeState();
        openPanel(false);
        QVERIFY(!view()->isBannerShown());
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
        // A failure mid-recording ends it and leaves its message under every page.
        const QString reason = u"Could not write the audio file: No space left on device"_s;
        if (failure == u"change"_s)
            m_state->handleMicrophoneDeviceChange(false);
        else
            m_state->handleWriteFailure(failure == u"mic"_s ? AppState::AudioSource::microphone
                                                            : AppState::AudioSource::systemAudio,
                                        reason);
        QVERIFY(view()->isBannerShown());
        QCOMPARE(view()->banner()->text(), text);
        QCOMPARE(m_state->lastSystemAudioError().has_value(), failure == u"system"_s);
        QTRY_COMPARE_WITH_TIMEOUT(view()->page(), MenuBarView::Page::idle, kTimeout);
        QVERIFY(view()->isBannerShown());
        // At most two lines, however long the message.
        PLTextLabel *label = view()->banner()->label();
        QCOMPARE(label->maximumLines(), 2);
        QVERIFY(label->height() <= qCeil(2 * label->linePitch()) + 2);
        QCOMPARE(view()->width(), MenuBarView::kWidth);

        // A start that failed says why, before the older news of a source,
        // until it is read or the next start.
        const QString why = u"The folder \u201C/x/recordings\u201D cannot be written to: Permission denied."_s;
        m_state->startFailed(why);
        QVERIFY(view()->isBannerShown());
        QCOMPARE(view()->banner()->text(), AppState::startFailureMessage(why));
        QVERIFY(view()->banner()->text().startsWith(u"Recording couldn\u2019t start: "_s));
        m_state->dismissStartFailure();
        QCOMPARE(view()->banner()->text(), text);
    }

    void processingPage_data()
    {
        QTest::addColumn<TranscriptionStatus>("transcription");
        QTest::addColumn<InsightsStatus>("insights");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("subs");
        QTest::newRow("queued") << TranscriptionStatus::pending << InsightsStatus::pending << ""
                                << QStringList{u"842 KB \u00B7 12:34"_s, u"queued"_s, u"queued"_s};
        QTest::newRow("transcribing") << TranscriptionStatus::transcribing << InsightsStatus::pending << "in progress"
                                      << QStringList{u"842 KB \u00B7 12:34"_s, u"in progress"_s, u"queued"_s};
        QTest::newRow("summarizing") << TranscriptionStatus::done << InsightsStatus::generating << "almost there"
                                     << QStringList{u"842 KB \u00B7 12:34"_s, u"complete"_s, u"in progress"_s};
        QTest::newRow("skipped") << TranscriptionStatus::failed << InsightsStatus::skipped << ""
                                 << QStringList{u"842 KB \u00B7 12:34"_s, u"failed"_s, u"skipped"_s};
    }

    void processingPage()
    {
        QFETCH(TranscriptionStatus, transcription);
        QFETCH(InsightsStatus, insights);
        QFETCH(QString, status);
        QFETCH(QStringList, subs);
        const QString micFile = m_home->filePath(u"mic.m4a"_s);
        QFile file(micFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(842000, '\0'));
        file.close();
        Meeting newest = storedMeeting(u"Design review"_s, 754);
        newest.micAudioURL = QUrl::fromLocalFile(micFile);
        const Meeting older = storedMeeting(u"Older"_s, 60);
        makeState({newest, older});
        m_state->updateMeeting(newest.id, [&](Meeting &m) {
            m.transcriptionStatus = transcription;
            m.insightsStatus = insights;
        });
        m_state->setRecordingState(RecordingState::processing());
        openPanel(false);
        MenuProcessingView *processing = view()->processingView();
        // An active id that no meeting has falls back to the newest meeting.
        m_state->setActiveMeetingId(QUuid::createUuid());
        QCOMPARE(processing->meetingTitle(), u"Design review"_s);
        QCOMPARE(processing->lengthText(), std::optional<QString>(u"\u00B7 12m"_s));
        QCOMPARE(processing->statusWord().value_or(QString()), status);
        QStringList shown;
        for (const ProcessStep *step : processing->steps())
            shown << step->sub();
        QCOMPARE(shown, subs);
        m_state->setActiveMeetingId(older.id);
        QCOMPARE(processing->meetingTitle(), u"Older"_s);
        QCOMPARE(processing->steps().first()->sub(), u"1:00"_s);

        QSignalSpy main(m_panel.get(), &TrayPopover::openMainWindowRequested);
        QVERIFY(processing->libraryRow()->shortcut().isEmpty());
        QTest::mouseClick(processing->libraryRow(), Qt::LeftButton);
        QCOMPARE(main.size(), 1);
    }

    void processingPageOfAnEmptyLibrary()
    {
        makeState();
        m_state->setRecordingState(RecordingState::processing());
        openPanel(false);
        MenuProcessingView *processing = view()->processingView();
        QVERIFY(!processing->isMeetingShown());
        QCOMPARE(processing->statusWord(), std::nullopt);
        QVERIFY(processing->libraryRow()->isVisible());
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("at");
        // A 362 x 400 panel on a 1920 x 1080 screen.
        QTest::newRow("top panel") << QRect(1500, 0, 24, 24) << QPoint() << QPoint(1511 - 181, 24 + TrayPopover::kGap);
        QTest::newRow("kept on screen") << QRect(1900, 0, 20, 24) << QPoint() << QPoint(1920 - 362, 24 + TrayPopover::kGap);
        QTest::newRow("bottom panel") << QRect(800, 1050, 30, 30) << QPoint()
                                      << QPoint(814 - 181, 1050 - 400 - TrayPopover::kGap);
        QTest::newRow("no anchor") << QRect() << QPoint(100, 100) << QPoint(0, 100 + TrayPopover::kGap);
    }

    void placement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, at);
        QCOMPARE(TrayPopover::placement(anchor, pointer, QSize(362, 400), QRect(0, 0, 1920, 1080)), at);
    }
};

BREVICANTO_TEST_MAIN(TestTrayPopover)
#include "TestTrayPopover.moc"
