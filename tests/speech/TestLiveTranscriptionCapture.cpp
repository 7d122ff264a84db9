#include <algorithm>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "speech/LiveTranscriptionService.h"
#include "speech/TranscriptionService.h"
#include "speech/WhisperCppEngine.h"
#include "support/GgmlTestModels.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

// Live transcription of a recording against the test PulseAudio server:
// spoken sentences played to the default output reach the transcriber through
// the system-audio recorder (mixed with the silent virtual microphone), the
// real voice-activity detector cuts them at the pauses, and whisper.cpp on a
// tiny scripted model decodes every utterance.
class TestLiveTranscriptionCapture : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_PULSE();
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    }

    void playedSpeechIsCutAtThePauses()
    {
        const QString model = m_dir.filePath(QStringLiteral("tiny-whisper.bin"));
        GgmlTestModels::WhisperDims dims;
        dims.scriptedWords = 1;
        QString why;
        QVERIFY2(GgmlTestModels::writeWhisperModel(model, dims, &why), qPrintable(why));
        auto whisper = std::make_shared<TranscriptionService>(std::make_shared<WhisperCppEngine>(model));

        std::vector<double> starts, ends;
        const std::vector<float> speech = SpokenAudio::sentencesWithPauses(
            {QStringLiteral("Welcome to the weekly planning meeting everyone."),
             QStringLiteral("First we will look at the release schedule."),
             QStringLiteral("Then we can talk about hiring for next year.")},
            1.5, 48000, &starts, &ends, &why);
        QVERIFY2(!speech.empty(), qPrintable(why));
        const QString wav = m_dir.filePath(QStringLiteral("meeting.wav"));
        QVERIFY(TestAudioFiles::writeWav(wav, speech, 48000, 1));

        LiveTranscriptionService live(LiveRecognizer::fromBatchService(whisper));
        QList<LiveSegment> segments;
        live.onSegment = [&](const LiveSegment &s) { segments.append(s); };

        AudioRecorder microphone;
        const auto micPath = microphone.startRecording();
        QVERIFY2(micPath.ok(), micPath.ok() ? "" : qPrintable(micPath.error().errorDescription()));
        SystemAudioRecorder system;
        const auto systemError = system.startCapture(AudioRecorder::systemAudioPathFor(micPath.value()),
                                                     microphone.timelineStart());
        QVERIFY2(!systemError, systemError ? qPrintable(systemError->errorDescription()) : "");

        QFuture<std::optional<QString>> started = live.start();
        QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 120000);
        QVERIFY2(!started.result(), qPrintable(started.result().value_or(QString())));
        microphone.onPCMBuffer.set([&live](const PcmBuffer &b) { live.appendBuffer(b, false); });
        system.onPCMBuffer.set([&live](const PcmBuffer &b) { live.appendBuffer(b, true); });

        // A playback buffer of a whole second: with a short one, a player that
        // is not scheduled in time on a loaded machine lets the sink run dry,
        // and the sink then plays silence inside the sentences (measured: a
        // 1.9 s sentence came back 2.3 s long at 20 ms on two busy cores).
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + QLatin1String(TestServices::kDefaultSink),
                                                QStringLiteral("--latency-msec=1000"), wav});
        QVERIFY(player.waitForStarted());
        QVERIFY(player.waitForFinished(60000));
        QCOMPARE(player.exitCode(), 0);
        // The last sentence is final once the detector has heard the silence
        // after it: wait for that, not for a time.
        auto finalCount = [&segments] {
            return std::count_if(segments.cbegin(), segments.cend(), [](const LiveSegment &s) { return s.isFinal; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(finalCount() >= 3, 60000);

        microphone.onPCMBuffer.set(nullptr);
        system.onPCMBuffer.set(nullptr);
        QFuture<void> stopped = live.stop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.isFinished(), 120000); // decodes what was queued: slow when the machine is loaded
        system.stopCapture();
        microphone.stopRecording();

        QStringList log;
        QList<LiveSegment> finals;
        for (const LiveSegment &s : segments) {
            log << QStringLiteral("%1 %2-%3 %4").arg(s.isFinal ? QLatin1String("final") : QLatin1String("volatile")).arg(s.startTime, 0, 'f', 2)
                       .arg(s.endTime, 0, 'f', 2).arg(s.text);
            if (s.isFinal)
                finals.append(s);
        }
        const QString described = log.join(QLatin1Char('\n'));
        QVERIFY2(finals.size() == 3, qPrintable(described));
        QVERIFY2(finals.size() < segments.size(), qPrintable(described)); // provisional readings came first
        // The stream's clock starts with the capture, not the playback: the
        // pauses are compared, not the absolute places.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(finals[i].text, QStringLiteral("w1000"));
            const double length = finals[i].endTime - finals[i].startTime;
            QVERIFY2(std::abs(length - (ends[i] - starts[i])) < 0.6, qPrintable(described));
            if (i > 0) {
                const double pause = finals[i].startTime - finals[i - 1].endTime;
                QVERIFY2(std::abs(pause - (starts[i] - ends[i - 1])) < 0.6, qPrintable(described));
            }
        }
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestLiveTranscriptionCapture)
#include "TestLiveTranscriptionCapture.moc"
