#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>

#include "model/AppSettings.h"
#include "speech/ParakeetTranscriptionService.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"
#include "support/LogLines.h"
#include "support/ParakeetOnnxModels.h"
#include "support/PrivateAppHome.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

using namespace Qt::StringLiterals;

namespace {

// Starts, stops and decodes are slow under the sanitizers on a loaded
// two-core machine: bounds are generous, waits end on the event itself.
constexpr int kBackToBackTimeout = 120000;
constexpr int kBackToBackMeetings = 50;

// The orders of the next recording's live start, the last meeting's batch
// run and the recogniser's remakes that the meetings go through in turn.
enum class NextStart {
    atOnce,            // live start while the last batch run is queued or starting
    whileItDecodes,    // live start during the batch run: its end makes the recogniser again
    afterItIsDone,     // live start after it: the start makes the recogniser again; recorded six
                       // seconds, so its own batch run mostly decodes a piece longer than a live piece
    whileItIsRemade,   // after the last is done and a long piece decoded, stopped once the start's
                       // remake begins: its batch run meets the remake
    beforeLiveIsReady, // stopped half a second in: its batch run meets live decoding getting ready
};
constexpr int kOrders = 5;

} // namespace

// Meetings recorded one right after another on the Parakeet engine (tiny ONNX
// models) with the live transcript on: each start gets live decoding ready,
// which makes the recogniser again after a batch run, while the previous
// meeting's transcription is queued, decoding or done. Every meeting ends
// transcribed.
class TestBackToBackRecordings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_PULSE();
    }

    void everyMeetingRecordedBackToBackIsTranscribed()
    {
        PrivateAppHome home;
        qputenv("BREVICANTO_ENGINE_THREADS", "2");
        const QString models = ParakeetOnnxModels::generate(ParakeetTranscriptionService::modelFolder());
        QVERIFY2(models.isEmpty(), qPrintable(models));
        home.settings.setTranscriptionBackend(TranscriptionBackend::parakeet);
        home.settings.setDiarizationEnabled(false);

        // Speech on the microphone all along, so live decodes run with the rest.
        QString why;
        const std::vector<float> speech = SpokenAudio::sentencesWithPauses(
            {u"Let us go through the numbers for this quarter."_s, u"Then we pick the next release date."_s}, 0.8,
            48000, nullptr, nullptr, &why);
        QVERIFY2(!speech.empty(), qPrintable(why));
        const QString wav = home.filePath(u"speech.wav"_s);
        QVERIFY(TestAudioFiles::writeWav(wav, speech, 48000, 1));
        const QString longSentence = home.filePath(u"long-sentence.wav"_s);
        const std::vector<float> longSpeech = SpokenAudio::sentencesWithPauses(
            {u"Let us go through the numbers for this quarter and then pick the next release date."_s}, 0.0, 16000,
            nullptr, nullptr, &why);
        QVERIFY2(!longSpeech.empty(), qPrintable(why));
        QVERIFY(TestAudioFiles::writeWav(longSentence, longSpeech, 16000, 1));
        QProcess speaker;
        const QStringList playArguments{u"--device="_s + QLatin1String(TestServices::kMicFeedSink), wav};
        bool speaking = true;
        connect(&speaker, &QProcess::finished, &speaker, [&] {
            if (speaking)
                speaker.start(u"paplay"_s, playArguments);
        });
        speaker.start(u"paplay"_s, playArguments);
        const auto quiet = qScopeGuard([&] {
            speaking = false;
            speaker.kill();
            speaker.waitForFinished();
        });

        const LogLines recogniserRemakes = LogLines::containing(u"making the recogniser again"_s);

        AppState state(home.settings, home.defaults);
        MeetingPipeline::Engines engines;
        engines.parakeet = std::make_shared<ParakeetTranscriptionService>();
        engines.whisper = engines.parakeet; // never chosen here
        engines.makeProvider = [] { return InsightProviderBuild(InsightProviderError::missingAPIKey(u"OpenAI"_s)); };
        MeetingPipeline pipeline(state, home.settings, engines);
        pipeline.follow(state);
        pipeline.provideLiveTranscription(state);

        const auto status = [&](const QUuid &id) {
            const std::optional<Meeting> m = state.meeting(id);
            return m ? m->transcriptionStatus : TranscriptionStatus::failed;
        };
        const auto decoding = [&](const QUuid &id) {
            return home.defaults.stringListValue(QString::fromLatin1(AppState::kDecodingTranscriptionsKey))
                .value_or(QStringList{})
                .contains(id.toString(QUuid::WithoutBraces));
        };
        QList<QUuid> recorded;
        for (int i = 0; i < kBackToBackMeetings; ++i) {
            const auto next = NextStart(i % kOrders);
            if (!recorded.isEmpty()) {
                const QUuid last = recorded.last();
                if (next == NextStart::whileItDecodes) // or already done on a quick day
                    QVERIFY(QTest::qWaitFor([&] { return decoding(last) || status(last) != TranscriptionStatus::transcribing; }, kBackToBackTimeout));
                if (next == NextStart::afterItIsDone || next == NextStart::whileItIsRemade)
                    QVERIFY2(QTest::qWaitFor([&] { return status(last) == TranscriptionStatus::done; }, kBackToBackTimeout),
                             qPrintable(u"meeting %1 is %2"_s.arg(recorded.size()).arg(toString(status(last)))));
            }
            if (next == NextStart::whileItIsRemade) {
                // The start must make the recogniser again. The last meeting's
                // sentence does it as a rule, but a loaded machine can leave
                // gaps in what it recorded, cutting it into pieces no longer
                // than live ones: a batch run over one long sentence makes sure.
                const TranscriptionOutcome longPiece = engines.parakeet->transcribeFileNow(longSentence, std::nullopt);
                QVERIFY2(longPiece.ok(), qPrintable(longPiece.error ? longPiece.error->errorDescription() : QString()));
            }
            const qsizetype remakesBefore = recogniserRemakes.lines().size();
            state.startRecording();
            QVERIFY(QTest::qWaitFor([&] { return state.recordingState().kind == RecordingState::Kind::recording; }, kBackToBackTimeout));
            recorded << state.activeMeetingId().value();
            if (next == NextStart::whileItIsRemade) {
                QVERIFY2(QTest::qWaitFor([&] { return recogniserRemakes.lines().size() > remakesBefore; }, kBackToBackTimeout),
                         qPrintable(u"meeting %1 started without making the recogniser again"_s.arg(recorded.size())));
            } else {
                // Three seconds, or six (a whole sentence, whatever the
                // moment): the batch run decodes a piece longer than live
                // pieces, which the next start's live decoding gives back.
                QTest::qWait(next == NextStart::beforeLiveIsReady ? 500 : next == NextStart::afterItIsDone ? 6000 : 3000);
            }
            state.stopRecording();
            QVERIFY(QTest::qWaitFor([&] { return state.recordingState() == RecordingState::idle(); }, kBackToBackTimeout));
        }

        QStringList unfinished;
        const bool allDone = QTest::qWaitFor(
            [&] {
                unfinished.clear();
                for (qsizetype i = 0; i < recorded.size(); ++i) {
                    if (status(recorded[i]) != TranscriptionStatus::done)
                        unfinished << u"%1 %2"_s.arg(i).arg(toString(status(recorded[i])));
                }
                return unfinished.isEmpty();
            },
            kBackToBackTimeout * 2);
        QVERIFY2(allDone, qPrintable(unfinished.join(u", "_s)));
        for (const QUuid &id : std::as_const(recorded))
            QVERIFY(state.meeting(id)->transcript);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestBackToBackRecordings)
#include "TestBackToBackRecordings.moc"
