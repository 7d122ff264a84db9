/*
 * Drives a DetailHost window through changes of application state and reads back which page it
 * shows. init() makes a private home; open() writes the library into it, builds the state from it
 * and then the host on that state, so the number of meetings is fixed at that call. The host asks
 * the test for an audio file through a function that counts its calls and returns a preset answer.
 * The page rule itself is also checked from a table, without a window. cleanup() takes the objects
 * down in the opposite order and first stops a recording that is still running.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "DrivenState.h"
#include "app/DetailHost.h"
#include "app/EmptyLibraryView.h"
#include "app/MainWindow.h"
#include "design/PLShortcutButton.h"
#include "design/PLTextLabel.h"
#include "detail/MeetingHeader.h"
#include "detail/MeetingContent.h"
#include "detail/MeetingRecordingView.h"
#include "detail/NotesHeroPane.h"
#include "detail/MeetingListView.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

using namespace Qt::StringLiterals;
using Page = DetailHost::Page;

// The detail column: which page it shows for the application state, that a
// page stays while only its content changes, and the empty-library page with
// its two actions.
class TestDetailHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Made from the settings and defaults in m_home and handed on to the host, so it has to go
    // after the host and before the home.
    std::unique_ptr<DrivenState> m_state;
    std::unique_ptr<DetailHost> m_host;
    // Counts how often the host asked for a file. It tells a cancelled choice from a click that
    // never reached the chooser.
    int m_choices = 0;
    // The answer to the next request for a file; empty means the user cancelled.
    std::optional<QUrl> m_choice;

    // Needs the home from init(). With 0 meetings no file is written, and the state starts from a
    // home without meetings.json.
    void open(int meetings)
    {
        if (meetings > 0) {
            // QFile creates a missing file but not a missing folder, so the folder has to come
            // first.
            QDir().mkpath(m_home->filePath(u"Brevicanto"_s));
            QJsonArray array;
            for (int i = 0; i < meetings; ++i) {
                Meeting m;
                m.title = u"Meeting %1"_s.arg(i);
                // Meeting 0 started one hour ago and ended 50 minutes ago, meeting 1 started two
                // hours ago, and so on. The list is newest first, and the tests count on
                // meetings().at(0) being "Meeting 0".
                m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-3600 * (i + 1));
                m.endedAt = m.startedAt.addSecs(600);
                m.notes = u"Notes %1"_s.arg(i);
                array.append(m.toJson());
            }
            // Closed, and so flushed, when it goes out of scope at the end of this block, before
            // the state below is built.
            QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(array).toJson());
        }
        m_state = std::make_unique<DrivenState>(m_home->settings, m_home->defaults);
        // m_choice is read when the host asks, not now, so a test can set it after open().
        m_host = std::make_unique<DetailHost>(*m_state, [this](QWidget *) {
            ++m_choices;
            return m_choice;
        });
        m_host->resize(820, 700);
        m_host->show();
        // Visibility checks and mouse clicks in the tests need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    // Null while another kind of page is shown. The page can be replaced when the state changes,
    // so a kept pointer is good only as long as the empty page stays.
    EmptyLibraryView *emptyPage() const { return qobject_cast<EmptyLibraryView *>(m_host->pageWidget()); }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        // Qt Test runs all test functions on one object, so members keep their values from one
        // test to the next unless they are reset here.
        m_choices = 0;
        m_choice.reset();
    }

    void cleanup()
    {
        m_host.reset();
        // The recording test ends while still recording. The state is null after tests that never
        // call open(), such as pageForTheState().
        if (m_state && m_state->recordingState().kind == RecordingState::Kind::recording) {
            m_state->stopRecording();
            // Stopping is waited for, with the event loop running, so that the state isn't
            // destroyed in the middle of it.
            QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 20000);
        }
        m_state.reset();
        m_home.reset();
    }

    void pageForTheState_data()
    {
        QTest::addColumn<bool>("list");
        QTest::addColumn<int>("selected"); // -1 none, 0/1 a meeting, 9 an unknown id
        QTest::addColumn<int>("recording");
        QTest::addColumn<Page>("page");
        QTest::addColumn<int>("shown");
        // The last column isn't checked for rows with a list. currentMeeting() isn't told about
        // the list, and for this row's ids it gives meeting 0, just as in "selected wins over
        // recording".
        QTest::newRow("list wins over a selection") << true << 0 << 1 << Page::meetingList << -1;
        QTest::newRow("list with nothing else") << true << -1 << -1 << Page::meetingList << -1;
        QTest::newRow("selected meeting") << false << 0 << -1 << Page::meeting << 0;
        QTest::newRow("selected wins over recording") << false << 0 << 1 << Page::meeting << 0;
        QTest::newRow("recording, nothing selected") << false << -1 << 1 << Page::meeting << 1;
        // A selected id decides even when it matches no meeting: selection 9 leads to the empty
        // page, not on to recording meeting 1.
        QTest::newRow("unknown selection, recording") << false << 9 << 1 << Page::empty << -1;
        QTest::newRow("unknown recording") << false << -1 << 9 << Page::empty << -1;
        QTest::newRow("nothing") << false << -1 << -1 << Page::empty << -1;
    }

    void pageForTheState()
    {
        QFETCH(bool, list);
        QFETCH(int, selected);
        QFETCH(int, recording);
        QFETCH(Page, page);
        QFETCH(int, shown);
        // The check on the shown meeting can tell the two apart only as long as default-made
        // meetings get different ids.
        QList<Meeting> meetings(2);
        // Turns a table number into an id: -1 gives none, 0 and 1 the id of that meeting, and 9,
        // being past the end of the list, a fresh id that belongs to neither.
        const auto id = [&](int which) -> std::optional<QUuid> {
            if (which < 0)
                return std::nullopt;
            return which < meetings.size() ? meetings.at(which).id : QUuid::createUuid();
        };
        const auto active = list ? std::optional(SmartListID::pinned) : std::nullopt;
        QCOMPARE(DetailHost::pageFor(active, meetings, id(selected), id(recording)), page);
        const std::optional<Meeting> current = DetailHost::currentMeeting(meetings, id(selected), id(recording));
        // Reading current->id relies on the row: a number from 0 up promises that a meeting was
        // found.
        if (shown >= 0)
            QCOMPARE(current->id, meetings.at(shown).id);
        else if (!list)
            QVERIFY(!current);
    }

    void pagesChangeWithTheStateAndStayWhileTheyCan()
    {
        open(2);
        QCOMPARE(m_host->page(), Page::empty);
        QCOMPARE(emptyPage()->heading(), u"No meeting selected"_s);

        m_state->setActiveListView(SmartListID::today);
        QCOMPARE(m_host->page(), Page::meetingList);
        // A QPointer turns null when its widget is destroyed, which is how the test later sees
        // that the list page is really gone and not merely hidden.
        QPointer<QWidget> listPage = m_host->pageWidget();
        m_state->setActiveListView(SmartListID::all);
        QCOMPARE(m_host->pageWidget(), listPage.data());
        QVERIFY(qobject_cast<MeetingListView *>(listPage.data())->list() == SmartListID::all);

        // Opening a meeting: the list page goes.
        m_state->setActiveListView(std::nullopt);
        // The selection takes effect because the list was cleared just before; an active list
        // would win over it.
        m_state->setSelectedMeetingId(m_state->meetings().at(0).id);
        QCOMPARE(m_host->page(), Page::meeting);
        // The old page may be deleted only once control is back in the event loop, so this
        // retries.
        QTRY_VERIFY(!listPage);
        auto *detail = qobject_cast<MeetingRecordingView *>(m_host->pageWidget());
        QCOMPARE(detail->header()->draftTitle(), u"Meeting 0"_s);
        QCOMPARE(detail->content()->notesPane()->draft().text, u"Notes 0"_s);

        // Another meeting switches the same page in place.
        m_state->setSelectedMeetingId(m_state->meetings().at(1).id);
        QCOMPARE(m_host->pageWidget(), detail);
        QCOMPARE(detail->header()->draftTitle(), u"Meeting 1"_s);

        // Nothing selected while the second one records: its page shows.
        m_state->setSelectedMeetingId(std::nullopt);
        QCOMPARE(m_host->page(), Page::empty);
        // Puts a meeting in the recording role by its id alone; startRecording() isn't called, so
        // this test needs no audio.
        m_state->setActiveMeetingId(m_state->meetings().at(1).id);
        QCOMPARE(m_host->page(), Page::meeting);
        // The page is fetched again, because the empty page came in between and the pointer in
        // detail may no longer be valid.
        QCOMPARE(qobject_cast<MeetingRecordingView *>(m_host->pageWidget())->header()->draftTitle(), u"Meeting 1"_s);
    }

    void emptyLibraryImportsTheChosenFile()
    {
        open(0);
        EmptyLibraryView *page = emptyPage();
        QVERIFY(page);
        QCOMPARE(page->heading(), u"Ready when your next meeting is."_s);
        QVERIFY(page->startButton()->isVisible());
        QVERIFY(page->importButton()->isVisible());
        QCOMPARE(page->importButton()->accessibleName(), u"Import audio file\u2026"_s);
        QCOMPARE(page->startButton()->hint(), u"Ctrl+R"_s);

        // Cancelled: nothing changes and nothing is said.
        QTest::mouseClick(page->importButton(), Qt::LeftButton);
        QCOMPARE(m_choices, 1);
        // Something that must not happen can't be waited for, so an import started by mistake gets
        // 100 ms to show itself.
        QTest::qWait(100);
        QVERIFY(m_state->meetings().isEmpty());
        QCOMPARE(m_state->importErrorMessage(), std::nullopt);

        // A chosen file becomes the selected meeting; the column shows it.
        const QString wav = m_home->filePath(u"Design review.wav"_s);
        // A readable WAV file is needed here, since the test expects the import to succeed.
        QVERIFY(TestAudioFiles::writeWav(wav, TestAudioFiles::sine(440, 0.5, 16000, 0.3f), 16000));
        m_choice = QUrl::fromLocalFile(wav);
        QTest::mouseClick(page->importButton(), Qt::LeftButton);
        QCOMPARE(m_choices, 2);
        // The import finishes some time after the click, so the meeting is awaited for up to 20
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_state->meetings().size(), 1, 20000);
        QTRY_COMPARE(m_host->page(), Page::meeting);
    }

    void emptyPageFollowsTheLibrary()
    {
        open(1);
        EmptyLibraryView *page = emptyPage();
        QCOMPARE(page->secondLine(), u"Pick a meeting from the sidebar, or start a new one."_s);
        QVERIFY(!page->importButton()->isVisible());
        QVERIFY(page->startButton()->isVisible());

        m_state->deleteMeeting(m_state->meetings().at(0).id);
        // Emptying the library changes the texts of the existing page and doesn't replace it, so
        // the pointer page stays good for the checks below.
        QCOMPARE(emptyPage(), page);
        QCOMPARE(page->heading(), u"Ready when your next meeting is."_s);
        QVERIFY(page->importButton()->isVisible());

        // However wide the column, the longer second line wraps within 400.
        m_host->resize(1600, 700);
        QTRY_COMPARE(page->width(), 1600);
        PLTextLabel *line = page->secondLineLabel();
        QVERIFY(line->width() <= EmptyLibraryView::kSecondLineMaximumWidth);
        // Takes the minimum height as that of one line: if it were 18, the label would have to be
        // at least 36 high, which shows that the text wrapped.
        QVERIFY(line->height() >= 2 * line->minimumSizeHint().height());
    }

    // With the sidebar hidden nothing on screen lists the meetings: the page
    // says how to show it and offers "Show Sidebar", which brings it back.
    // A page made afresh (after a meeting was open) knows it too.
    void aHiddenSidebarIsShownFromTheEmptyPage()
    {
        open(1);
        // MainWindow brings its own detail host. The one from open() goes first, so that a single
        // host follows the state.
        m_host.reset();
        MainWindow window(*m_state, {});
        window.resize(1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Looks the page up on each call, because opening a meeting below replaces the empty page
        // with a new one.
        const auto page = [&window] { return qobject_cast<EmptyLibraryView *>(window.detailHost()->pageWidget()); };
        QVERIFY(!page()->showSidebarButton()->isVisible());

        window.setSidebarVisible(false);
        QCOMPARE(page()->heading(), u"No meeting selected"_s);
        QCOMPARE(page()->secondLine(), u"Show the sidebar to pick a meeting, or start a new one."_s);
        QVERIFY(page()->showSidebarButton()->isVisible());
        QCOMPARE(page()->showSidebarButton()->hint(), QKeySequence(Qt::Key_F9).toString(QKeySequence::NativeText));
        QVERIFY(page()->startButton()->isVisible());

        m_state->setSelectedMeetingId(m_state->meetings().at(0).id);
        QCOMPARE(window.detailHost()->page(), Page::meeting);
        m_state->setSelectedMeetingId(std::nullopt);
        QTRY_COMPARE(window.detailHost()->page(), Page::empty);
        // The new page was made while the sidebar was already hidden, so it can't have learned
        // this from the change itself.
        QCOMPARE(page()->secondLine(), u"Show the sidebar to pick a meeting, or start a new one."_s);

        QTest::mouseClick(page()->showSidebarButton(), Qt::LeftButton);
        QVERIFY(window.isSidebarVisible());
        QCOMPARE(page()->secondLine(), u"Pick a meeting from the sidebar, or start a new one."_s);
        QVERIFY(!page()->showSidebarButton()->isVisible());

        // An empty library's page names no sidebar, and offers none.
        window.setSidebarVisible(false);
        // Now the sidebar is hidden and the library is empty at once; the empty library decides
        // what the page says.
        m_state->deleteMeeting(m_state->meetings().at(0).id);
        QCOMPARE(page()->heading(), u"Ready when your next meeting is."_s);
        QVERIFY(!page()->showSidebarButton()->isVisible());
    }

    void startRecordingStartsOneWithoutACalendarMeeting()
    {
        REQUIRE_PULSE();
        open(0);
        QTest::mouseClick(emptyPage()->startButton(), Qt::LeftButton);
        // The state leaves idle within the click itself, while reaching the recording state takes
        // longer and is awaited below.
        QVERIFY(m_state->recordingState().kind != RecordingState::Kind::idle);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
        QCOMPARE(m_state->meetings().size(), 1);
        QCOMPARE(m_state->meetings().first().calendarEventID, std::nullopt);
        // The recording meeting is selected: the column shows it.
        QCOMPARE(m_host->page(), Page::meeting);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it.
BREVICANTO_TEST_MAIN(TestDetailHost)
#include "TestDetailHost.moc"
