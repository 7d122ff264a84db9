/*
 * Checks the onboarding state without a window: the order of steps, the search for an Ollama
 * server, the sound and calendar statuses, and what finishing writes to the settings. Each test
 * makes its own home and then a state working on that home's settings, so the home is destroyed
 * last. Ollama is played by a local HTTP server, and detect() sets its address, starts the search
 * and waits for the end signal. Only the audio test runs the system checks; the others pass
 * prepared answers.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "integrations/CalendarService.h"
#include "integrations/CalendarSettings.h"
#include "model/AppSettings.h"
#include "onboarding/OnboardingState.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "OnboardingTestHome.h"

using Step = OnboardingState::Step;
using Status = OnboardingState::PermissionStatus;
using Fallback = OnboardingState::NotesFallback;
using Ollama = OnboardingState::OllamaState;

namespace {

// One name carries a size tag and the other ":latest", so lookups can be tried with and without
// the tag.
const QByteArray kStateTags = R"({"models":[{"name":"llama3.1:8b"},{"name":"mistral-nemo:latest"}]})";

// Runs a detection against `address` and waits for its answer.
bool detect(OnboardingState &state, const QString &address)
{
    // The state takes the address from its settings, so it must be written before the search
    // starts.
    state.settings().setOllamaBaseURL(address);
    // wait() counts only signals that arrive while it runs, so this relies on the answer coming
    // through the event loop. True means that the search ended, not that a server was found.
    QSignalSpy finished(&state, &OnboardingState::ollamaDetectionFinished);
    state.detectOllama();
    return finished.wait(20000);
}

} // namespace

class TestOnboardingState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsFollowTheAssistantsPresence_data()
    {
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<QList<Step>>("steps");
        // The two lists differ only in the assistant step, which sits between notes and privacy.
        QTest::newRow("without Claude Desktop")
            << false << QList<Step>{Step::welcome, Step::permissions, Step::transcribe, Step::notes, Step::privacy, Step::ready};
        QTest::newRow("with Claude Desktop")
            << true << QList<Step>{Step::welcome,   Step::permissions, Step::transcribe, Step::notes,
                                   Step::assistant, Step::privacy,     Step::ready};
    }
    void stepsFollowTheAssistantsPresence()
    {
        QFETCH(bool, assistant);
        QFETCH(QList<Step>, steps);
        OnboardingTestHome home;
        home.setAssistantInstalled(assistant);
        // The list is worked out from the assistant's presence in the test home, without a state
        // object, so the home has to be set up first.
        QCOMPARE(OnboardingState::visibleSteps(), steps);
        const QString count = QString::number(steps.size());
        QCOMPARE(OnboardingState::stepCaption(Step::welcome), QStringLiteral("Step 1 of ") + count);
        // Privacy is always next to last here: 5 of 6 without the assistant, 6 of 7 with it.
        QCOMPARE(OnboardingState::stepCaption(Step::privacy, QStringLiteral("Privacy")),
                 QStringLiteral("Step %1 of %2 \u00b7 Privacy").arg(steps.size() - 1).arg(count));

        // Walking forward visits every visible step once and stops at the end; back stops at the start.
        OnboardingState state(home.settings, nullptr, answeredChecks(true, true));
        // Ten calls are more than either list needs. A call that leaves the step unchanged adds
        // nothing, so the extra ones at Ready do not lengthen the list, while a skipped or
        // repeated step would spoil the comparison.
        QList<Step> visited{state.step()};
        for (int i = 0; i < 10; ++i) {
            state.next();
            if (state.step() != visited.last())
                visited.append(state.step());
        }
        QCOMPARE(visited, steps);
        for (int i = 0; i < 10; ++i)
            state.back();
        QCOMPARE(state.step(), Step::welcome);
    }

    void aStepThatWentAwayStaysPut()
    {
        OnboardingTestHome home;
        home.setAssistantInstalled(true);
        OnboardingState state(home.settings, nullptr, answeredChecks(true, true));
        // Ends only because the assistant is installed at this point; without it the step would
        // never come up.
        while (state.step() != Step::assistant)
            state.next();
        // Claude Desktop removed while its step is shown: neither direction moves,
        // and the step numbers 1.
        home.setAssistantInstalled(false);
        state.next();
        state.back();
        QCOMPARE(state.step(), Step::assistant);
        // With the assistant installed this step would be the fifth of seven. Once it is gone from
        // the list it has no position, and 1 is the answer given instead.
        QCOMPARE(OnboardingState::stepNumber(Step::assistant), 1);
    }

    void startsFromTheSettings_data()
    {
        QTest::addColumn<TranscriptionBackend>("backend");
        QTest::addColumn<QString>("savedModel");
        QTest::addColumn<DownloadableModel>("choice");
        QTest::addColumn<QString>("selected");
        // An empty saved model is replaced by a default name, while a saved one, as in the next
        // row, is kept although no server has confirmed it.
        QTest::newRow("whisper, no model") << TranscriptionBackend::whisper << QString() << DownloadableModel::whisper
                                           << QStringLiteral("llama3.1:8b");
        QTest::newRow("parakeet, a model") << TranscriptionBackend::parakeet << QStringLiteral("qwen2.5:7b")
                                           << DownloadableModel::parakeet << QStringLiteral("qwen2.5:7b");
    }
    void startsFromTheSettings()
    {
        QFETCH(TranscriptionBackend, backend);
        QFETCH(QString, savedModel);
        OnboardingTestHome home;
        home.settings.setTranscriptionBackend(backend);
        home.settings.setOllamaModel(savedModel);
        OnboardingState state(home.settings, nullptr, answeredChecks(true, true));
        QTEST(state.transcriptionChoice(), "choice");
        QTEST(state.selectedOllamaModel(), "selected");
        QCOMPARE(state.step(), Step::welcome);
        // Nothing counts as answered straight after construction. The Ollama value is the initial
        // one, which is not the same as a search that found nothing, and the statuses are open
        // even though prepared answers are at hand.
        QCOMPARE(state.ollama(), Ollama{});
        QCOMPARE(state.micStatus(), Status::notDetermined);
        QCOMPARE(state.calendarStatus(), Status::notDetermined);
    }

    void detectsTheOllamaServer()
    {
        OnboardingTestHome home;
        OnboardingState state(home.settings, nullptr, answeredChecks(true, true));
        TestHttpServer server;
        server.respond("GET", "/api/tags", 200, kStateTags);

        QVERIFY(detect(state, server.baseAddress()));
        // The names keep their tags and the order in which the server listed them.
        QCOMPARE(state.ollama(), Ollama::detected({QStringLiteral("llama3.1:8b"), QStringLiteral("mistral-nemo:latest")}));
        // A name without a tag matches an installed model up to the colon, so "llama3.1" finds
        // "llama3.1:8b" and "mistral-nemo" finds "mistral-nemo:latest". A full name matches
        // itself.
        QVERIFY(state.isInstalled(QStringLiteral("llama3.1")));
        QVERIFY(state.isInstalled(QStringLiteral("llama3.1:8b")));
        QVERIFY(state.isInstalled(QStringLiteral("mistral-nemo")));
        QVERIFY(!state.isInstalled(QStringLiteral("llama3")));   // a prefix without the colon
        QVERIFY(!state.isInstalled(QStringLiteral("Llama3.1")));  // case counts
        QVERIFY(!state.isInstalled(QStringLiteral("mistral")));

        // A server with no models counts as none, like one that is not there.
        server.replace("GET", "/api/tags", 200, R"({"models":[]})");
        QVERIFY(detect(state, server.baseAddress()));
        QCOMPARE(state.ollama(), Ollama::missing());
        // The new result replaces the old list, so a model found a moment ago no longer counts as
        // installed.
        QVERIFY(!state.isInstalled(QStringLiteral("llama3.1")));

        // Back to a detected server first, so that the missing result below must come from the new
        // search and is not left over from the last one.
        server.replace("GET", "/api/tags", 200, kStateTags);
        QVERIFY(detect(state, server.baseAddress()));
        QCOMPARE(state.ollama().kind, Ollama::Kind::detected);
        QVERIFY(detect(state, QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort())));
        QCOMPARE(state.ollama(), Ollama::missing());
        // Text that is no address must still end the search with the finished signal, or detect()
        // would run into its time limit.
        QVERIFY(detect(state, QStringLiteral("not an address")));
        QCOMPARE(state.ollama(), Ollama::missing());
    }

    void aSlowServerCountsAsMissing()
    {
        OnboardingTestHome home;
        OnboardingState state(home.settings, nullptr, answeredChecks(true, true));
        TestHttpServer server;
        // The body is the same list that counts as detected in the test above, so only the delay
        // can make it missing. detect() must still return true, as giving up on a server also ends
        // the search.
        server.respond("GET", "/api/tags", TestHttpServer::Response{200, kStateTags, "application/json", {}, 5000});
        QVERIFY(detect(state, server.baseAddress()));
        QCOMPARE(state.ollama(), Ollama::missing());
    }

    // What finishing writes, the summary and whether the notes step may be left.
    void notesChoices_data()
    {
        QTest::addColumn<bool>("detected");
        QTest::addColumn<Fallback>("fallback");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("ollamaModel");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("canContinue");
        // The model stored before each run. A row that expects it afterwards says that finishing
        // left the stored name alone.
        const QString saved = QStringLiteral("saved:1b");
        QTest::newRow("ollama") << true << Fallback::installOllama << false << QStringLiteral("llama3.1:8b")
                                << LLMProvider::ollama << QStringLiteral("llama3.1:8b")
                                << QStringLiteral("Ollama \u00b7 llama3.1:8b") << true;
        // A detected server decides the provider even when the on-device model is chosen and
        // ready. The blanks around the name are kept, hence the two spaces after the dot in the
        // summary.
        QTest::newRow("ollama wins over the on-device model")
            << true << Fallback::appleIntelligence << true << QStringLiteral(" spaced ") << LLMProvider::ollama
            << QStringLiteral(" spaced ") << QStringLiteral("Ollama \u00b7  spaced ") << true;
        // An emptied selection still chooses Ollama and allows Continue, but the empty name does
        // not overwrite the stored one.
        QTest::newRow("ollama, model emptied") << true << Fallback::installOllama << false << QString()
                                               << LLMProvider::ollama << saved
                                               << QStringLiteral("Ollama \u00b7 model not set") << true;
        QTest::newRow("on-device model ready") << false << Fallback::appleIntelligence << true << QString()
                                               << LLMProvider::appleFoundation << saved
                                               << QStringLiteral("Phi-3.5 Mini \u00b7 on-device") << true;
        // With neither engine usable the provider stays as it was, anthropic here, and Continue
        // stays shut.
        QTest::newRow("on-device model not ready") << false << Fallback::appleIntelligence << false << QString()
                                                   << LLMProvider::anthropic << saved
                                                   << QStringLiteral("Skipped \u2014 set up later") << false;
        // The on-device model is ready but not chosen, so being ready is not enough: the fallback
        // has to select it as well.
        QTest::newRow("install ollama later") << false << Fallback::installOllama << true << QString()
                                              << LLMProvider::anthropic << saved
                                              << QStringLiteral("Skipped \u2014 set up later") << false;
    }
    void notesChoices()
    {
        QFETCH(bool, detected);
        QFETCH(Fallback, fallback);
        QFETCH(bool, onDevice);
        QFETCH(QString, selected);
        OnboardingTestHome home;
        // Starting values picked to show what finishing does: no row chooses anthropic, so finding
        // it later means the provider was not written, and whisper must give way to parakeet.
        home.settings.setProvider(LLMProvider::anthropic);
        home.settings.setOllamaModel(QStringLiteral("saved:1b"));
        home.settings.setTranscriptionBackend(TranscriptionBackend::whisper);
        OnboardingState state(home.settings, nullptr, answeredChecks(true, true, onDevice));
        TestHttpServer server;
        // The server answers in every row; the rows without Ollama get an empty model list, which
        // counts as missing.
        server.respond("GET", "/api/tags", 200, detected ? kStateTags : QByteArray(R"({"models":[]})"));
        QVERIFY(detect(state, server.baseAddress()));
        // Set after the search, so the row's values are the ones judged whatever the search did to
        // the selection.
        state.setNotesFallback(fallback);
        state.setSelectedOllamaModel(selected);
        state.setTranscriptionChoice(DownloadableModel::parakeet);

        QTEST(state.notesEngineSummary(), "summary");
        QTEST(state.canContinueFromNotes(), "canContinue");
        const Step before = state.step();
        // Called even where Continue is shut, since onboarding can be completed with the notes
        // engine skipped. It writes the settings but does not move the step.
        state.finish();
        QTEST(home.settings.provider(), "provider");
        QTEST(home.settings.ollamaModel(), "ollamaModel");
        QCOMPARE(home.settings.transcriptionBackend(), TranscriptionBackend::parakeet);
        QVERIFY(home.settings.onboardingCompleted());
        QCOMPARE(state.step(), before);

        // What was written is what the next start reads.
        AppSettings reread(home.defaults, KeychainStore(), QProcessEnvironment());
        QTEST(reread.provider(), "provider");
        QTEST(reread.ollamaModel(), "ollamaModel");
        QCOMPARE(reread.transcriptionBackend(), TranscriptionBackend::parakeet);
        QVERIFY(reread.onboardingCompleted());
    }

    void finishingLeavesTheRestAlone()
    {
        OnboardingTestHome home;
        home.settings.setTranscriptionBackend(TranscriptionBackend::parakeet);
        home.settings.setOllamaBaseURL(QStringLiteral("http://127.0.0.1:9"));
        home.settings.setDiarizationEnabled(false);
        OnboardingState state(home.settings, nullptr, answeredChecks(true, true));
        // Diarization can be downloaded but is no transcription backend, so finishing has nothing
        // to write for it and parakeet must remain.
        state.setTranscriptionChoice(DownloadableModel::diarization);
        state.finish();
        QCOMPARE(home.settings.transcriptionBackend(), TranscriptionBackend::parakeet);
        QCOMPARE(home.settings.provider(), LLMProvider::appleFoundation);
        QCOMPARE(home.settings.ollamaBaseURL(), QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(!home.settings.diarizationEnabled());
        QVERIFY(!home.settings.analyticsOptIn());
        QVERIFY(home.settings.onboardingCompleted());
    }

    // The real checks: the test sound server has a microphone and an output;
    // without a server both are denied.
    void audioChecksAskTheSoundServer_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<Status>("expected");
        QTest::newRow("test sound server") << true << Status::granted;
        QTest::newRow("no sound server") << false << Status::denied;
    }
    void audioChecksAskTheSoundServer()
    {
        QFETCH(bool, server);
        OnboardingTestHome home;
        const QByteArray saved = qgetenv("PULSE_SERVER");
        if (!server)
            qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(home.filePath(QStringLiteral("no-server"))));
        // Runs on every way out, including a failed check that returns early. It is declared
        // before the state, so the variable is put back only after the state is gone.
        const auto restore = qScopeGuard([&] {
            if (saved.isEmpty())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", saved);
        });
        // No checks are passed, so the system ones run; there is no calendar service either.
        OnboardingState state(home.settings, nullptr);
        QSignalSpy mic(&state, &OnboardingState::micStatusChanged);
        QSignalSpy output(&state, &OnboardingState::systemAudioStatusChanged);
        state.refreshPermissions();
        // wait() misses a signal that came before it started, so the second half accepts one
        // already recorded. The output's answer may arrive during the microphone's wait, which is
        // why the next line looks at the count before waiting.
        QVERIFY(mic.wait(30000) || !mic.isEmpty());
        QVERIFY(output.size() > 0 || output.wait(30000));
        QTEST(state.micStatus(), "expected");
        QTEST(state.systemAudioStatus(), "expected");
    }

    void calendarCountsOnceACalendarIsRead()
    {
        OnboardingTestHome home;
        // Declared before both states, which are given its address, so it is destroyed after them.
        CalendarService calendar{CalendarSettings(home.defaults)};
        OnboardingState state(home.settings, &calendar, answeredChecks(true, true));
        QCOMPARE(state.calendarStatus(), Status::notDetermined);

        // Asked, and nothing added: denied.
        calendar.requestAccessIfNeeded();
        state.refreshCalendarStatus();
        QCOMPARE(state.calendarStatus(), Status::denied);

        // A calendar file added (in the settings window, say) shows at once.
        const QString ics = home.filePath(QStringLiteral("work.ics"));
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("BREVICANTO_TEST_DATA")) + QStringLiteral("/calendar/one-off.ics"),
                            ics));
        QVERIFY(calendar.addSource(ics));
        // No refresh is called this time: the state has to follow the service by itself once the
        // file has been read.
        QTRY_COMPARE_WITH_TIMEOUT(state.calendarStatus(), Status::granted, 20000);

        // A state made later starts from what the calendar reports.
        OnboardingState later(home.settings, &calendar, answeredChecks(true, true));
        // Compared at once, without a refresh or a wait.
        QCOMPARE(later.calendarStatus(), Status::granted);
    }
};

// Supplies the program's entry point for this class; the moc output is included after it because
// the Q_OBJECT class is defined in a source file.
BREVICANTO_TEST_MAIN(TestOnboardingState)
#include "TestOnboardingState.moc"
