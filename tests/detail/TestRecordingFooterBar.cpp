/*
 * Tests the recording footer at three depths: its static text functions on table rows, a bar on a
 * state whose recording is set by hand, and a bar on an AppState that really records. Each run
 * gets its own PrivateAppHome, whose settings and defaults feed the state. States and bars are
 * locals of the test functions, so they are gone before cleanup drops the home. The recording test
 * waits for audio files, ends the recording through the bar's own controls, then looks at the
 * state, the recordings folder and the saved library.
 */
#include <QAccessible>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "design/AudioWaveformView.h"
#include "design/MenuLabel.h"
#include "design/PLFilledButton.h"
#include "design/PLFooterIconButton.h"
#include "design/PLMotion.h"
#include "detail/RecordingFooterBar.h"
#include "model/MeetingStore.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/RecordableState.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

using namespace Qt::StringLiterals;

namespace {

// In milliseconds, so one minute. The waiting macros return as soon as their condition holds, so a
// long limit costs time only when a test fails.
constexpr int kTimeout = 60000;
// A fixed start in UTC: the rows add milliseconds to it, and the wall clock plays no part in the
// result.
const QDateTime kStart(QDate(2026, 12, 10), QTime(15, 0), QTimeZone::utc());

// Reads the folder anew on each call, so it can be polled while recorders create files or a
// discard removes them.
QStringList recordingFiles()
{
    const QDir folder(MeetingStore::recordingsDirectory().value());
    return folder.entryList(QDir::Files);
}

} // namespace

// The recording footer: its clock and caption rules, what it shows of the
// application state, its toggle, and its two ways to end a recording, run on
// real recordings under the test PulseAudio server.
class TestRecordingFooterBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;

private Q_SLOTS:
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }
    // Qt Test calls this before each data row as well as each test function, so the discard row
    // does not start with the home that "end and process" used.
    void init() { m_home = std::make_unique<PrivateAppHome>(); }
    void cleanup() { m_home.reset(); }

    void elapsedTime_data()
    {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        // Seconds are cut, not rounded, and minutes do not roll over into hours: 4,503,000 ms are
        // 4503 s, which is 75 min 3 s.
        const RecordingState recording = RecordingState::recording(kStart);
        QTest::newRow("just started") << recording << qint64(0) << u"0:00"_s;
        QTest::newRow("59 s") << recording << qint64(59'000) << u"0:59"_s;
        QTest::newRow("59.9 s is still 59") << recording << qint64(59'900) << u"0:59"_s;
        QTest::newRow("an hour") << recording << qint64(3'600'000) << u"60:00"_s;
        QTest::newRow("1 h 15 min 3 s") << recording << qint64(4'503'000) << u"75:03"_s;
        QTest::newRow("ten hours") << recording << qint64(36'000'000) << u"600:00"_s;
        // The remaining rows pass 59 s too, yet expect zero: time counts only in the recording
        // state.
        QTest::newRow("processing") << RecordingState::processing() << qint64(59'000) << u"0:00"_s;
        QTest::newRow("idle") << RecordingState::idle() << qint64(59'000) << u"0:00"_s;
        QTest::newRow("requesting permission") << RecordingState::requestingPermission() << qint64(59'000) << u"0:00"_s;
        QTest::newRow("error") << RecordingState::error(u"no microphone"_s) << qint64(59'000) << u"0:00"_s;
    }

    void elapsedTime()
    {
        QFETCH(RecordingState, state);
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        QCOMPARE(RecordingFooterBar::elapsedText(state, kStart.addMSecs(msecs)), text);
    }

    void liveCaption_data()
    {
        QTest::addColumn<QList<LiveTranscriptSegment>>("live");
        // Optional, so that "no caption" stays distinct from an empty one.
        QTest::addColumn<std::optional<QString>>("caption");
        QTest::newRow("nothing heard") << QList<LiveTranscriptSegment>{} << std::optional<QString>();
        QTest::newRow("the last line, trimmed")
            << QList<LiveTranscriptSegment>{{.text = u"first"_s, .isFinal = true}, {.text = u"  then this \n"_s, .isFinal = true}}
            << std::optional(u"then this"_s);
        QTest::newRow("a partial last line") << QList<LiveTranscriptSegment>{{.text = u"so the bud"_s, .isFinal = false}}
                                             << std::optional(u"so the bud"_s);
        // Only the last segment counts. Trimmed, " \t " is empty, so the result is no caption
        // rather than a return to the line before.
        QTest::newRow("a blank last line hides earlier ones")
            << QList<LiveTranscriptSegment>{{.text = u"said before"_s, .isFinal = true}, {.text = u" \t "_s}}
            << std::optional<QString>();
    }

    void liveCaption()
    {
        QFETCH(QList<LiveTranscriptSegment>, live);
        QFETCH(std::optional<QString>, caption);
        QCOMPARE(RecordingFooterBar::liveCaption(live), caption);
    }

    // What the bar shows of the state, on a recording set up without recorders.
    void theBarShowsTheRecording()
    {
        Meeting meeting;
        // The meeting is written before the state is built, so the library already holds it when
        // its id is made the active one.
        QVERIFY(m_home->writeMeetings({meeting}));
        RecordableState state(m_home->settings, m_home->defaults);
        state.setActiveMeetingId(meeting.id);
        // In local time, so that the "Auto-saved" item reads the same in every zone.
        const QDateTime started(QDate(2026, 12, 10), QTime(14, 0));
        state.setRecordingState(RecordingState::recording(started));
        RecordingFooterBar bar(state);
        // 4503 s after 14:00:00 is 15:15:03, which gives both expected texts: 75:03 elapsed and
        // 3:15 PM for the auto-save item.
        QDateTime now = started.addSecs(4503);
        // The clock captures the variable by reference, so assigning to it later moves the bar's
        // time without another setClock.
        bar.setClock([&] { return now; });
        bar.resize(1100, 48);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.elapsed(), u"75:03"_s);
        QCOMPARE(bar.autoSavedAction()->text(), u"Auto-saved · 3:15 PM"_s);
        QVERIFY(!bar.autoSavedAction()->isEnabled());
        QCOMPARE(bar.caption(), QString());

        // The clock's own tick moves the time on.
        now = now.addSecs(2);
        QTRY_COMPARE_WITH_TIMEOUT(bar.elapsed(), u"75:05"_s, kTimeout);
        QCOMPARE(bar.tick(), now);
        // A screen reader reads the time shown after the label's name.
        QAccessibleInterface *time = nullptr;
        // The label is found by its accessible name. If no label has that name the pointer stays
        // null, and the check after the loop ends the test before it is used.
        for (MenuLabel *label : bar.findChildren<MenuLabel *>())
            if (label->accessibleName() == u"Recording time"_s)
                time = QAccessible::queryAccessibleInterface(label);
        QVERIFY(time);
        QCOMPARE(time->text(QAccessible::Value), u"75:05"_s);
        QCOMPARE(time->text(QAccessible::Description), u"75:05"_s);

        // A line that is not final yet is shown too, trimmed and set in curly quotes. The blank
        // line after it empties the caption, with no quotes left around nothing.
        state.handleLiveSegment({.text = u"  the budget is ready "_s, .isFinal = false});
        QCOMPARE(bar.caption(), u"\u201Cthe budget is ready\u201D"_s);
        state.handleLiveSegment({.text = u" "_s, .isFinal = true});
        QCOMPARE(bar.caption(), QString());

        // Both sources' 24 bands go to the meter whole.
        QCOMPARE(bar.levels()->micLevels().size(), AppState::kLevelBands);
        QCOMPARE(bar.levels()->systemLevels().size(), AppState::kLevelBands);
        QCOMPARE(bar.levels()->micBarRects().size(), AppState::kLevelBands);

        // "Speakers" does nothing.
        QSignalSpy anything(&state, &AppState::recordingStateChanged);
        QTest::mouseClick(bar.speakersButton(), Qt::LeftButton);
        QCOMPARE(anything.count(), 0);
        QCOMPARE(bar.speakersButton()->toolTip(), u"Speakers"_s);

        // The live transcript's delay stands beside its caption only while
        // there is a live transcript.
        QVERIFY(bar.latencyLabel()->isVisible());
        QCOMPARE(bar.latencyLabel()->text(), u"~1.2s"_s);
        // The recording goes on through all three checks, so the label follows the transcription
        // status alone: an error message hides it, and a call without one, with the last argument
        // true, brings it back.
        state.setLiveTranscriptionStatus(std::nullopt, u"Failed to load Parakeet model: the model is missing"_s);
        QVERIFY(!bar.latencyLabel()->isVisible());
        state.setLiveTranscriptionStatus(std::nullopt, std::nullopt, true);
        QVERIFY(bar.latencyLabel()->isVisible());

        // The clock still reads more than an hour after the start, so the zero comes from the
        // change of state.
        state.setRecordingState(RecordingState::processing());
        QCOMPARE(bar.elapsed(), u"0:00"_s);
    }

    void theTranscriptToggle()
    {
        RecordableState state(m_home->settings, m_home->defaults);
        RecordingFooterBar bar(state);
        QSignalSpy flips(&bar, &RecordingFooterBar::transcriptVisibleChanged);
        // No recording is running here: the toggle starts with the transcript visible and works in
        // that state too.
        QVERIFY(bar.transcriptToggle()->isActive());
        QCOMPARE(bar.transcriptToggle()->toolTip(), u"Hide transcript"_s);
        QTest::mouseClick(bar.transcriptToggle(), Qt::LeftButton);
        QCOMPARE(flips.count(), 1);
        // takeFirst also removes the entry, which leaves the spy empty for the check further down.
        QCOMPARE(flips.takeFirst().first().toBool(), false);
        QVERIFY(!bar.isTranscriptVisible());
        QVERIFY(!bar.transcriptToggle()->isActive());
        QCOMPARE(bar.transcriptToggle()->toolTip(), u"Show transcript"_s);
        bar.setTranscriptVisible(true);
        // Setting the visibility from code updates the button but emits nothing. The signal
        // reports the user's click, so an owner that sets the value does not get its own change
        // back.
        QCOMPARE(flips.count(), 0);
        QCOMPARE(bar.transcriptToggle()->toolTip(), u"Hide transcript"_s);
    }

    // "End & process" keeps the meeting and hands it to processing;
    // "Discard recording" asks, and confirmed, deletes the meeting and its
    // audio and processes nothing. Cancelling changes nothing.
    void endingTheRecording_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("end and process") << false;
        QTest::newRow("discard") << true;
    }

    void endingTheRecording()
    {
        QFETCH(bool, discard);
        REQUIRE_PULSE();
        AppState state(m_home->settings, m_home->defaults);
        // Connected before the recording starts, so a hand-over at any moment is counted. The
        // discard row relies on this when it expects none at the end.
        QSignalSpy handedOn(&state, &AppState::transcriptionRequested);
        state.startRecording();
        // Starting is asynchronous. The active id is read only after this wait, because value()
        // needs a meeting to be active.
        QTRY_VERIFY_WITH_TIMEOUT(state.recordingState().kind == RecordingState::Kind::recording, kTimeout);
        const QUuid id = state.activeMeetingId().value();
        // At least one file has to exist first; otherwise the empty folder expected after
        // discarding would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(recordingFiles().size() >= 1, kTimeout);

        QWidget window;
        // The window owns the bar and deletes it. It is declared after the state, so both are
        // destroyed while the state still exists.
        auto *bar = new RecordingFooterBar(state, &window);
        window.resize(1100, 60);
        bar->resize(1100, 48);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(500); // some audio in the files

        if (!discard) {
            QTest::mouseClick(bar->stopButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(state.recordingState(), RecordingState::idle(), kTimeout);
            QCOMPARE(handedOn.count(), 1);
            QVERIFY(state.meeting(id));
            // The meeting stays and has an end time, its audio is still in the folder, and it was
            // handed on exactly once.
            QVERIFY(state.meeting(id)->endedAt);
            QVERIFY(!recordingFiles().isEmpty());
            return;
        }

        QCOMPARE(bar->discardAction()->text(), u"Discard recording"_s);
        // trigger() has to return while the question is open, since this same thread goes on to
        // answer it.
        bar->discardAction()->trigger();
        QTRY_VERIFY(bar->discardConfirmation() && bar->discardConfirmation()->isVisible());
        // The QPointer turns null when the box is deleted. Waiting for that makes sure the second
        // question is a new box and not the one just dismissed.
        QPointer<QMessageBox> question = bar->discardConfirmation();
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY(!question);
        QCOMPARE(state.recordingState().kind, RecordingState::Kind::recording);

        bar->discardAction()->trigger();
        QTRY_VERIFY(bar->discardConfirmation() && bar->discardConfirmation()->isVisible());
        question = bar->discardConfirmation();
        QAbstractButton *confirm = nullptr;
        // The button is looked up by its role, because the order of buttons in a message box
        // differs between desktops.
        for (QAbstractButton *button : question->buttons())
            if (question->buttonRole(button) == QMessageBox::DestructiveRole)
                confirm = button;
        QVERIFY(confirm);
        QCOMPARE(confirm->text(), u"Discard"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        // Idle is also where "End & process" ends up, so the checks after this one tell the two
        // apart: no meeting, no selection and no active id.
        QTRY_COMPARE_WITH_TIMEOUT(state.recordingState(), RecordingState::idle(), kTimeout);
        QCOMPARE(state.meeting(id), std::nullopt);
        QCOMPARE(state.selectedMeetingId(), std::nullopt);
        QCOMPARE(state.activeMeetingId(), std::nullopt);
        // Writes out pending changes first, so the file read next shows the library after the
        // deletion.
        state.flushSaves();
        QFile library(m_home->filePath(u"Brevicanto/meetings.json"_s));
        QVERIFY(library.open(QIODevice::ReadOnly));
        // QUuid gives lower case, hence the conversion. Searching for a spelling the library does
        // not use would pass even with the meeting still in it.
        QVERIFY(!library.readAll().contains(id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
        // The audio may disappear a little after the state is idle, so the folder is polled.
        QTRY_COMPARE(recordingFiles(), QStringList{});
        QCOMPARE(handedOn.count(), 0);
        // A discarded recording does not add to the lifetime count.
        QCOMPARE(m_home->settings.lifetimeMeetingsRecorded(), 0);
    }
};

BREVICANTO_TEST_MAIN(TestRecordingFooterBar)
#include "TestRecordingFooterBar.moc"
