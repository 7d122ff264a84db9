// The meeting page over the real application state and player (offscreen):
// which meeting and footer it shows, what its player holds, the transcript
// toggle, and deleting through its confirmation.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "MenuTexts.h"
#include "PlayerAudioFixtures.h"
#include "design/PLFooterIconButton.h"
#include "design/PLMotion.h"
#include "design/PLTextLabel.h"
#include "detail/FooterMenuButton.h"
#include "detail/InlineTranscriptToggle.h"
#include "detail/TranscriptPaneHeader.h"
#include "detail/MeetingContent.h"
#include "detail/MeetingHeader.h"
#include "detail/MeetingMoreMenu.h"
#include "detail/MeetingPlayer.h"
#include "detail/MeetingRecordingView.h"
#include "detail/NotesHeroPane.h"
#include "detail/PlayPauseButton.h"
#include "detail/PlaybackFooterBar.h"
#include "detail/RecordingFooterBar.h"
#include "detail/TranscriptSidePane.h"
#include "support/PrivateAppHome.h"
#include "support/RecordableState.h"
#include "support/TestMain.h"

using namespace PlayerAudioFixtures;
using namespace Qt::StringLiterals;
using Footer = MeetingRecordingView::Footer;

using MenuTexts::entry;

// Drives the real page and compares what its widgets and player report. Most tests call open()
// first, then change the state through select() and record() and look at the view.
// currentMeetingRule and audioTaskKeys call static functions of the view and need no window.
class TestMeetingRecordingView : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Built on the settings and defaults of m_home, and the view takes a reference to it. The
    // three objects therefore have to go in the reverse of this order, which cleanup() does by
    // hand.
    std::unique_ptr<RecordableState> m_state;
    std::unique_ptr<MeetingRecordingView> m_view;
    // The library: [0] with a microphone recording, [1] without audio, [2] with both files.
    QList<Meeting> m_meetings;

    // Puts the library on disk before the state is created, then shows the page with nothing
    // selected and nothing recording. Each test picks its own starting point from there.
    void open()
    {
        const QDir dir(m_home->dir.path());
        // The 2.0 is the length of the recording and comes back as the player's duration in
        // onlyTheAudioRestartsTheTask.
        Meeting withAudio = meetingWith(writeRecording(dir, u"mic"_s, stretches({{440, 2.0, 0.1f}}, 16000), false, 16000),
                                        QString());
        withAudio.title = u"Design review"_s;
        withAudio.transcriptionStatus = TranscriptionStatus::done;
        Meeting silent;
        silent.title = u"Notes only"_s;
        silent.notes = u"- a thought"_s;
        // The two files differ in length on purpose: 1.0 for the microphone and 1.5 for the system
        // audio. A duration of 1.5 then shows that the player took both files and goes by the
        // longer one.
        Meeting both = meetingWith(writeRecording(dir, u"both"_s, stretches({{440, 1.0, 0.1f}}, 16000), false, 16000),
                                   writeRecording(dir, u"both-system"_s, stretches({{220, 1.5, 0.1f}}, 16000), false,
                                                  16000));
        both.title = u"Customer call"_s;
        m_meetings = {withAudio, silent, both};
        QVERIFY(m_home->writeMeetings(m_meetings));
        m_state = std::make_unique<RecordableState>(m_home->settings, m_home->defaults);
        // The commands are left empty, so the deletions tested below are the work of the page and
        // the state alone.
        m_view = std::make_unique<MeetingRecordingView>(*m_state, MeetingCommands{});
        m_view->resize(1280, 800);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Takes the id from m_meetings, the copy made in open(). Later edits in the state do not reach
    // that copy, but the ids stay the same.
    void select(int index) { m_state->setSelectedMeetingId(m_meetings.at(index).id); }

    // Sets both halves of a running recording: which meeting it belongs to and that it is
    // recording. The id goes in first, so the meeting is already known when the state turns to
    // recording.
    void record(int index)
    {
        m_state->setActiveMeetingId(m_meetings.at(index).id);
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
    }

    // Waits until the player holds the meeting, ready.
    void waitForLoaded(const Meeting &meeting)
    {
        // Being ready is not enough, because the player may still hold the meeting shown before.
        // The key has to match this meeting too. Loading runs through the event loop, hence the
        // wait of up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->player().isReady()
                                     && m_view->player().loadedKey() == MeetingPlayer::loadKey(meeting),
                                 30000);
    }

private Q_SLOTS:
    // Without animations a widget has its final visibility and place as soon as the state changes,
    // so the tests can check right after a click or a selection.
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }
    void init() { m_home = std::make_unique<PrivateAppHome>(); }

    void cleanup()
    {
        // Users go before what they use: the view refers to the state, and the state is built on
        // the home. After a test that did not call open() the first two are empty and reset() does
        // nothing.
        m_view.reset();
        m_state.reset();
        m_home.reset();
    }

    void currentMeetingRule_data()
    {
        QTest::addColumn<int>("selected"); // -1 none, 9 an id of no meeting
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("shown");
        QTest::newRow("selected") << 0 << -1 << 0;
        QTest::newRow("selected over the recording") << 0 << 1 << 0;
        QTest::newRow("the recording when nothing is selected") << -1 << 1 << 1;
        // An id that matches no meeting counts as no selection: 9 is not in the list of two, so
        // the active meeting 1 is shown.
        QTest::newRow("the recording when the selection is gone") << 9 << 1 << 1;
        // Two stale ids give no meeting at all, rather than the first one in the list.
        QTest::newRow("neither") << 9 << 9 << -1;
        QTest::newRow("nothing") << -1 << -1 << -1;
    }
    void currentMeetingRule()
    {
        QFETCH(int, selected);
        QFETCH(int, active);
        QFETCH(int, shown);
        // Two default-built meetings. The rows can tell 0 from 1 because the ids of the two
        // differ.
        const QList<Meeting> meetings(2);
        const auto id = [&](int i) -> std::optional<QUuid> {
            if (i < 0)
                return std::nullopt;
            // An index past the end, such as 9, becomes a fresh random id that is in no meeting.
            // Each call makes another one, so the expected column uses -1, 0 or 1 and not 9.
            return i < meetings.size() ? meetings.at(i).id : QUuid::createUuid();
        };
        const std::optional<Meeting> current = MeetingRecordingView::currentMeeting(meetings, id(selected), id(active));
        // Compares ids wrapped in optionals, so "no meeting" on both sides is equal as well.
        QCOMPARE(current ? std::optional(current->id) : std::nullopt, shown < 0 ? std::nullopt : id(shown));
    }

    // The key is a string joined from all that decides what the player should hold: the meeting's
    // id, its two file paths and whether it is being recorded. If two keys are equal, there is
    // nothing to load again.
    void audioTaskKeys()
    {
        QCOMPARE(MeetingRecordingView::audioTaskKey(std::nullopt, false), u"nil"_s);
        Meeting m = meetingWith(u"/rec/a.m4a"_s, u"/rec/a.system.m4a"_s);
        // The id is written in upper case and without braces: 32 hex digits and 4 hyphens make the
        // 36 characters checked below.
        const QString id = m.id.toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(id.size(), 36);
        QCOMPARE(MeetingRecordingView::audioTaskKey(m, false), id + u"|/rec/a.m4a|/rec/a.system.m4a|false"_s);
        // A missing file leaves its place empty but keeps the bars, as in "|/rec/a.m4a||true". A
        // microphone path can therefore not be mistaken for a system-audio path.
        m.systemAudioURL.reset();
        QCOMPARE(MeetingRecordingView::audioTaskKey(m, true), id + u"|/rec/a.m4a||true"_s);
        QCOMPARE(MeetingRecordingView::audioTaskKey(Meeting{.id = m.id}, false), id + u"|||false"_s);
    }

    // The footer follows the meeting shown; the player holds its audio, and
    // nothing while it is being recorded.
    void footerAndPlayerFollowTheMeeting()
    {
        open();
        QVERIFY(m_view->emptyLabel()->isVisible());
        QCOMPARE(m_view->emptyLabel()->text(), u"No active meeting"_s);
        QVERIFY(!m_view->header()->isVisible());
        QCOMPARE(m_view->audioTaskKey(), u"nil"_s);

        // The page follows the selection at once, so header and footer are checked without
        // waiting. Only the audio needs waitForLoaded().
        select(0);
        QVERIFY(!m_view->emptyLabel()->isVisible());
        QCOMPARE(m_view->header()->draftTitle(), u"Design review"_s);
        QCOMPARE(m_view->footer(), Footer::playback);
        QVERIFY(m_view->playbackFooter()->isVisible());
        QVERIFY(!m_view->content()->inlineToggle()->isVisible());
        waitForLoaded(m_meetings.at(0));
        QCOMPARE(m_view->content()->notesPane()->meetingId(), m_meetings.at(0).id);
        QCOMPARE(m_view->content()->transcriptColumn()->meetingId(), m_meetings.at(0).id);
        // The content is handed the page's own player, not a second one. For a meeting without
        // audio it gets a null pointer, as checked further down.
        QCOMPARE(m_view->content()->player(), &m_view->player());
        QVERIFY(!m_view->recordingFooter()->isVisible());

        // Without audio: no footer, the toggle in the corner, the player stopped.
        select(1);
        QCOMPARE(m_view->footer(), Footer::none);
        QVERIFY(!m_view->playbackFooter()->isVisible());
        QVERIFY(m_view->content()->inlineToggle()->isVisible());
        QCOMPARE(m_view->content()->player(), nullptr);
        // The previous audio is dropped through the event loop, so the player may still be ready
        // for a moment after the selection.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->player().isReady(), 30000);

        // Recording it: the recording footer; nothing selected still shows it.
        record(1);
        // With the selection cleared the page falls back to the active meeting, which is 1.
        m_state->setSelectedMeetingId(std::nullopt);
        QCOMPARE(m_view->shownMeetingId(), m_meetings.at(1).id);
        QCOMPARE(m_view->footer(), Footer::recording);
        QVERIFY(m_view->recordingFooter()->isVisible());
        QVERIFY(!m_view->playbackFooter()->isVisible());
        QCOMPARE(m_view->content()->transcriptColumn()->meetingId(), m_meetings.at(1).id);
        QVERIFY(!m_view->playbackFooter()->isVisible());
        QVERIFY(!m_view->content()->inlineToggle()->isVisible());

        // Another meeting selected while the recording goes on.
        select(2);
        // The selection wins over the running recording: meeting 1 is still active, yet the page
        // shows meeting 2 with its player.
        QCOMPARE(m_view->footer(), Footer::playback);
        QVERIFY(m_view->playbackFooter()->isVisible());
        waitForLoaded(m_meetings.at(2));
        QCOMPARE(m_view->player().duration(), 1.5);
    }

    // From the stop until the state lets go of the recording's id, the
    // playback footer shows with a player that is not ready; then the audio loads.
    void aStoppedRecordingLoadsOnceReleased()
    {
        open();
        // Meeting 0 already has a file on disk. What keeps the player empty here is the recording
        // flag in the key, not a missing file.
        record(0);
        QCOMPARE(m_view->footer(), Footer::recording);
        QTRY_COMPARE(m_view->audioTaskKey(),
                     MeetingRecordingView::audioTaskKey(m_meetings.at(0), true));
        QVERIFY(!m_view->player().isReady());

        // The footer goes by the recording state and changes at once. The key goes by the active
        // id, which is still set, and so it still ends in "true".
        m_state->setRecordingState(RecordingState::processing());
        QCOMPARE(m_view->footer(), Footer::playback);
        // Gives a queued change of the key its chance to run. Without this the next comparison
        // could pass merely because it came too early.
        QCoreApplication::processEvents();
        QCOMPARE(m_view->audioTaskKey(), MeetingRecordingView::audioTaskKey(m_meetings.at(0), true));
        QVERIFY(!m_view->player().isReady());
        QVERIFY(!m_view->playbackFooter()->playButton()->isEnabled());

        // Once the active id is released and nothing is selected, no meeting is shown. Selecting
        // meeting 0 then gives a key ending in "false", and its audio loads.
        m_state->setRecordingState(RecordingState::idle());
        m_state->setActiveMeetingId(std::nullopt);
        QCOMPARE(m_view->shownMeetingId(), std::nullopt);
        select(0);
        waitForLoaded(m_meetings.at(0));
        QVERIFY(m_view->playbackFooter()->playButton()->isEnabled());
    }

    // Edits of the title, notes or tags leave the player alone; a stored
    // system-audio file loads it again.
    void onlyTheAudioRestartsTheTask()
    {
        open();
        select(0);
        waitForLoaded(m_meetings.at(0));
        // The count of task runs so far. Comparing against it catches a needless reload that would
        // end in the same ready state and go unseen otherwise.
        const int runs = m_view->audioTaskRuns();
        const QUuid id = m_meetings.at(0).id;
        m_state->renameMeeting(u"Renamed"_s, id);
        m_state->updateNotes(u"- typed"_s, {}, id);
        m_state->updateMeeting(id, [](Meeting &m) { m.tags = {u"q1"_s}; });
        // Lets any restart queued by the three edits happen before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(m_view->audioTaskRuns(), runs);
        QCOMPARE(m_view->header()->draftTitle(), u"Renamed"_s);

        // Borrows the system-audio file of meeting 2, which is 1.5 long. The microphone file of
        // meeting 0 is 2.0 long, so the duration stays 2.0 after the reload.
        const QString system = m_meetings.at(2).systemAudioURL->toLocalFile();
        m_state->updateMeeting(id, [&](Meeting &m) { m.systemAudioURL = QUrl::fromLocalFile(system); });
        QTRY_COMPARE(m_view->audioTaskRuns(), runs + 1);
        // Asks the state for the meeting, because the copy in m_meetings has no system audio and
        // its key would not match.
        waitForLoaded(*m_state->meeting(id));
        QCOMPARE(m_view->player().duration(), 2.0);
    }

    // The pane is shown at first and stays as the user left it across meetings.
    void transcriptToggleOutlivesTheMeeting()
    {
        open();
        select(0);
        QVERIFY(m_view->isTranscriptVisible());
        QVERIFY(m_view->content()->transcriptColumn()->isVisible());
        QTest::mouseClick(m_view->playbackFooter()->transcriptToggle(), Qt::LeftButton);
        QVERIFY(!m_view->isTranscriptVisible());
        QVERIFY(!m_view->content()->transcriptColumn()->isVisible());

        // Meeting 1 has no audio and so no playback footer; the inline toggle takes over and
        // starts from the choice made in the footer.
        select(1);
        InlineTranscriptToggle *toggle = m_view->content()->inlineToggle();
        QVERIFY(!m_view->content()->transcriptColumn()->isVisible());
        QCOMPARE(toggle->toolTip(), u"Show transcript"_s);
        // In the top right corner, 12 pt in.
        QCOMPARE(toggle->geometry().topRight(),
                 QPoint(m_view->content()->width() - 1 - MeetingContent::kToggleInset, MeetingContent::kToggleInset));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(m_view->content()->transcriptColumn()->isVisible());
        QCOMPARE(toggle->toolTip(), u"Hide transcript"_s);
        // The pane's own buttons stay clear of the toggle: "Filter speakers"
        // can still be clicked.
        TranscriptPaneHeader *paneHeader = m_view->content()->transcriptColumn()->header();
        QVERIFY(paneHeader->filterButton()->isVisible());
        // The header's buttons sit deeper in the widget tree than the toggle. Their boxes are
        // mapped into the content's coordinates, so that they can be compared with the toggle's
        // geometry.
        const auto boxIn = [this](const QWidget *widget) {
            return QRect(widget->mapTo(m_view->content(), QPoint()), widget->size());
        };
        // The pane has just been shown again, so this first check waits for its layout to settle.
        // The ones after it can then look directly.
        QTRY_VERIFY(!boxIn(paneHeader->filterButton()).intersects(toggle->geometry()));
        QVERIFY(!boxIn(paneHeader->findToggle()).intersects(toggle->geometry()));
        QVERIFY(boxIn(paneHeader->filterButton()).right() < toggle->x());

        // The playback footer shows the choice when it comes back.
        select(0);
        QVERIFY(m_view->playbackFooter()->transcriptToggle()->isActive());
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer"); // "Delete", "Cancel" or "close"
        QTest::addColumn<bool>("fromFooter");
        QTest::newRow("deleted from the header") << u"Delete"_s << false;
        QTest::newRow("deleted from the footer") << u"Delete"_s << true;
        QTest::newRow("cancelled") << u"Cancel"_s << false;
        QTest::newRow("dismissed") << u"close"_s << true;
    }
    void deleteAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fromFooter);
        open();
        select(0);
        const QUuid id = m_meetings.at(0).id;
        QMenu *menu = fromFooter ? m_view->playbackFooter()->moreButton()->menu() : m_view->header()->moreMenu()->menu();
        // trigger() returns while the box is still open, so the page must show the box without
        // waiting for the answer. Everything below, including the change of selection, depends on
        // that.
        entry(menu, u"Delete…"_s)->trigger();
        QCOMPARE(m_view->pendingDeleteId(), id);
        QMessageBox *box = m_view->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), u"Delete this meeting?"_s);
        QCOMPARE(box->informativeText(), u"This permanently removes the recording, transcript, and audio files."_s);
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        // The order of buttons in a message box depends on the platform's style, so they are
        // sorted before comparing.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{u"Cancel"_s, u"Delete"_s}));

        // The question is about the meeting it was asked for, whatever is selected meanwhile.
        select(2);
        // reject() stands for closing the box without pressing a button. It has to count as a no.
        if (answer == u"close"_s) {
            box->reject();
        } else {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == answer)
                    button->click();
        }
        // Every answer clears the pending id, whether or not the meeting was deleted.
        QCOMPARE(m_view->pendingDeleteId(), std::nullopt);
        const bool deleted = answer == u"Delete"_s;
        QCOMPARE(m_state->meeting(id).has_value(), !deleted);
        // Meeting 2 was selected when the answer came. Had the page deleted the selected meeting
        // instead of the pending one, it would be gone here.
        QVERIFY(m_state->meeting(m_meetings.at(2).id));
        // The box may outlive the click that closes it, so its removal is waited for.
        QTRY_VERIFY(!m_view->deleteConfirmation());
    }

    // The meeting being recorded cannot be deleted: the item is off.
    void theRecordingCannotBeDeleted()
    {
        open();
        select(0);
        record(0);
        QVERIFY(!entry(m_view->header()->moreMenu()->menu(), u"Delete…"_s)->isEnabled());
        QVERIFY(!m_view->playbackFooter()->isVisible());
        // Goes around the disabled menu item. The box still opens, but pressing Delete must leave
        // the recording in place and clear the pending id, so the rule holds without the menu too.
        m_view->requestDelete(m_meetings.at(0).id);
        for (QAbstractButton *button : m_view->deleteConfirmation()->buttons())
            if (button->text() == u"Delete"_s)
                button->click();
        QVERIFY(m_state->meeting(m_meetings.at(0).id));
        QCOMPARE(m_view->pendingDeleteId(), std::nullopt);
    }
};

BREVICANTO_TEST_MAIN(TestMeetingRecordingView)
#include "TestMeetingRecordingView.moc"
