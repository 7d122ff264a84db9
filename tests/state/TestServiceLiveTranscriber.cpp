/*
 * Runs the real live transcriber with a stub recognizer, so the texts are known beforehand while
 * threads, ordering and cleanup stay under test. Both cases keep the same order: start, wait for
 * its callback, then stop and wait for that callback too. In between, the first case feeds
 * generated speech from a second thread and collects the segments. The callbacks write to locals
 * of the test by reference.
 */
#include <QtTest>
#include <QThread>

#include <atomic>
#include <thread>

#include "state/ServiceLiveTranscriber.h"
#include "support/SpokenAudio.h"
#include "support/TestMain.h"

using namespace std::chrono_literals;

namespace {

// Says "words" for every utterance; or cannot load its model.
struct WordsRecognizer final : LiveRecognizer {
    // Empty means that prepare succeeds; any other text is handed back as its failure.
    QString prepareFailure;
    std::optional<QString> prepare(const CancelCheck &) override
    {
        return prepareFailure.isEmpty() ? std::nullopt : std::optional<QString>(prepareFailure);
    }
    EngineReply<QString> recognize(const std::vector<float> &, const CancelCheck &) override
    {
        // The tab and trailing space are deliberate: the final segment must read "words", so the
        // padding has to be gone by the time it arrives.
        return {QStringLiteral("\twords "), {}};
    }
};

} // namespace

// Recording control's live transcriber on the real service.
class TestServiceLiveTranscriber : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Spoken audio handed in from a capture thread comes back as the state's
    // segments on the GUI thread, the final one before the stop is answered.
    void segmentsReachTheStateBeforeTheStopAnswers()
    {
        QString why;
        const std::vector<float> speech =
            SpokenAudio::sentencesWithPauses({QStringLiteral("Let us start the meeting now, shall we.")}, 0.8, 16000,
                                             nullptr, nullptr, &why);
        QVERIFY2(!speech.empty(), qPrintable(why));
        ServiceLiveTranscriber transcriber(std::make_shared<WordsRecognizer>());
        QList<LiveTranscriptSegment> segments;
        bool offGuiThread = false;
        transcriber.onSegment = [&](const LiveTranscriptSegment &s) {
            // Sticky: one callback on a wrong thread keeps this true, even if later ones arrive
            // correctly.
            offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
            segments.append(s);
        };
        // The outer optional tells whether the callback has run, the inner one carries its
        // problem. An engaged outer value holding an empty inner one therefore means a successful
        // start.
        std::optional<std::optional<QString>> started;
        transcriber.start(QStringLiteral("en-US"), [&](std::optional<QString> problem) { started = problem; });
        QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 20000);
        QVERIFY2(!*started, qPrintable(started->value_or(QString())));

        std::thread capture([&] {
            auto next = std::chrono::steady_clock::now();
            // 320 samples at 16000 Hz last 20 ms, matching the step below. A shorter tail is
            // dropped: 1000 samples give three blocks and leave 40 unsent.
            for (size_t at = 0; at + 320 <= speech.size(); at += 320) {
                transcriber.appendBuffer(PcmBuffer{speech.data() + at, 320, 1, 16000.0}, false);
                next += 20ms;
                // Sleeping until an absolute time keeps the pace real: time spent in appendBuffer
                // does not add up as drift.
                std::this_thread::sleep_until(next);
            }
        });
        // Joining blocks the GUI thread, so its event loop runs again only in the wait after stop.
        capture.join();
        bool stopped = false;
        qsizetype segmentsWhenStopped = -1;
        transcriber.stop([&] {
            stopped = true;
            // Taken inside the callback, so a segment arriving after the answer would make the
            // later size comparison fail.
            segmentsWhenStopped = segments.size();
        });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 20000);
        QVERIFY(!offGuiThread);
        QVERIFY(segments.size() >= 2); // provisional, then final
        QCOMPARE(segmentsWhenStopped, segments.size());
        QVERIFY(!segments.front().isFinal);
        QVERIFY(segments.back().isFinal);
        QCOMPARE(segments.back().text, QStringLiteral("words"));
        // The final segment carries an id of its own instead of reusing that of the first
        // provisional one.
        QVERIFY(segments.back().id != segments.front().id && !segments.back().id.isNull());
        QVERIFY(segments.back().startTime > 0.5 && segments.back().endTime > segments.back().startTime);
    }

    void aFailedStartIsPassedOn()
    {
        auto recognizer = std::make_shared<WordsRecognizer>();
        recognizer->prepareFailure = QStringLiteral("The Whisper model could not be loaded.");
        ServiceLiveTranscriber transcriber(recognizer);
        std::optional<std::optional<QString>> started;
        transcriber.start(QStringLiteral("en-US"), [&](std::optional<QString> problem) { started = problem; });
        QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 20000);
        // The recognizer's text must come through unchanged, with nothing wrapped around it.
        QCOMPARE(*started, std::optional<QString>(recognizer->prepareFailure));
        bool stopped = false;
        // A stop must be answered even though the start failed, or a caller waiting for it would
        // hang.
        transcriber.stop([&] { stopped = true; });
        QTRY_VERIFY(stopped);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestServiceLiveTranscriber)
#include "TestServiceLiveTranscriber.moc"
