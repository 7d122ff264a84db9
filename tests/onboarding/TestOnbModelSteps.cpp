/*
 * Drives the transcription and notes-engine pages of onboarding through clicks and key presses,
 * then compares what they show with the onboarding state and the download status behind them. A
 * test first decides what the hub or the Ollama address answers, then builds the flow with its
 * checks, and only then moves to the step, because the pages react as soon as they are reached.
 * Downloads and Ollama detection finish later through the event loop, so the tests wait for a
 * status or a signal before they look at the result. The rig holds everything a test shares
 * between these stages and is replaced for the next test.
 */
#include <QAccessible>
#include <QGraphicsEffect>
#include <QSignalSpy>
#include <QTest>

#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "model/AppSettings.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbModelDownloads.h"
#include "onboarding/OnbOllamaStatusStrip.h"
#include "onboarding/OnbOnDeviceModelCard.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbProgressBar.h"
#include "onboarding/OnbRadio.h"
#include "onboarding/OnbReadySummary.h"
#include "onboarding/OnbSecondaryButton.h"
#include "onboarding/OnbStep3Transcribe.h"
#include "onboarding/OnbStep4Notes.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnbTestedModelRow.h"
#include "support/FakeOpener.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "OnboardingRig.h"

using Step = OnboardingState::Step;
using Kind = ModelDownloadStatus::Kind;
using Fallback = OnboardingState::NotesFallback;
using Look = OnbStep3Transcribe::Look;
using CardAccessory = OnbOnDeviceModelCard::Accessory;
using Trailing = OnbTestedModelRow::Trailing;

namespace {

constexpr DownloadableModel kParakeet = DownloadableModel::parakeet;
constexpr DownloadableModel kNotesModel = DownloadableModel::languageModel;
// Two models are listed, yet the server test expects one installed mark among the three tested
// rows: `mistral-nemo:latest` gives none of them a mark.
const QByteArray kTwoModelTags = R"({"models":[{"name":"llama3.1:8b"},{"name":"mistral-nemo:latest"}]})";

// The checks of tests about anything but the sound server, with the real
// look at the on-device model's files.
OnboardingState::Checks withRealOnDeviceModel(bool eligible = true)
{
    OnboardingState::Checks checks = answeredChecks(true, true);
    // Swaps in the system's own check, so the notes step notices when a download made during the
    // test has put the files in place.
    checks.onDeviceModel = OnboardingState::Checks::system().onDeviceModel;
    // Eligibility stays under the test's control, so the result does not depend on the machine
    // running it. The value is captured by copy because the check is called after this function
    // has returned.
    checks.onDeviceEligible = [eligible] { return eligible; };
    return checks;
}

// A click near the top right corner of a card, away from its buttons.
void clickCorner(QWidget *card)
{
    // On a card 400 wide this is the point (392, 8). The event is delivered straight to the card,
    // whatever child may lie there; use `clickThroughWindow` where the hit test matters.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 8, 8));
}

// A click at `point` of `widget` as the pointer gives it: to the window,
// which hands it to whatever widget stands there.
void clickThroughWindow(QWidget *widget, QPoint point)
{
    // The window handle exists only once the window has been created natively, so the flow must be
    // shown before this is called.
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, point));
}

} // namespace

// `QTest::addColumn` and `QFETCH` carry the look in a QVariant, which needs this declaration. It
// has to stand outside the unnamed namespace and before the class that uses it.
Q_DECLARE_METATYPE(OnbStep3Transcribe::Look)

// The transcription and notes-engine steps over the real download manager
// (fetching from a model hub on 127.0.0.1) and a real Ollama address.
class TestOnbModelSteps : public QObject {
    Q_OBJECT

    std::unique_ptr<OnboardingRig> m_rig;

    // Looks the page up in the rig at the time of the call, so it is of use only after `makeFlow`.
    OnbStep3Transcribe *transcribe() const { return m_rig->page<OnbStep3Transcribe>(); }
    OnbStep4Notes *notes() const { return m_rig->page<OnbStep4Notes>(); }

    // Presses a detection button and waits up to 30 seconds for the answer. `wait()` counts only
    // signals that arrive while it runs, so this relies on detection finishing after the click has
    // returned. The result is false on a timeout.
    bool detect(OnbStep4Notes *page, OnbGhostButton *button)
    {
        QSignalSpy finished(&m_rig->state(), &OnboardingState::ollamaDetectionFinished);
        QTest::mouseClick(button, Qt::LeftButton);
        return finished.wait(30000) && page;
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and again for every data row, so no settings,
    // downloads or served files carry over between them.
    void init()
    {
        m_rig = std::make_unique<OnboardingRig>();
    }

    // Also runs after a failed check, which leaves the test function early, so the flow and its
    // downloads are gone before the next rig is made.
    void cleanup()
    {
        m_rig.reset();
    }

    // The page says where the engine is switched (Settings › Intelligence)
    // and gives Parakeet's speed as Settings gives it.
    void theTranscriptionPageTexts()
    {
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->showAt(Step::transcribe));
        QCOMPARE(transcribe()->body()->lede()->text(),
                 QStringLiteral("Brevicanto turns audio into text right on this computer \u2014 never the cloud. "
                                "We\u2019ll set you up with Parakeet V3, our recommended model. You can switch models "
                                "anytime in Settings \u2192 Intelligence."));
        // Collects every match instead of stopping at the first, so a second speed label on the
        // page would fail the comparison as well.
        QStringList facts;
        for (const QWidget *widget : transcribe()->findChildren<QWidget *>())
            if (widget->accessibleName().startsWith(QStringLiteral("Speed")))
                facts << widget->accessibleName();
        QCOMPARE(facts, QStringList{QStringLiteral("Speed: ~5 min/hr")});
    }

    // The rows for a running and a failed download start as copies of `start` and change only what
    // should differ. Fields they leave alone, such as the symbol and its tint, are thereby checked
    // to stay the same.
    void transcriptionLooks_data()
    {
        QTest::addColumn<ModelDownloadStatus>("status");
        QTest::addColumn<Look>("look");
        const Look start{QStringLiteral("waveform"), PLColorToken::accent, false, std::nullopt, std::nullopt,
                         QStringLiteral("Download & continue"), QStringLiteral("arrow.right"), false};
        // A model still being checked looks just like a missing one, so the page does not change
        // when the check finds nothing.
        QTest::newRow("checking") << ModelDownloadStatus::checking() << start;
        QTest::newRow("missing") << ModelDownloadStatus::notDownloaded() << start;
        Look downloading = start;
        // The look carries the raw fraction from the status; turning 0.427 into "42%" is left to
        // `OnbModelDownloads::percent`.
        downloading.progress = 0.427;
        downloading.primaryTitle = QStringLiteral("Downloading\u2026");
        downloading.trailingIcon.clear();
        downloading.primaryDisabled = true;
        QTest::newRow("downloading") << ModelDownloadStatus::downloading(0.427) << downloading;
        Look failed = start;
        failed.error = QStringLiteral("hub said no");
        failed.primaryTitle = QStringLiteral("Retry download");
        QTest::newRow("failed") << ModelDownloadStatus::error(QStringLiteral("hub said no")) << failed;
        // Written out in full because the symbol, tint, title and icon all differ from `start`.
        // Unlike the running download, this look leaves the button enabled.
        QTest::newRow("installed") << ModelDownloadStatus::downloaded()
                                   << Look{QStringLiteral("checkmark.circle.fill"), PLColorToken::ok, true,
                                           std::nullopt, std::nullopt, QStringLiteral("Continue"), QString(), false};
    }
    // `look` is called on the class with nothing but a status, so these rows need neither a flow
    // nor a page.
    void transcriptionLooks()
    {
        QFETCH(ModelDownloadStatus, status);
        QFETCH(Look, look);
        QCOMPARE(OnbStep3Transcribe::look(status), look);
    }

    void percentagesAreTruncated()
    {
        // Rounding would turn 42.7 into "43%" and 99.9 into "100%", which would announce the end
        // of a download that is still running. Only 1.0 may give "100%".
        const QList<std::pair<double, QString>> cases{
            {0.0, "0%"}, {0.427, "42%"}, {0.999, "99%"}, {1.0, "100%"}};
        for (const auto &[progress, text] : cases)
            QCOMPARE(OnbModelDownloads::percent(progress), text);
    }

    // Known to be missing when the step is shown, the model downloads by
    // itself with visible progress; the step goes on only once it is in place,
    // and fetches the speaker model on the way when speaker identification is on.
    void theModelDownloadsByItselfThenContinues()
    {
        // Set to something other than Parakeet so that the last check can show that going through
        // the step leaves the stored engine alone. It is `finish()` that writes it, as the skip
        // test shows.
        m_rig->home.settings.setTranscriptionBackend(TranscriptionBackend::whisper);
        // Slowed down so that the download is still running while the test looks at the progress
        // bar, leaves the step and comes back.
        m_rig->serve(kParakeet, {.throttleMs = 40});
        // Served as well because Continue starts fetching it when speaker identification is on.
        m_rig->serve(DownloadableModel::diarization);
        m_rig->diarizationEnabled = true;
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->showAt(Step::transcribe));
        // The automatic start depends on the file check having answered before the step appears.
        // Without this line, a failure below could not be told apart from the case in
        // `aModelStillBeingCheckedWaitsForThePress`.
        QVERIFY(m_rig->downloads.status(kParakeet).kind() != Kind::checking);

        OnbStep3Transcribe *page = transcribe();
        QCOMPARE(m_rig->state().transcriptionChoice(), kParakeet);
        QCOMPARE(page->shownLook().primaryTitle, QStringLiteral("Downloading\u2026"));
        QVERIFY(!page->primaryButton()->isEnabled());
        QVERIFY(page->progressBar()->isVisible());
        QCOMPARE(page->progressBar()->label(), std::optional<QString>(QStringLiteral("0%")));
        // Qt drops mouse clicks on a disabled widget, so the step must not move.
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        QCOMPARE(m_rig->state().step(), Step::transcribe);

        // Leaving during the download and coming back shows the same download.
        QVERIFY(m_rig->click("onboardingBack"));
        QCOMPARE(m_rig->state().step(), Step::permissions);
        m_rig->state().next();
        // Asks for the page again after the round trip, so the checks below hold for whatever page
        // the flow shows now.
        page = transcribe();
        QVERIFY(page->progressBar()->isVisible());

        QVERIFY(m_rig->waitFor(kParakeet, Kind::downloaded));
        const HubFile file = ModelLocations::filesOf(kParakeet).constFirst();
        // A single request for the file proves that coming back joined the running download and
        // did not start another.
        QCOMPARE(m_rig->hub.fileRequestCount(file.fileName), 1);
        QCOMPARE(page->modelSymbol()->symbol(), QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(page->modelSymbol()->tint(), PLColorToken::ok);
        QVERIFY(page->installedTag()->isVisible());
        QVERIFY(!page->progressBar()->isVisible());
        QCOMPARE(page->primaryButton()->title(), QStringLiteral("Continue"));
        QVERIFY(page->primaryButton()->trailingIcon().isEmpty());

        // Continuing goes on at once; the speaker model comes in the background.
        QVERIFY(m_rig->click("onboardingContinue"));
        QCOMPARE(m_rig->state().step(), Step::notes);
        // Read with no wait after the step has changed, so the fetch must have been started by the
        // press itself.
        QCOMPARE(m_rig->downloads.status(DownloadableModel::diarization).kind(), Kind::downloading);
        QVERIFY(m_rig->waitFor(DownloadableModel::diarization, Kind::downloaded));
        // Moving on from this step must not mark onboarding as done or touch the chosen engine.
        QVERIFY(!m_rig->home.settings.onboardingCompleted());
        QCOMPARE(m_rig->home.settings.transcriptionBackend(), TranscriptionBackend::whisper);
    }

    // Still being checked when shown: nothing starts until the button is pressed.
    void aModelStillBeingCheckedWaitsForThePress()
    {
        m_rig->serve(kParakeet);
        m_rig->makeFlow(answeredChecks(true, true));
        // Moves ahead by hand, without `showAt` and without running the event loop, so the file
        // check has not answered yet when the step is reached. Two calls lead to the transcription
        // step.
        m_rig->state().next();
        m_rig->state().next();
        m_rig->flow->show();
        OnbStep3Transcribe *page = transcribe();
        QCOMPARE(page->shownLook().primaryTitle, QStringLiteral("Download & continue"));
        QVERIFY(m_rig->waitFor(kParakeet, Kind::notDownloaded));
        // Learning that the model is missing while the step is already showing must not start a
        // download. The registration is checked too, because a status alone could lag behind.
        QVERIFY(!m_rig->downloads.isDownloadRegistered(kParakeet));
        QCOMPARE(page->primaryButton()->title(), QStringLiteral("Download & continue"));

        QVERIFY(m_rig->click("onboardingContinue"));
        QCOMPARE(m_rig->downloads.status(kParakeet).kind(), Kind::downloading);
        QVERIFY(m_rig->waitFor(kParakeet, Kind::downloaded));
        // The press started a download, not a move: even with the model in place the step stays
        // until Continue is pressed again.
        QCOMPARE(m_rig->state().step(), Step::transcribe);
    }

    void aFailedDownloadIsRetriedFromNothing()
    {
        // The failing answer has to be set up before the step is shown, since the download starts
        // by itself there.
        m_rig->serve(kParakeet, {.failStatus = 503});
        // Must be registered before the message is logged. Qt Test also fails the test if the
        // message never comes, so this checks the logging too.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for Parakeet")));
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->showAt(Step::transcribe));
        QVERIFY(m_rig->waitFor(kParakeet, Kind::error));
        OnbStep3Transcribe *page = transcribe();
        // The text is taken from the status, so the page is held to show that very reason and not
        // a wording of its own.
        const QString why = m_rig->downloads.status(kParakeet).errorDescription();
        QVERIFY(!why.isEmpty());
        QVERIFY(page->errorLabel()->isVisible());
        QCOMPARE(page->errorLabel()->text(), why);
        QCOMPARE(page->errorLabel()->colorToken(), PLColorToken::recText);
        QCOMPARE(page->primaryButton()->title(), QStringLiteral("Retry download"));
        QCOMPARE(page->primaryButton()->trailingIcon(), QStringLiteral("arrow.right"));

        QVERIFY(page->skipButton()->isVisible());

        // Serves the same model again, now successfully but slowly, so the retry can be seen at
        // its start.
        m_rig->reserve(kParakeet, {.throttleMs = 20});
        QVERIFY(m_rig->click("onboardingContinue"));
        // Compares the whole status, fraction included: the retry begins at 0.0 and keeps nothing
        // of the failed attempt. The error and the skip button must go in the same moment, since
        // neither applies to a running download.
        QCOMPARE(m_rig->downloads.status(kParakeet), ModelDownloadStatus::downloading(0.0));
        QVERIFY(!page->errorLabel()->isVisible());
        QVERIFY(!page->skipButton()->isVisible());
        QCOMPARE(page->progressBar()->label(), std::optional<QString>(QStringLiteral("0%")));
        QVERIFY(m_rig->waitFor(kParakeet, Kind::downloaded));
        QVERIFY(ModelLocations::isModelPresent(kParakeet));
    }

    // The model hub out of reach: beside the retry the step offers "Skip for
    // now", which goes on without the model; the ready page then says it
    // downloads on first use, and finishing still picks it.
    void anUnreachableHubCanBeSkipped()
    {
        // An address on this computer where no hub answers. It must be set before the step is
        // shown, or the automatic download would go to the rig's own hub.
        m_rig->downloads.setHubEndpoint(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for Parakeet")));
        m_rig->makeFlow(answeredChecks(true, true));
        QVERIFY(m_rig->showAt(Step::transcribe));
        QVERIFY(m_rig->waitFor(kParakeet, Kind::error));
        OnbStep3Transcribe *page = transcribe();
        QCOMPARE(page->primaryButton()->title(), QStringLiteral("Retry download"));
        QVERIFY(page->skipButton()->isVisible());
        QCOMPARE(page->skipButton()->title(), QStringLiteral("Skip for now"));

        QVERIFY(m_rig->click("onboardingSkip"));
        QCOMPARE(m_rig->state().step(), Step::notes);
        // Skipping clears the error, so the summary below describes a model that is merely missing
        // and not one that failed.
        QCOMPARE(m_rig->downloads.status(kParakeet), ModelDownloadStatus::notDownloaded());
        const QList<OnbReadySummary::Row> rows =
            OnbReadySummary::rows(m_rig->state(), m_rig->downloads.status(kParakeet));
        // Rows are found by position: the transcription model is the fourth one, and inserting a
        // row before it shifts this index.
        QCOMPARE(rows.at(3).value,
                 QStringLiteral("Parakeet V3 (TDT 0.6B) \u2014 not downloaded yet, downloads on first use"));
        // Finishing stores Parakeet although its files are absent, in keeping with the promise
        // that it downloads on first use.
        m_rig->state().finish();
        QCOMPARE(m_rig->home.settings.transcriptionBackend(), TranscriptionBackend::parakeet);
    }

    // No server: the chooser, with setting Ollama up chosen and Continue held
    // back; "Install Ollama" opens its download page, "Skip for now" moves on
    // and changes no choice.
    void withoutAServerTheChooserHoldsContinueBack()
    {
        // Has to be alive before "Install Ollama" is pressed, as it is asked afterwards which
        // addresses were opened.
        FakeOpener opener;
        m_rig->makeFlow(answeredChecks(true, true));
        // Reaches the notes step without showing the flow, so the state before any detection
        // answer can be examined.
        for (int i = 0; i < 3; ++i)
            m_rig->state().next();
        OnbStep4Notes *page = notes();
        QCOMPARE(page->statusStrip()->text(), QStringLiteral("Checking for Ollama\u2026"));
        QVERIFY(!page->statusStrip()->button());
        // The window is not shown yet, so `isVisible()` would be false for every widget.
        // `isVisibleTo` tells whether the chooser would appear along with the page.
        QVERIFY(page->engineChooser()->isVisibleTo(page));
        QVERIFY(!page->continueButton()->isEnabled());

        // Created before the flow is shown, so the first detection result cannot slip by.
        QSignalSpy finished(&m_rig->state(), &OnboardingState::ollamaDetectionFinished);
        m_rig->flow->show();
        QVERIFY(finished.wait(30000));
        QCOMPARE(page->statusStrip()->text(), QStringLiteral("Ollama not detected"));
        QCOMPARE(page->statusStrip()->button()->title(), QStringLiteral("Re-check"));
        QVERIFY(page->engineChooser()->isVisible());
        QVERIFY(!page->detectedBlock()->isVisible());
        QVERIFY(page->ollamaCard()->isSelected() && page->ollamaRadio()->isChecked());
        QCOMPARE(page->footerText()->text(), OnbStep4Notes::footerTextFor(false));
        QVERIFY(!page->continueButton()->isEnabled());
        // Besides looking disabled, the button must do nothing when clicked.
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        QCOMPARE(m_rig->state().step(), Step::notes);

        QVERIFY(m_rig->click("installOllama"));
        QVERIFY(opener.waitForOpened());
        QCOMPARE(opener.opened(), QStringList{QStringLiteral("https://ollama.com/download")});

        QVERIFY(m_rig->click("onboardingSkip"));
        QCOMPARE(m_rig->state().step(), Step::privacy);
        // Skipping leaves the defaults as they were, and the missing `settings.provider` key shows
        // that no engine was stored either.
        QCOMPARE(m_rig->state().notesFallback(), Fallback::installOllama);
        QCOMPARE(m_rig->state().selectedOllamaModel(), QStringLiteral("llama3.1:8b"));
        QVERIFY(!m_rig->home.defaults.contains(QStringLiteral("settings.provider")));
    }

    // A server found: its address and the tested models; choosing one that is
    // not installed shows how to fetch it, and Continue stays open. When the
    // server goes away, "Test connection" brings the chooser back.
    void aServerFoundOffersTheTestedModels()
    {
        TestHttpServer ollama;
        ollama.respond("GET", "/api/tags", 200, kTwoModelTags);
        // Must be set before the step opens, so that the first detection already asks this server.
        m_rig->home.settings.setOllamaBaseURL(ollama.baseAddress());
        m_rig->makeFlow(answeredChecks(true, true));
        QSignalSpy finished(&m_rig->state(), &OnboardingState::ollamaDetectionFinished);
        QVERIFY(m_rig->openAt(Step::notes));
        // Accepts a signal that has already been recorded, which `finished.wait()` would not:
        // detection may have finished while `openAt` was bringing the page up.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
        OnbStep4Notes *page = notes();
        QCOMPARE(page->statusStrip()->text(), QStringLiteral("Ollama detected"));
        QCOMPARE(page->statusStrip()->button()->title(), QStringLiteral("Test connection"));
        QVERIFY(page->detectedBlock()->isVisible());
        QVERIFY(!page->engineChooser()->isVisible());
        QCOMPARE(page->endpointLabel()->text(), ollama.baseAddress());
        QCOMPARE(page->footerText()->text(), OnbStep4Notes::footerTextFor(true));
        QVERIFY(page->continueButton()->isEnabled());

        // Reads the rows afresh at each call, so the same lambda serves before and after the
        // selection changes.
        const auto trailings = [&] {
            QList<Trailing> shown;
            for (const OnbTestedModelRow *row : page->modelRows())
                shown.append(row->trailing());
            return shown;
        };
        // A row that is neither installed nor chosen shows nothing; the pull command appears only
        // once such a row is chosen. So after the click on the second row, only its entry changes
        // from `nothing` to `pullCommand`, while the first keeps its installed mark.
        QCOMPARE(trailings(), (QList<Trailing>{Trailing::installedMark, Trailing::nothing, Trailing::nothing}));
        QVERIFY(page->modelRows().at(0)->isSelected());
        QTest::mouseClick(page->modelRows().at(1), Qt::LeftButton);
        QCOMPARE(m_rig->state().selectedOllamaModel(), QStringLiteral("qwen2.5:14b"));
        QCOMPARE(trailings(), (QList<Trailing>{Trailing::installedMark, Trailing::pullCommand, Trailing::nothing}));
        QCOMPARE(page->modelRows().at(1)->trailingText(), QStringLiteral("ollama pull qwen2.5:14b"));
        QVERIFY(!page->modelRows().at(0)->isSelected());
        // A model that is not installed yet does not block the step; the server being found is
        // enough.
        QVERIFY(page->continueButton()->isEnabled());

        // The server still listens but answers with an error, and that has to count as no Ollama
        // at all.
        ollama.replace("GET", "/api/tags", 500, "{}");
        QVERIFY(detect(page, page->statusStrip()->button()));
        QCOMPARE(page->statusStrip()->text(), QStringLiteral("Ollama not detected"));
        QVERIFY(page->engineChooser()->isVisible());
        QVERIFY(!page->detectedBlock()->isVisible());
        QCOMPARE(page->footerText()->text(), OnbStep4Notes::footerTextFor(false));
        QVERIFY(!page->continueButton()->isEnabled());
    }

    // The on-device model is downloaded from its card; asking for it chooses
    // it, and once it is in place the card is chosen and Continue opens.
    void theOnDeviceModelDownloadsFromItsCard()
    {
        // Slowed down so that the card can be seen in its progress state before the download ends.
        m_rig->serve(kNotesModel, {.throttleMs = 20});
        m_rig->makeFlow(withRealOnDeviceModel());
        QSignalSpy finished(&m_rig->state(), &OnboardingState::ollamaDetectionFinished);
        QVERIFY(m_rig->openAt(Step::notes));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
        OnbStep4Notes *page = notes();
        OnbOnDeviceModelCard *card = page->onDeviceCard();
        QCOMPARE(card->shownLook().accessory, CardAccessory::download);
        // A graphics effect is how the card is dimmed, so its absence means the card looks
        // available.
        QVERIFY(!card->graphicsEffect());

        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        QCOMPARE(m_rig->state().notesFallback(), Fallback::appleIntelligence);
        QCOMPARE(card->shownLook().accessory, CardAccessory::progress);
        QVERIFY(card->progressBar()->isVisible());
        // The choice is already made, but a card shows as selected only when its model is in place
        // too. Until then neither card is selected and Continue stays closed.
        QVERIFY(!card->isSelected() && !page->ollamaCard()->isSelected());
        QVERIFY(!page->continueButton()->isEnabled());

        QVERIFY(m_rig->waitFor(kNotesModel, Kind::downloaded));
        // The card becomes selected by itself, because the choice was recorded when the download
        // was asked for.
        QVERIFY(card->isSelected() && card->radio()->isChecked());
        QCOMPARE(card->shownLook().accessory, CardAccessory::none);
        QVERIFY(page->continueButton()->isEnabled());
        QCOMPARE(m_rig->state().notesEngineSummary(), QStringLiteral("Phi-3.5 Mini \u00b7 on-device"));

        // The two cards take turns.
        clickCorner(page->ollamaCard());
        QVERIFY(page->ollamaCard()->isSelected() && !card->isSelected());
        // The downloaded model does not help while the Ollama card is chosen: Continue follows the
        // chosen engine, and no server was found.
        QVERIFY(!page->continueButton()->isEnabled());
        clickCorner(card);
        QVERIFY(card->isSelected() && !page->ollamaCard()->isSelected());
        QVERIFY(page->continueButton()->isEnabled());
    }

    // Before its model is in place the card cannot be chosen, and says so:
    // a click on the card or on its radio, or Space on it, shows why and
    // takes the keyboard to "Download model"; a screen reader hears it on
    // the radio before pressing it.
    void theOnDeviceCardAnswersAClickBeforeItsModel()
    {
        m_rig->serve(kNotesModel, {.throttleMs = 20});
        m_rig->makeFlow(withRealOnDeviceModel());
        QVERIFY(m_rig->openAt(Step::notes));
        OnbStep4Notes *page = notes();
        OnbOnDeviceModelCard *card = page->onDeviceCard();
        QCOMPARE(card->shownLook().accessory, CardAccessory::download);
        const QString needed = QStringLiteral("The on-device model needs to be downloaded first.");
        // Qt keeps this interface for as long as the card lives. Its state is read at each call,
        // so the same pointer shows the card as checked at the end of the test.
        QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(card);
        QCOMPARE(readOut->role(), QAccessible::RadioButton);
        // The card must read as a radio button that is available but not checked. Reporting it as
        // disabled would match the ineligible computer instead.
        QVERIFY(readOut->state().checkable && !readOut->state().checked && !readOut->state().disabled);
        QCOMPARE(readOut->text(QAccessible::Description), needed);
        // The reason is in the accessible description from the start, while the visible notice
        // waits for a press.
        QVERIFY(card->notice().isEmpty());

        // The name beside each press goes into the failure message, since the checks are shared.
        // Both clicks go through the window, so they also prove that no other widget takes them;
        // Space needs the focus on the card first.
        const QList<std::pair<const char *, std::function<void()>>> presses = {
            {"the card", [card] { clickThroughWindow(card, QPoint(card->width() - 8, 8)); }},
            {"its radio", [card] { clickThroughWindow(card->radio(), card->radio()->rect().center()); }},
            {"Space", [card] {
                 card->setFocus(Qt::TabFocusReason);
                 QTest::keyClick(card, Qt::Key_Space);
             }},
        };
        for (const auto &[what, press] : presses) {
            // Takes the focus away from "Download model", where the previous press left it.
            // Otherwise the focus check would pass without the press having done anything.
            page->ollamaCard()->setFocus(Qt::TabFocusReason);
            press();
            QVERIFY2(card->notice() == needed, what);
            QVERIFY2(card->findChild<QWidget *>(QStringLiteral("onDeviceNotice"))->isVisible(), what);
            QVERIFY2(card->downloadButton()->hasFocus(), what);
            // An unsuccessful press must not record the on-device model as the choice.
            QCOMPARE(m_rig->state().notesFallback(), Fallback::installOllama);
            QVERIFY(!card->isSelected() && !card->radio()->isChecked());
            QVERIFY(!page->continueButton()->isEnabled());
        }
        // Return on the button it landed on starts the download: the notice
        // has said its piece.
        QTest::keyClick(card->downloadButton(), Qt::Key_Return);
        QCOMPARE(card->shownLook().accessory, CardAccessory::progress);
        QVERIFY(card->notice().isEmpty());
        QVERIFY(m_rig->waitFor(kNotesModel, Kind::downloaded));
        QVERIFY(readOut->state().checked);
        // With the model in place there is nothing left to explain, so the description is emptied
        // along with the notice.
        QVERIFY(readOut->text(QAccessible::Description).isEmpty());
    }

    void aFailedOnDeviceDownloadOffersARetry()
    {
        // With a 404 the files cannot be fetched, which brings the card to its retry state instead
        // of back to the plain download button.
        m_rig->serve(kNotesModel, {.failStatus = 404});
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for On-device")));
        m_rig->makeFlow(withRealOnDeviceModel());
        QVERIFY(m_rig->openAt(Step::notes));
        OnbOnDeviceModelCard *card = notes()->onDeviceCard();
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        QVERIFY(m_rig->waitFor(kNotesModel, Kind::error));
        QCOMPARE(card->shownLook().accessory, CardAccessory::retry);
        QVERIFY(card->retryButton()->isVisible());

        // The default options serve the files normally, so the retry can succeed.
        m_rig->reserve(kNotesModel, {});
        QTest::mouseClick(card->retryButton(), Qt::LeftButton);
        QVERIFY(m_rig->waitFor(kNotesModel, Kind::downloaded));
        // No click on the card itself is needed after the retry; it is selected as soon as the
        // model arrives.
        QVERIFY(card->isSelected());
        QVERIFY(notes()->continueButton()->isEnabled());
    }

    // A computer that cannot run the model: dimmed, says why, ignores clicks.
    void anIneligibleComputerDimsTheOnDeviceCard()
    {
        // Only the eligibility is turned off; the look at the files stays real.
        m_rig->makeFlow(withRealOnDeviceModel(false));
        QVERIFY(m_rig->openAt(Step::notes));
        OnbOnDeviceModelCard *card = notes()->onDeviceCard();
        QVERIFY(card->shownLook().dimmed);
        QVERIFY(card->graphicsEffect());
        QCOMPARE(card->shownLook().accessory, CardAccessory::none);
        QVERIFY(card->description().startsWith(QStringLiteral("Not available on this computer")));
        // Read out as unavailable, with the reason.
        QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(card);
        QVERIFY(readOut->state().disabled && !readOut->state().checked);
        QCOMPARE(readOut->text(QAccessible::Description), card->description());
        // Sent straight to the card, so a missing reaction comes from the card and not from a
        // widget covering it. Unlike a card whose model is merely missing, it shows no notice,
        // because there is no download to offer.
        clickCorner(card);
        QCOMPARE(m_rig->state().notesFallback(), Fallback::installOllama);
        QVERIFY(card->notice().isEmpty());
        QVERIFY(!notes()->continueButton()->isEnabled());
        // Even with neither engine usable the user is not stuck: skipping still leads on.
        QVERIFY(m_rig->click("onboardingSkip"));
        QCOMPARE(m_rig->state().step(), Step::privacy);
    }
};

// Supplies the program's entry point for this test class. As the class with `Q_OBJECT` is defined
// in a source file, its generated moc code has to be included below, after the class definition.
BREVICANTO_TEST_MAIN(TestOnbModelSteps)
#include "TestOnbModelSteps.moc"
