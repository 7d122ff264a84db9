/*
 * Records real audio through an AppState and checks what a TranscriptSidePane shows of the live
 * transcript, once with a speech model that works and once with one that is missing. Each test
 * installs a live transcriber factory on the state before it starts the recording, and the pane
 * takes its lines from that state; the test hands it none. Recording, recognition and stopping
 * finish asynchronously, so the tests poll with the QTRY macros, which keep the event loop
 * turning. Both stop the recording and wait for idle before the state goes out of scope.
 */
#include <QProcess>
#include <QtTest>

#include "design/PLMotion.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptPaneHeader.h"
#include "detail/TranscriptPaneMessage.h"
#include "detail/TranscriptSidePane.h"
#include "speech/LiveRecognizer.h"
#include "speech/TranscriptionService.h"
#include "speech/WhisperCppEngine.h"
#include "state/AppState.h"
#include "state/ServiceLiveTranscriber.h"
#include "support/GgmlTestModels.h"
#include "support/PrivateAppHome.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/TestServices.h"

using namespace Qt::StringLiterals;

namespace {

// Milliseconds. This is an upper bound, not a delay: the QTRY macros move on as soon as their
// condition holds.
constexpr int kLiveTimeout = 60000;

} // namespace

// A real recording under the test PulseAudio server: spoken sentences played
// into the default output reach live transcription (voice activity on
// Silero, each utterance decoded by whisper.cpp on a tiny scripted model that
// answers "w1000"), and their lines appear in the pane as they are heard.
class TestTranscriptSidePaneLive : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Samples at 48000 Hz, made once in initTestCase() and written to a WAV file by the test that
    // plays them.
    std::vector<float> m_speech;

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_PULSE();
        PLMotion::setAnimationsEnabled(false);
        // Spoken before any thread starts.
        QString why;
        m_speech = SpokenAudio::sentencesWithPauses(
            {u"Welcome to the weekly planning meeting everyone."_s, u"Then we can talk about hiring for next year."_s},
            1.5, 48000, nullptr, nullptr, &why);
        QVERIFY2(!m_speech.empty(), qPrintable(why));
    }

    void init() { m_home = std::make_unique<PrivateAppHome>(); }

    void cleanup()
    {
        // QtTest calls this after a failed test as well, so a default sink changed during one test
        // does not leak into the next.
        TestPulse::pactl({u"set-default-sink"_s, QLatin1String(TestServices::kDefaultSink)});
        m_home.reset();
    }

    void heardSpeechAppearsInThePane()
    {
        const QString model = m_home->filePath(u"tiny-whisper.bin"_s);
        GgmlTestModels::WhisperDims dims;
        dims.scriptedWords = 1;
        QString why;
        QVERIFY2(GgmlTestModels::writeWhisperModel(model, dims, &why), qPrintable(why));
        // Shared because the factory below captures it by value: a transcriber made later can
        // still reach the service.
        auto whisper = std::make_shared<TranscriptionService>(std::make_shared<WhisperCppEngine>(model));
        const QString wav = m_home->filePath(u"meeting.wav"_s);
        QVERIFY(TestAudioFiles::writeWav(wav, m_speech, 48000, 1));

        AppState state(m_home->settings, m_home->defaults);
        state.setLiveTranscriberFactory(
            [whisper] { return std::make_unique<ServiceLiveTranscriber>(LiveRecognizer::fromBatchService(whisper)); });
        state.startRecording();
        // Starting is asynchronous. On a timeout the macro leaves the test here, before value() is
        // called on a meeting id that may be empty.
        QTRY_VERIFY_WITH_TIMEOUT(state.recordingState().kind == RecordingState::Kind::recording, kLiveTimeout);
        const Meeting meeting = state.meeting(state.activeMeetingId().value()).value();

        // Declared after the state it is built on, so it is destroyed first.
        TranscriptSidePane pane(state);
        pane.resize(TranscriptSidePane::kWidth, 600);
        pane.setMeeting(meeting);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QVERIFY(pane.isLive());
        QCOMPARE(pane.header()->title(), u"Live transcript"_s);
        QVERIFY(pane.header()->showsLiveBadge());
        // Playback starts only once transcription listens; speech played earlier could be missed,
        // and the line count below would fall short.
        QTRY_VERIFY_WITH_TIMEOUT(state.liveTranscriptionListening(), kLiveTimeout);

        QProcess player;
        player.start(u"paplay"_s, {u"--device="_s + QLatin1String(TestServices::kDefaultSink), u"--latency-msec=1000"_s, wav});
        // Each sentence becomes a line as it is heard: the pause after the
        // last one closes its utterance while the recording goes on.
        QTRY_VERIFY_WITH_TIMEOUT(pane.listModel()->rowCount() >= 1, kLiveTimeout);
        QCOMPARE(pane.listModel()->index(0).data().toString(), u"w1000"_s);
        QVERIFY(player.waitForFinished(kLiveTimeout));
        // waitForFinished() blocks without running this thread's event loop, so the second line
        // may only arrive while this macro polls.
        QTRY_COMPARE_WITH_TIMEOUT(pane.listModel()->rowCount(), 2, 2 * kLiveTimeout);
        for (int row = 0; row < 2; ++row) {
            const LiveSegmentRow line = pane.listModel()->liveRow(row);
            QCOMPARE(line.segment, state.liveTranscript().at(row));
        }
        QVERIFY(pane.listModel()->liveRow(0).segment.startTime < pane.listModel()->liveRow(1).segment.startTime);

        state.stopRecording();
        // The pane has to leave live mode by the time stopRecording() returns; only the return to
        // idle is polled for.
        QVERIFY(!pane.isLive());
        QCOMPARE(pane.header()->title(), u"Transcript"_s);
        QTRY_COMPARE_WITH_TIMEOUT(state.recordingState(), RecordingState::idle(), kLiveTimeout);
    }

    // Live transcription that cannot start (here: its speech model is
    // missing) says why in place of "Listening…"; the recording goes on.
    void unavailableLiveTranscriptionSaysWhy()
    {
        auto missing = std::make_shared<TranscriptionService>(
            std::make_shared<WhisperCppEngine>(m_home->filePath(u"no-such-model.bin"_s)));
        AppState state(m_home->settings, m_home->defaults);
        state.setLiveTranscriberFactory(
            [missing] { return std::make_unique<ServiceLiveTranscriber>(LiveRecognizer::fromBatchService(missing)); });
        state.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(state.recordingState().kind == RecordingState::Kind::recording, kLiveTimeout);
        TranscriptSidePane pane(state);
        pane.resize(TranscriptSidePane::kWidth, 600);
        pane.setMeeting(state.meeting(state.activeMeetingId().value()).value());
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        QTRY_VERIFY_WITH_TIMEOUT(state.liveTranscriptionProblem().has_value(), kLiveTimeout);
        QVERIFY(!pane.message()->showsListening());
        QCOMPARE(pane.header()->title(), u"Live transcript"_s);
        QVERIFY(!pane.header()->showsLiveBadge());
        const QString shown = pane.message()->placeholderText();
        // Comparing with the pane's own helper covers the whole text; the literal prefix below
        // pins the wording, which could otherwise change in the helper unnoticed.
        QCOMPARE(shown, TranscriptSidePane::liveUnavailableText(*state.liveTranscriptionProblem()));
        QVERIFY(shown.startsWith(u"Live transcript unavailable: "_s + state.liveTranscriptionProblem()->trimmed()));
        QCOMPARE(state.recordingState().kind, RecordingState::Kind::recording);

        state.stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.recordingState(), RecordingState::idle(), kLiveTimeout);
    }
};

BREVICANTO_TEST_MAIN(TestTranscriptSidePaneLive)
#include "TestTranscriptSidePaneLive.moc"
