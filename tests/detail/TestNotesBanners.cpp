/*
 * Checks the messages around the notes on two levels. The first tests build single hints and
 * banners, read their texts and click their buttons, counting the callbacks or watching for the
 * program that is started. The last test builds no widget: it asks NotesPaneStatus which messages
 * a meeting calls for and turns the answer into one line of words to compare.
 */
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QtTest>

#include "design/PLMotion.h"
#include "detail/CloudNotesIndicator.h"
#include "detail/DeviceChangeBanner.h"
#include "detail/InsightsBanner.h"
#include "detail/NotesEmptyHint.h"
#include "detail/NotesPaneStatus.h"
#include "detail/SystemAudioDeniedBanner.h"
#include "detail/TrackLeftOutBanner.h"
#include "state/AppState.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A negative number gives no transcript, 0 gives one without segments. The tests need both, since
// the hint has to treat them alike. Segment i runs from i to i + 1 seconds.
std::optional<Transcript> transcriptOf(int segments)
{
    if (segments < 0)
        return std::nullopt;
    Transcript transcript;
    for (int i = 0; i < segments; ++i)
        transcript.segments.append({.startTime = double(i), .endTime = i + 1.0, .text = u"Hello"_s});
    return transcript;
}

// Shows the banner as a window of its own and clicks its button with the mouse, so a hidden button
// fails here. The banner must have a button, because the pointer is used without a check.
void clickButton(NotesBanner &banner)
{
    banner.resize(700, banner.sizeHint().height());
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));
    QVERIFY(banner.button()->isVisible());
    QTest::mouseClick(banner.button(), Qt::LeftButton);
}

} // namespace

// The hints and banners above the notes: their texts, their buttons, and when
// the notes pane shows which.
class TestNotesBanners : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Keeps a banner from still being in motion when its button is clicked or its labels are
    // measured.
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    void emptyHintFollowsTheTranscript_data()
    {
        QTest::addColumn<int>("segments"); // -1: no transcript
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("offersGenerate");
        QTest::newRow("no transcript") << -1 << u"No notes — transcript was empty"_s << false;
        QTest::newRow("no segments") << 0 << u"No notes — transcript was empty"_s << false;
        QTest::newRow("one segment") << 1 << u"Notes weren't generated yet"_s << true;
    }

    void emptyHintFollowsTheTranscript()
    {
        QFETCH(int, segments);
        QFETCH(QString, title);
        QFETCH(bool, offersGenerate);
        Meeting m;
        m.transcript = transcriptOf(segments);
        // Declared before the hint, because the callback holds a reference to it and must not
        // outlive it.
        int retries = 0;
        NotesEmptyHint hint(m, [&] { ++retries; });
        QCOMPARE(hint.title(), title);
        QCOMPARE(hint.body().value(),
                 offersGenerate ? u"We have a transcript but no summary yet. Generate notes now, or pick an AI "
                                  "model in Settings → Intelligence."_s
                                : u"Nothing was transcribed from this audio. Try Re-transcribe from the … menu."_s);
        // Without any segment there is nothing to make notes from, so the hint has no button at
        // all, not just a disabled one.
        QCOMPARE(hint.button() != nullptr, offersGenerate);
        if (offersGenerate) {
            QCOMPARE(hint.button()->text(), u"Generate notes"_s);
            clickButton(hint);
            QCOMPARE(retries, 1);
        }
    }

    void insightsBannerShowsTheStoredReason_data()
    {
        QTest::addColumn<InsightsStatus>("status");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("title");
        QTest::newRow("skipped") << InsightsStatus::skipped << std::optional(u"No API key for OpenAI."_s)
                                 << u"Insights unavailable"_s;
        // The spaces, the line break and the "<b>" must come back unchanged from body(): the
        // stored reason is neither trimmed nor rewritten.
        QTest::newRow("failed") << InsightsStatus::failed << std::optional(u"  Timed out: <b>\n"_s)
                                << u"Couldn’t generate insights"_s;
        // The title goes by the status and the body by the error. An empty error counts as none
        // and leaves the body out.
        QTest::newRow("empty error") << InsightsStatus::failed << std::optional(QString()) << u"Couldn’t generate insights"_s;
        QTest::newRow("no error") << InsightsStatus::skipped << std::optional<QString>() << u"Insights unavailable"_s;
    }

    void insightsBannerShowsTheStoredReason()
    {
        QFETCH(InsightsStatus, status);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, title);
        Meeting m;
        m.insightsStatus = status;
        m.insightsError = error;
        int retries = 0;
        InsightsBanner banner(m, [&] { ++retries; });
        QCOMPARE(banner.title(), title);
        // Word for word, or no body line at all.
        QCOMPARE(banner.body(), error && !error->isEmpty() ? error : std::nullopt);
        QCOMPARE(banner.button()->text(), u"Try Again"_s);
        clickButton(banner);
        QCOMPARE(retries, 1);
    }

    // In a narrow notes column (the window at its first-launch size, the
    // transcript open) the wrapped lines get the height they need: none is
    // cut at the top or bottom.
    void wrappedTextsShowWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("first-launch window") << 270;
        QTest::newRow("laptop window") << 420;
        QTest::newRow("wide") << 700;
    }

    void wrappedTextsShowWhole()
    {
        QFETCH(int, width);
        Meeting m;
        m.insightsStatus = InsightsStatus::skipped;
        // Long enough to wrap in the narrow widths, which is where a label could get less height
        // than it needs.
        m.insightsError = u"No notes engine is set up. Choose one in Settings \u2192 Intelligence."_s;
        QWidget column;
        auto *stack = new QVBoxLayout(&column);
        stack->setContentsMargins(0, 0, 0, 0);
        // The callback stays empty, since nothing is clicked in this test.
        auto *banner = new InsightsBanner(m, {}, &column);
        stack->addWidget(banner);
        // The stretch takes the rest of the 400 pixels. Without it the banner would fill the
        // column and its labels could have room to spare, hiding a height that is too small.
        stack->addStretch(1);
        column.resize(width, 400);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        // The column has no margins, so the layout is done when the banner is as wide as the
        // column. Measuring earlier would use the wrong wrapping.
        QTRY_COMPARE(banner->width(), width);
        for (QLabel *label : banner->findChildren<QLabel *>()) {
            // An empty label has no text that could be cut off.
            if (label->text().isEmpty())
                continue;
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(label->text() + u" is "_s + QString::number(label->height()) + u" high, needs "_s
                                + QString::number(label->heightForWidth(label->width()))));
            // A label may be tall enough and still stick out of the banner. Its box is mapped to
            // the banner first, because labels can sit inside other widgets.
            QVERIFY(banner->rect().contains(QRect(label->mapTo(banner, QPoint()), label->size())));
        }
    }

    void fixedTexts()
    {
        QCOMPARE(CloudNotesIndicator(u"Anthropic"_s).title(), u"Notes generated in the cloud · Anthropic"_s);
        DeviceChangeBanner device;
        QCOMPARE(device.title(), u"Audio devices changed during this recording."_s);
        QCOMPARE(device.body().value(), u"System audio may have small gaps where Bluetooth / mic configuration shifted."_s);
        // This message is for information only and offers nothing to press.
        QVERIFY(!device.button());
    }

    void aLeftOutTrackIsToldWithItsReason()
    {
        const QString reason = u"The system audio track could not be read and was left out (the file is empty)."_s;
        TrackLeftOutBanner banner(reason);
        QCOMPARE(banner.title(), u"Part of this recording is not in the transcript."_s);
        QCOMPARE(banner.body().value(), reason);
        QVERIFY(!banner.button());
    }

    // The link starts the desktop's sound settings as a program of its own.
    void systemAudioBannerOpensTheSoundSettings()
    {
        // The real settings program is replaced by a script of the same name that writes down its
        // arguments. The test then neither needs the desktop nor opens a window on it.
        QTemporaryDir bin;
        const QString log = bin.filePath(u"calls.log"_s);
        QFile script(bin.filePath(u"gnome-control-center"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(u"#!/bin/sh\necho \"$@\" >> '%1'\n"_s.arg(log).toUtf8());
        // The script has to be closed before it is run: this writes out its text, and Linux
        // refuses to run a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        // PATH now holds this directory alone, so an installed program of that name cannot be
        // found instead. The script still runs, since it names its shell by full path and echo is
        // built into the shell.
        qputenv("PATH", bin.path().toLocal8Bit());

        SystemAudioDeniedBanner banner;
        QCOMPARE(banner.title(), u"Only your microphone is being recorded."_s);
        QCOMPARE(banner.button()->text(), u"Open the desktop's settings → Sound"_s);
        clickButton(banner);
        // Put back right after the click for the tests that follow. The program therefore has to
        // be looked up during the click itself.
        qputenv("PATH", savedPath);
        // Until the script has run there is no log file. That reads as an empty string, so the
        // comparison below can simply be repeated.
        const auto calls = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // The program runs on its own, so the test can only wait for its trace. The exact text
        // also shows that it was started once and with the single argument "sound".
        QTRY_COMPARE_WITH_TIMEOUT(calls(), u"sound\n"_s, 20000);
    }

    void paneChoosesItsBanners_data()
    {
        QTest::addColumn<Meeting>("meeting");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("systemAudioError");
        QTest::addColumn<QString>("shown");

        Meeting pending;
        QTest::newRow("just stopped") << pending << false << false << u"strip"_s;
        QTest::newRow("recording") << pending << true << false << u"auto-saved"_s;
        QTest::newRow("recording, mic only") << pending << true << true << u"system-audio auto-saved"_s;
        // A system-audio error matters while the recording is live. Afterwards the same flag
        // changes nothing and the strip is shown.
        QTest::newRow("finished, mic only") << pending << false << true << u"strip"_s;

        Meeting waiting = pending;
        waiting.transcriptionStatus = TranscriptionStatus::done;
        // The transcription is done but the later steps are not, so the strip stays.
        QTest::newRow("notes pending") << waiting << false << false << u"strip"_s;

        Meeting skipped = waiting;
        skipped.diarizationStatus = DiarizationStatus::done;
        skipped.insightsStatus = InsightsStatus::skipped;
        // Without a reason there is nothing for the insights banner to tell, so the empty hint
        // takes its place. The next row adds a reason and gets the banner instead.
        QTest::newRow("skipped without reason") << skipped << false << false << u"empty-hint"_s;
        skipped.insightsError = u"No model chosen."_s;
        QTest::newRow("skipped with reason") << skipped << false << false << u"insights"_s;

        Meeting failed = waiting;
        failed.insightsStatus = InsightsStatus::failed;
        failed.insightsError = QString();
        // A failure with an empty reason shows neither the banner nor the hint.
        QTest::newRow("failed, empty reason") << failed << false << false << u""_s;

        Meeting cloud = waiting;
        cloud.insights = MeetingInsights{.summary = u"Done."_s};
        cloud.insightsStatus = InsightsStatus::done;
        cloud.insightsProvider = u"openAI"_s;
        // Set here so that the rows built from this meeting also show that the device message does
        // not depend on the provider.
        cloud.hadAudioDeviceChange = true;
        QTest::newRow("openAI, devices changed") << cloud << false << false << u"device cloud:OpenAI"_s;
        cloud.insightsProvider = u"anthropic"_s;
        QTest::newRow("anthropic") << cloud << false << false << u"device cloud:Anthropic"_s;
        // None of these counts as a cloud provider. The last one differs from the stored id
        // "openAI" in its first letter only, so the comparison must respect case.
        for (const QString &local : {u"ollama"_s, u"appleFoundation"_s, u"OpenAI"_s}) {
            cloud.insightsProvider = local;
            QTest::newRow(qPrintable(local)) << cloud << false << false << u"device"_s;
        }

        // A finished transcription that left a track out says so; a failed
        // one shows its error in the transcript pane, and the note of an
        // interrupted recording waits for the transcription to run.
        const QString leftOut = u"The system audio track could not be read and was left out (the file is empty)."_s;
        // Starts from the finished meeting and takes away the device change and the provider,
        // leaving the left-out track as the one thing to tell.
        Meeting partial = cloud;
        partial.hadAudioDeviceChange = false;
        partial.insightsProvider.reset();
        partial.transcriptionError = leftOut;
        QTest::newRow("a track left out") << partial << false << false << u"left-out:"_s + leftOut;
        Meeting failedTranscription = pending;
        // The same field holds the error of a failed transcription, so the status decides whether
        // its text is shown above the notes.
        failedTranscription.transcriptionStatus = TranscriptionStatus::failed;
        failedTranscription.transcriptionError = u"Transcription failed: no audio."_s;
        QTest::newRow("transcription failed") << failedTranscription << false << false << u""_s;
        Meeting interrupted = pending;
        // The transcription has not run yet, so its status is still the default one. The strip
        // shows and the stored text stays out of the notes pane.
        interrupted.transcriptionError = QString::fromLatin1(AppState::kInterruptedRecordingError);
        QTest::newRow("interrupted, not yet transcribed") << interrupted << false << false << u"strip"_s;
    }

    void paneChoosesItsBanners()
    {
        QFETCH(Meeting, meeting);
        QFETCH(bool, live);
        QFETCH(bool, systemAudioError);
        QFETCH(QString, shown);
        const NotesPaneStatus status = NotesPaneStatus::of(meeting, live, systemAudioError);
        // Collects one word for each message that is on. The order of the checks below is the
        // order of the words in the table, as in "device cloud:OpenAI", so both have to change
        // together.
        QStringList got;
        if (status.systemAudioBanner)
            got << u"system-audio"_s;
        if (status.deviceChangeBanner)
            got << u"device"_s;
        if (status.leftOutTrack)
            got << u"left-out:"_s + *status.leftOutTrack;
        if (status.cloudProviderName)
            got << u"cloud:"_s + *status.cloudProviderName;
        if (status.insightsBanner)
            got << u"insights"_s;
        if (status.emptyHint)
            got << u"empty-hint"_s;
        if (status.autoSavedRow)
            got << u"auto-saved"_s;
        if (status.pipelineStrip)
            got << u"strip"_s;
        // An empty list joins to an empty string, which is how the rows that expect no message at
        // all are written.
        QCOMPARE(got.join(u' '), shown);
    }
};

BREVICANTO_TEST_MAIN(TestNotesBanners)
#include "TestNotesBanners.moc"
