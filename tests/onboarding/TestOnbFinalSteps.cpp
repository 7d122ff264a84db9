/*
 * Drives the last onboarding steps through the flow window: a test has the rig make a flow, moves
 * on to a step, clicks buttons by object name, and then reads the page, the onboarding state and
 * the stored settings. init() gives each test a new rig with its own home and cleanup() drops it,
 * so nothing one test writes reaches the next. A local HTTP server plays Ollama and FakeOpener
 * catches what would be opened on the desktop. Many answers (permissions, model checks, calendars,
 * detection) arrive through the event loop, so tests wait for them before comparing what the page
 * shows.
 */
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "design/PLTextLabel.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "model/AppSettings.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbButton.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbStep6Ready.h"
#include "onboarding/OnbStepAssistant.h"
#include "onboarding/OnbStepPrivacy.h"
#include "onboarding/OnbSummaryRow.h"
#include "design/PLSwitch.h"
#include "integrations/CalendarSettings.h"
#include "support/FakeOpener.h"
#include "support/RecordableState.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/TestServices.h"
#include "OnboardingRig.h"

using Step = OnboardingState::Step;
using Row = OnbReadySummary::Row;

namespace {

// The server's list of installed models holds just this one, which is why the summary and the
// settings are expected to name llama3.1:8b.
const QByteArray kTags = R"({"models":[{"name":"llama3.1:8b"}]})";
// Milliseconds, the upper limit of a wait. The waits end as soon as their condition holds, so a
// high value costs time only when a test fails.
constexpr int kTimeout = 30000;

// The summary as shown: "label: value" and whether each row has the check mark.
QStringList shown(const OnbStep6Ready *page)
{
    // The lines keep the order of the page, so a test can compare the whole list or pick a row by
    // index: 2 is the calendar, 3 the transcription.
    QStringList lines;
    for (const OnbSummaryRow *row : page->summaryRows()) {
        // Read from the symbol on show, not from the row's data, so that the tests judge what the
        // user sees.
        const bool checked = row->mark()->symbol() == QStringLiteral("checkmark");
        lines.append(row->row().label + QStringLiteral(": ") + row->row().value + (checked ? " \u2713" : ""));
    }
    return lines;
}

} // namespace

// The assistant, privacy and ready steps, and the end of onboarding.
class TestOnbFinalSteps : public QObject {
    Q_OBJECT

    std::unique_ptr<OnboardingRig> m_rig;

    // Puts a file where the rig's connector looks for the bundle. The tests call it before they
    // make the flow, so that the page opens with the extension ready.
    void writeBundle() const
    {
        QDir().mkpath(m_rig->home.filePath(QStringLiteral("bundle")));
        QFile bundle(m_rig->home.filePath(QStringLiteral("bundle/brevicanto.mcpb")));
        QVERIFY(bundle.open(QIODevice::WriteOnly));
        bundle.write("PK\x05\x06", 4);
    }

    // Null unless the flow stands at the ready step, since the rig's page() uses qobject_cast; go
    // to that step before calling it.
    OnbStep6Ready *ready() const { return m_rig->page<OnbStep6Ready>(); }

private Q_SLOTS:
    void init()
    {
        // QtTest calls init() before each test function, and again for each data row, so rows do
        // not see one another's settings or downloads either.
        m_rig = std::make_unique<OnboardingRig>();
    }

    void cleanup()
    {
        // Tears the flow down here, its pages included, so page pointers must not be kept beyond
        // the test that fetched them.
        m_rig.reset();
    }

    // Claude Desktop known only by its data folder, the bundle shipped: adding
    // hands the bundle to the desktop's default application.
    void addingHandsTheBundleOver()
    {
        FakeOpener opener;
        // Creates the data folder that makes Claude Desktop count as installed; done before the
        // flow is made, so that the assistant step is part of it.
        m_rig->home.setAssistantInstalled(true);
        writeBundle();
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->openAt(Step::assistant));
        auto *page = m_rig->page<OnbStepAssistant>();
        // The assistant step makes seven steps in all. Without Claude Desktop there are six, and
        // the fifth is privacy, as theSwitchAloneWritesTheOptIn() expects.
        QCOMPARE(page->body()->eyebrow()->text(), QStringLiteral("Step 5 of 7 \u00b7 Claude"));
        QCOMPARE(page->appText()->text(), QStringLiteral("Claude Desktop found"));
        QCOMPARE(page->bundleText()->text(), QStringLiteral("Brevicanto extension ready"));
        QCOMPARE(page->appMark()->symbol(), QStringLiteral("checkmark.circle.fill"));
        QVERIFY(page->addButton()->isEnabled());
        QVERIFY(!page->errorLine()->isVisible());

        QVERIFY(m_rig->click("addToClaude"));
        // The hand-over need not be complete when the click returns, so the test waits before it
        // reads what was opened.
        QVERIFY(opener.waitForOpened());
        QCOMPARE(opener.opened(), QStringList{m_rig->home.filePath(QStringLiteral("bundle/brevicanto.mcpb"))});
        // Adding does not move the flow on; Continue does.
        QCOMPARE(m_rig->state().step(), Step::assistant);
        QVERIFY(m_rig->click("onboardingContinue"));
        QCOMPARE(m_rig->state().step(), Step::privacy);
    }

    // The bundle gone by the time of the click: the error shows, the
    // extension line no longer says it is ready and the button is held back;
    // the error stays (the connector keeps it) when the step is shown again.
    // Continue always works.
    void aFailedAddShowsItsErrorUntilTheNextTry()
    {
        m_rig->home.setAssistantInstalled(true);
        writeBundle();
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->openAt(Step::assistant));
        // Removed only after the page has opened: the page still takes the extension for ready, so
        // the button is enabled and the click gets as far as the failing add.
        QVERIFY(QFile::remove(m_rig->home.filePath(QStringLiteral("bundle/brevicanto.mcpb"))));
        QVERIFY(m_rig->click("addToClaude"));
        auto *page = m_rig->page<OnbStepAssistant>();
        QVERIFY(page->errorLine()->isVisible());
        // This page has no file chooser: the error sends the user where there is one.
        QCOMPARE(page->errorLine()->text(), QStringLiteral("The Brevicanto extension wasn't found in this build. "
                                                           "Choose the .mcpb file in Settings \u2192 Assistant, or "
                                                           "reinstall the app."));
        QCOMPARE(page->bundleText()->text(), QStringLiteral("Extension not available in this build \u2014 add it "
                                                            "later from Settings \u2192 Assistant"));
        QCOMPARE(page->bundleMark()->symbol(), QStringLiteral("circle"));
        QVERIFY(!page->addButton()->isEnabled());

        QVERIFY(m_rig->click("onboardingBack"));
        QCOMPARE(m_rig->state().step(), Step::notes);
        m_rig->state().next();
        // Fetched anew after going away and back, as page() gives the page now on show and the
        // earlier pointer may no longer be it.
        page = m_rig->page<OnbStepAssistant>();
        QVERIFY(page->errorLine()->isVisible());
        QCOMPARE(page->bundleText()->text(), OnbStepAssistant::bundleLine(false));
        QCOMPARE(page->bundleMark()->symbol(), QStringLiteral("circle"));
        QVERIFY(!page->addButton()->isEnabled());
        QVERIFY(m_rig->click("onboardingContinue"));
        QCOMPARE(m_rig->state().step(), Step::privacy);
        // Claude Desktop is found throughout this test, so the page never shows the line for a
        // missing app; the static function is asked for it instead.
        QCOMPARE(OnbStepAssistant::appLine(false),
                 QStringLiteral("Claude Desktop not found \u2014 install it from claude.ai/download"));
    }

    // By keyboard: Return on "Add to Claude" after the bundle went away
    // disables the button; focus moves on to Continue, not to Back, so the
    // next Return goes forward.
    void aFailedAddByKeyboardKeepsReturnGoingForward()
    {
        m_rig->home.setAssistantInstalled(true);
        writeBundle();
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->openAt(Step::assistant));
        // Exposed is not enough here: keyboard focus needs the active window, and without it
        // hasFocus() and QApplication::focusWidget() would report nothing.
        QVERIFY(QTest::qWaitForWindowActive(m_rig->flow.get()));
        auto *page = m_rig->page<OnbStepAssistant>();
        page->addButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(page->addButton()->hasFocus());
        QVERIFY(QFile::remove(m_rig->home.filePath(QStringLiteral("bundle/brevicanto.mcpb"))));
        QTest::keyClick(page->addButton(), Qt::Key_Return);
        QVERIFY(page->errorLine()->isVisible());
        QVERIFY(!page->addButton()->isEnabled());
        // Qt takes the focus away from a widget that becomes disabled, so what matters is which
        // widget holds it now.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("onboardingContinue"));
        // Sent to whichever widget has the focus, as a second press of the same key by the user
        // would be.
        QTest::keyClick(focused, Qt::Key_Return);
        QCOMPARE(m_rig->state().step(), Step::privacy);
    }

    // Off on a fresh installation and nothing written by passing through; the
    // switch writes at once and is shown again on return; the card and the
    // policy link change nothing.
    void theSwitchAloneWritesTheOptIn()
    {
        FakeOpener opener;
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->openAt(Step::privacy));
        auto *page = m_rig->page<OnbStepPrivacy>();
        QCOMPARE(page->body()->eyebrow()->text(), QStringLiteral("Step 5 of 6 \u00b7 Privacy"));
        QVERIFY(!page->optInSwitch()->isChecked());
        // Aimed near the card's corner and not at its middle, so that the click falls on the card
        // itself.
        QTest::mouseClick(page->optInCard(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!m_rig->home.settings.analyticsOptIn());
        QVERIFY(m_rig->click("onboardingContinue"));
        // Looks for the key and not its value: a stored false would read the same through
        // analyticsOptIn(), yet would mean that passing through had written something.
        QVERIFY(!m_rig->home.defaults.contains(QStringLiteral("privacy.analyticsOptIn")));

        m_rig->state().back();
        page = m_rig->page<OnbStepPrivacy>();
        QTest::mouseClick(page->optInSwitch(), Qt::LeftButton);
        QVERIFY(m_rig->home.settings.analyticsOptIn());
        // Checked both as a setting and as the stored value, before any Continue, which shows that
        // the switch itself does the writing.
        QCOMPARE(m_rig->home.defaults.boolValue(QStringLiteral("privacy.analyticsOptIn")), std::optional<bool>(true));
        // Leaves the step and returns, so that the switch has to take its position from the stored
        // setting.
        m_rig->state().back();
        m_rig->state().next();
        page = m_rig->page<OnbStepPrivacy>();
        QVERIFY(page->optInSwitch()->isChecked());

        QTest::mouseClick(page->policyLink(), Qt::LeftButton);
        QVERIFY(opener.waitForOpened());
        QCOMPARE(opener.opened(), QStringList{QStringLiteral("https://brevicanto.app/privacy")});
        QCOMPARE(m_rig->state().step(), Step::privacy);

        // Finishing leaves it as set.
        m_rig->state().finish();
        QVERIFY(m_rig->home.settings.analyticsOptIn());
    }

    // The summary follows what the setup found; only what is ready gets the check mark.
    void theSummaryChecksOnlyWhatIsReady()
    {
        m_rig->makeFlow(answeredChecks(false, false));
        QVERIFY(m_rig->openAt(Step::ready));
        // The checks answer through futures, so the statuses change some time after the page is
        // shown. Both must be in before the whole summary is compared.
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->state().micStatus(), OnboardingState::PermissionStatus::denied, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->state().systemAudioStatus(), OnboardingState::PermissionStatus::denied,
                                  kTimeout);
        QCOMPARE(ready()->body()->eyebrow()->text(), QStringLiteral("Step 6 of 6"));
        // No choice was made here, so the row is about Whisper; its check has to finish first, as
        // the row's text depends on the download status.
        QVERIFY(m_rig->waitFor(DownloadableModel::whisper, ModelDownloadStatus::Kind::notDownloaded));
        QCOMPARE(shown(ready()),
                 (QStringList{"Microphone: Not available \u2014 check your sound settings",
                              "System audio: Not available \u2014 check your sound settings",
                              "Calendar: Skipped",
                              "Transcription: Whisper Large V3 Turbo \u2014 not downloaded yet, downloads on first use",
                              "Notes engine: Skipped \u2014 set up later"}));

        // Everything put right while the page is shown.
        TestHttpServer ollama;
        ollama.respond("GET", "/api/tags", 200, kTags);
        m_rig->home.settings.setOllamaBaseURL(ollama.baseAddress());
        // Set up before the detection is started, so that its end cannot be missed.
        QSignalSpy detected(&m_rig->state(), &OnboardingState::ollamaDetectionFinished);
        m_rig->state().detectOllama();
        QVERIFY(detected.wait(kTimeout));
        m_rig->state().setMicStatus(OnboardingState::PermissionStatus::granted);
        m_rig->state().setSystemAudioStatus(OnboardingState::PermissionStatus::granted);
        m_rig->state().setTranscriptionChoice(DownloadableModel::parakeet);
        // The files must be on the hub before the download asks for them.
        m_rig->serve(DownloadableModel::parakeet);
        m_rig->downloads.download(DownloadableModel::parakeet);
        QVERIFY(m_rig->waitFor(DownloadableModel::parakeet, ModelDownloadStatus::Kind::downloaded));
        QVERIFY(m_rig->calendar->addSource(QString::fromLocal8Bit(qgetenv("BREVICANTO_TEST_DATA"))
                                           + QStringLiteral("/calendar/one-off.ics")));
        // Reading the calendar takes place in the background; the status turns to granted only
        // once it has been read.
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->state().calendarStatus(), OnboardingState::PermissionStatus::granted,
                                  kTimeout);
        QCOMPARE(shown(ready()),
                 (QStringList{"Microphone: Granted \u2713", "System audio: Granted \u2713", "Calendar: Granted \u2713",
                              "Transcription: Parakeet V3 (TDT 0.6B) \u00b7 ~670 MB \u2713",
                              "Notes engine: Ollama \u00b7 llama3.1:8b \u2713"}));

        // A chosen model the server does not have is not ready yet.
        m_rig->state().setSelectedOllamaModel(QStringLiteral("qwen2.5:14b"));
        QCOMPARE(shown(ready()).constLast(), QStringLiteral("Notes engine: Ollama \u00b7 qwen2.5:14b"));
    }

    // The calendar row tells a calendar that cannot be read from one never
    // added (the add-calendar dialog opened and closed empty).
    void theCalendarRowSaysWhatWasAdded_data()
    {
        QTest::addColumn<bool>("looked");
        QTest::addColumn<QByteArray>("calendar");
        QTest::addColumn<QString>("row");
        // An empty byte array means that no calendar is added. The first two rows differ only in
        // whether access was asked for, which turns "Skipped" into "None added".
        QTest::newRow("not asked") << false << QByteArray() << QStringLiteral("Calendar: Skipped");
        QTest::newRow("looked, added none")
            << true << QByteArray() << QStringLiteral("Calendar: None added \u2014 add one in Settings \u2192 Calendar");
        QTest::newRow("added one that cannot be read")
            << true << QByteArray("not a calendar\r\n\xff\xfe")
            << QStringLiteral("Calendar: None readable \u2014 fix in Settings \u2192 Calendar");
    }

    void theCalendarRowSaysWhatWasAdded()
    {
        QFETCH(bool, looked);
        QFETCH(QByteArray, calendar);
        QFETCH(QString, row);
        // Written to the same defaults that makeFlow() builds the calendar service from, so it has
        // to come first.
        CalendarSettings(m_rig->home.defaults).setAccessRequested(looked);
        m_rig->makeFlow(answeredChecks(true, true));
        if (!calendar.isEmpty()) {
            const QString path = m_rig->home.filePath(QStringLiteral("broken.ics"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(calendar);
            file.close();
            QVERIFY(m_rig->calendar->addSource(path));
            // Lets the read end before the page is opened, so that the row is first drawn with its
            // outcome known.
            QTRY_VERIFY_WITH_TIMEOUT(!m_rig->calendar->isLoading(), kTimeout);
        }
        QVERIFY(m_rig->openAt(Step::ready));
        QTRY_COMPARE_WITH_TIMEOUT(shown(ready()).at(2), row, kTimeout);
    }

    // The calendar row follows calendars added, spoiled and removed while the
    // page is shown (the settings window open beside it), also while access
    // stays denied throughout.
    void theCalendarRowFollowsTheCalendarsWhileShown()
    {
        const QString noneAdded = QStringLiteral("Calendar: None added \u2014 add one in Settings \u2192 Calendar");
        const QString noneReadable = QStringLiteral("Calendar: None readable \u2014 fix in Settings \u2192 Calendar");
        // Returns the file's path, or an empty string when opening or writing fails. QVERIFY
        // returns without a value, so it cannot be used in here and the callers check the result.
        // Writing to an existing name replaces its content.
        const auto write = [this](const QString &name, const QByteArray &content) {
            QFile file(m_rig->home.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                return QString();
            return file.fileName();
        };
        // The sample's bytes are copied into the private home, so that spoiling the copy later
        // leaves the test data as it is.
        QFile meetings(QString::fromLocal8Bit(qgetenv("BREVICANTO_TEST_DATA")) + QStringLiteral("/calendar/one-off.ics"));
        QVERIFY(meetings.open(QIODevice::ReadOnly));
        const QByteArray readable = meetings.readAll();
        const QByteArray spoiled("not a calendar\r\n\xff\xfe");

        CalendarSettings(m_rig->home.defaults).setAccessRequested(true);
        m_rig->makeFlow(answeredChecks(true, true));
        // Shown once the model and permission checks have answered, so that
        // no later status redraws the summary by chance.
        QVERIFY(m_rig->showAt(Step::ready));
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->state().systemAudioStatus(), OnboardingState::PermissionStatus::granted,
                                  kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->state().micStatus(), OnboardingState::PermissionStatus::granted, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(shown(ready()).at(2), noneAdded, kTimeout);

        const QString broken = write(QStringLiteral("broken.ics"), spoiled);
        QVERIFY(!broken.isEmpty());
        QVERIFY(m_rig->calendar->addSource(broken));
        QTRY_COMPARE_WITH_TIMEOUT(shown(ready()).at(2), noneReadable, kTimeout);
        // With its only calendar gone the row goes back to "None added", not to "Skipped", because
        // access has been asked for.
        m_rig->calendar->removeSource(broken);
        QTRY_COMPARE_WITH_TIMEOUT(shown(ready()).at(2), noneAdded, kTimeout);

        const QString team = write(QStringLiteral("team.ics"), readable);
        QVERIFY(!team.isEmpty());
        QVERIFY(m_rig->calendar->addSource(team));
        QTRY_COMPARE_WITH_TIMEOUT(shown(ready()).at(2), QStringLiteral("Calendar: Granted \u2713"), kTimeout);
        // A later read that fails keeps the meetings read before: still granted.
        QCOMPARE(write(QStringLiteral("team.ics"), spoiled), team);
        // Nothing asks for a reload: the service notices the changed file by itself. Waiting for
        // its error makes sure that the failed read has happened; otherwise the next line could
        // pass on the state from before it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->calendar->sourceError(team).isEmpty(), kTimeout);
        QCOMPARE(shown(ready()).at(2), QStringLiteral("Calendar: Granted \u2713"));
    }

    // A speech model that is not on disk yet says why, as the other rows do;
    // only one on disk gets the check mark.
    void theTranscriptionRowSaysWhyItIsNotReady_data()
    {
        QTest::addColumn<ModelDownloadStatus>("status");
        QTest::addColumn<QString>("row");
        const QString parakeet = QStringLiteral("Transcription: Parakeet V3 (TDT 0.6B)");
        QTest::newRow("half downloaded") << ModelDownloadStatus::downloading(0.6)
                                         << parakeet + QStringLiteral(" \u2014 downloading, 60%");
        // At 0 the row leaves the percentage out, where 0.6 above gives "60%".
        QTest::newRow("download starting") << ModelDownloadStatus::downloading(0)
                                           << parakeet + QStringLiteral(" \u2014 downloading");
        QTest::newRow("not downloaded")
            << ModelDownloadStatus::notDownloaded()
            << parakeet + QStringLiteral(" \u2014 not downloaded yet, downloads on first use");
        // The row does not repeat the error's own text; it says where to retry.
        QTest::newRow("download failed")
            << ModelDownloadStatus::error(QStringLiteral("Could not reach the model hub: Connection refused"))
            << parakeet + QStringLiteral(" \u2014 download failed, retry in Settings \u2192 Recording");
        QTest::newRow("downloaded") << ModelDownloadStatus::downloaded()
                                    << parakeet + QStringLiteral(" \u00b7 ~670 MB \u2713");
    }

    void theTranscriptionRowSaysWhyItIsNotReady()
    {
        QFETCH(ModelDownloadStatus, status);
        QFETCH(QString, row);
        m_rig->makeFlow(answeredChecks(true, true));
        m_rig->state().setTranscriptionChoice(DownloadableModel::parakeet);
        QVERIFY(m_rig->openAt(Step::ready));
        // The page is shown before the model checks have answered. This one has to answer first,
        // or it could overwrite the status set by hand on the next line.
        QVERIFY(m_rig->waitFor(DownloadableModel::parakeet, ModelDownloadStatus::Kind::notDownloaded));
        // No download runs; the status alone changes, and the summary must have followed by the
        // time this call returns, as the comparison does not wait.
        m_rig->downloads.setStatus(DownloadableModel::parakeet, status);
        QCOMPARE(shown(ready()).at(3), row);
    }

    void finishWritesTheChoicesAndStartsNothing()
    {
        TestHttpServer ollama;
        ollama.respond("GET", "/api/tags", 200, kTags);
        m_rig->home.settings.setOllamaBaseURL(ollama.baseAddress());
        RecordableState app(m_rig->home.settings, m_rig->home.defaults);
        m_rig->makeFlow(answeredChecks(true, true), &app);
        QSignalSpy detected(&m_rig->state(), &OnboardingState::ollamaDetectionFinished);
        m_rig->state().setTranscriptionChoice(DownloadableModel::parakeet);
        QVERIFY(m_rig->openAt(Step::ready));
        // Asks whether the signal has come at all: it may have been sent before this line, and
        // wait() would then hold out for another. Finishing needs the detection, since the Ollama
        // model it writes comes from there.
        QTRY_VERIFY_WITH_TIMEOUT(!detected.isEmpty(), kTimeout);
        QVERIFY(m_rig->click("onboardingFinish"));
        QVERIFY(m_rig->home.settings.onboardingCompleted());
        QCOMPARE(m_rig->home.settings.transcriptionBackend(), TranscriptionBackend::parakeet);
        QCOMPARE(m_rig->home.settings.provider(), LLMProvider::ollama);
        QCOMPARE(m_rig->home.settings.ollamaModel(), QStringLiteral("llama3.1:8b"));

        // Past the moment a first meeting would have started, none has.
        bool passed = false;
        // Twice the delay after which "Start your first meeting" begins to record, so a recording
        // started by mistake would show by then.
        QTimer::singleShot(2 * OnbStep6Ready::kFirstRecordingDelayMs, &app, [&passed] { passed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(passed, kTimeout);
        QCOMPARE(app.recordingState(), RecordingState::idle());
    }

    // "Start your first meeting" finishes at once and starts a recording a
    // moment later, unless one is running by then.
    void startingTheFirstMeeting_data()
    {
        QTest::addColumn<bool>("alreadyRecording");
        QTest::newRow("idle") << false;
        QTest::newRow("already recording") << true;
    }
    void startingTheFirstMeeting()
    {
        QFETCH(bool, alreadyRecording);
        REQUIRE_PULSE();
        RecordableState app(m_rig->home.settings, m_rig->home.defaults);
        m_rig->makeFlow(answeredChecks(true, true), &app);
        QVERIFY(m_rig->openAt(Step::ready));
        QCOMPARE(ready()->startButton()->tint(), PLColorToken::rec);
        QVERIFY(m_rig->click("onboardingStartMeeting"));
        QVERIFY(m_rig->home.settings.onboardingCompleted());
        // Onboarding is complete at once but the recording is not yet running; this gap is where
        // another one can get in first.
        QCOMPARE(app.recordingState(), RecordingState::idle());
        // Carries its own start time, so the comparison below also tells this recording from one
        // newly started in its place.
        const RecordingState running = RecordingState::recording(QDateTime::currentDateTime());
        if (alreadyRecording)
            app.setRecordingState(running); // started from the tray in the meantime

        bool passed = false;
        QTimer::singleShot(2 * OnbStep6Ready::kFirstRecordingDelayMs, &app, [&passed] { passed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(passed, kTimeout);
        if (alreadyRecording) {
            QCOMPARE(app.recordingState(), running);
            QVERIFY(app.meetings().isEmpty());
            // The state was set by hand and nothing is recording, so it is set back the same way
            // and not through stopRecording().
            app.setRecordingState(RecordingState::idle());
            return;
        }
        // Only says that something has begun, as the recording may still be starting up; the next
        // line waits until it runs.
        QVERIFY(app.recordingState() != RecordingState::idle());
        QTRY_COMPARE_WITH_TIMEOUT(app.recordingState().kind, RecordingState::Kind::recording, kTimeout);
        QCOMPARE(app.meetings().size(), 1);
        app.stopRecording();
        // Waits for the recording to come to its end, because app is destroyed when this function
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(app.recordingState(), RecordingState::idle(), kTimeout);
    }
};

BREVICANTO_TEST_MAIN(TestOnbFinalSteps)
#include "TestOnbFinalSteps.moc"
