#include <QSignalSpy>
#include <QtTest>

#include "SettingsFixture.h"
#include "support/TestMain.h"

using Source = SettingsViewState::ModelSource;

Q_DECLARE_METATYPE(Source)
namespace {

const QString kStateKeyring = QStringLiteral("app.brevicanto.test.settings-state");

QByteArray pathOf(Source source)
{
    return source == Source::ollama ? QByteArray("/api/tags") : QByteArray("/v1/models");
}

QStringList modelIds(const QList<LLMModelInfo> &models)
{
    QStringList out;
    for (const LLMModelInfo &model : models)
        out.append(model.id + QLatin1Char('=') + model.displayName);
    return out;
}

// Points the credential of `source` at something to fetch with.
void giveCredential(SettingsFixture &home, Source source, const QString &ollamaAddress = {})
{
    switch (source) {
    case Source::openAI:
        home.settings.setOpenAIAPIKey(QStringLiteral("sk-test-openai"));
        break;
    case Source::anthropic:
        home.settings.setAnthropicAPIKey(QStringLiteral("sk-ant-test"));
        break;
    case Source::ollama:
        home.settings.setOllamaBaseURL(ollamaAddress.isNull() ? home.server.baseAddress() : ollamaAddress);
        break;
    }
}

} // namespace

class TestSettingsViewState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensOnTheIntelligencePage()
    {
        SettingsFixture home(kStateKeyring);
        const auto state = home.makeState();
        QCOMPARE(state->selectedTab(), SettingsTab::intelligence);
        QVERIFY(!state->loadingModels());
        QCOMPARE(state->modelsError(), std::nullopt);
    }

    void modelListCalls_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("models");
        QTest::newRow("openai, sorted by id")
            << Source::openAI << QByteArray(R"({"data":[{"id":"o3"},{"id":"gpt-4o"}]})") << QString()
            << QStringList{"gpt-4o=gpt-4o", "o3=o3"};
        QTest::newRow("anthropic, service order and names")
            << Source::anthropic
            << QByteArray(R"({"data":[{"id":"claude-b","display_name":"Claude B"},{"id":"claude-a"}]})") << QString()
            << QStringList{"claude-b=Claude B", "claude-a=claude-a"};
        QTest::newRow("ollama, address tidied")
            << Source::ollama << QByteArray(R"({"models":[{"name":"qwen3.5:9b"},{"name":"llama4:8b"}]})")
            << QStringLiteral("/v1/") << QStringList{"llama4:8b=llama4:8b", "qwen3.5:9b=qwen3.5:9b"};
    }

    void modelListCalls()
    {
        QFETCH(Source, source);
        QFETCH(QByteArray, reply);
        QFETCH(QString, address);
        QFETCH(QStringList, models);
        SettingsFixture home(kStateKeyring);
        home.server.respond("GET", pathOf(source), 200, reply);
        giveCredential(home, source, address.isEmpty() ? QString() : home.server.baseAddress() + address);
        const auto state = home.makeState();
        QSignalSpy changed(state.get(), &SettingsViewState::modelsChanged);

        state->startModelFetch(source);
        QVERIFY(state->loadingModels());
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        QCOMPARE(modelIds(state->models(source)), models);
        QCOMPARE(state->modelsError(), std::nullopt);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(home.hits(pathOf(source)), 1);
        const auto request = home.server.lastRequest();
        if (source == Source::openAI)
            QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test-openai"));
        if (source == Source::anthropic)
            QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-test"));
        // With none chosen yet, the arriving list chooses one for the user
        // (its engine's only); another engine's choice is left alone.
        const QString chosen = source == Source::openAI      ? home.settings.openAIModel()
                               : source == Source::anthropic ? home.settings.anthropicModel()
                                                             : home.settings.ollamaModel();
        QCOMPARE(models.filter(chosen + QLatin1Char('=')).size(), 1);
        QCOMPARE(state->chosenForYou(source), chosen);
        QCOMPARE(home.settings.openAIModel().isEmpty() + home.settings.anthropicModel().isEmpty()
                     + home.settings.ollamaModel().isEmpty(),
                 2);
    }

    void fetchErrors_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // exact, or a prefix when it ends in "*"
        QTest::newRow("refused key") << Source::openAI << 401 << QByteArray(R"({"error":"invalid key"})")
                                     << QStringLiteral("OpenAI did not accept the API key. Check the key in Settings. (invalid key)");
        QTest::newRow("undecodable") << Source::anthropic << 200 << QByteArray("not json")
                                     << QStringLiteral("Anthropic sent a reply that could not be read. *");
        QTest::newRow("not utf-8") << Source::openAI << 500 << QByteArray("\xff\xfe\xfd")
                                   << QStringLiteral("OpenAI had a server error (HTTP 500). Try again later. (<no body>)");
        QTest::newRow("key echoed back is hidden")
            << Source::openAI << 401
            << QByteArray(R"({"error":"Incorrect API key provided: sk-proj-abcdefghijklmnopqrstuvwxyz0123456789"})")
            << QStringLiteral("OpenAI did not accept the API key. Check the key in Settings. (Incorrect API key provided: *");
    }

    void fetchErrors()
    {
        QFETCH(Source, source);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        SettingsFixture home(kStateKeyring);
        home.server.respond("GET", pathOf(source), 200, R"({"data":[{"id":"gpt-4o"}]})");
        giveCredential(home, source);
        const auto state = home.makeState();
        state->startModelFetch(source);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        QCOMPARE(state->models(source).size(), 1);

        home.server.replace("GET", pathOf(source), status, body);
        state->startModelFetch(source);
        QCOMPARE(state->modelsError(), std::nullopt); // cleared at the start
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        const QString error = state->modelsError().value_or(QStringLiteral("(none)"));
        if (expected.endsWith(QLatin1Char('*')))
            QVERIFY2(error.startsWith(expected.chopped(1)), qPrintable(error));
        else
            QCOMPARE(error, expected);
        QVERIFY(!error.contains(QStringLiteral("abcdefghijklmnopqrstuvwxyz")));
        // The earlier list stays.
        QCOMPARE(state->models(source).size(), 1);
    }

    void transportFailureShowsTheSystemsReason()
    {
        SettingsFixture home(kStateKeyring);
        home.settings.setOpenAIAPIKey(QStringLiteral("sk-test-openai"));
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::unusedPort()));
        SettingsViewState state(home.settings, home.downloads, {nowhere, nowhere, HttpClient::shared()},
                                home.scheduler);
        state.startModelFetch(Source::openAI);
        QVERIFY(SettingsFixture::waitUntilIdle(state));
        QVERIFY(state.modelsError().has_value());
        QVERIFY(!state.modelsError()->isEmpty());
        QVERIFY(!state.modelsError()->startsWith(QStringLiteral("HTTP ")));
    }

    void longErrorBodiesAreShortened()
    {
        SettingsFixture home(kStateKeyring);
        home.server.respond("GET", "/v1/models", 502, QByteArray(6000, 'x'));
        giveCredential(home, Source::openAI);
        const auto state = home.makeState();
        state->startModelFetch(Source::openAI);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        const QString error = state->modelsError().value_or(QString());
        QVERIFY2(error.startsWith(QStringLiteral("OpenAI had a server error (HTTP 502). Try again later. (xxx")),
                 qPrintable(error));
        QVERIFY(error.size() <= SettingsViewState::kShownErrorLength);
        QVERIFY(error.endsWith(QStringLiteral("x\u2026)")));

        // A long error page without a title: the sentence alone, no markup.
        home.server.replace("GET", "/v1/models", 502, "<html><body>" + QByteArray(6000, 'x') + "</body></html>");
        state->startModelFetch(Source::openAI);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        QCOMPARE(state->modelsError().value_or(QString()), QStringLiteral("OpenAI had a server error (HTTP 502). Try again later."));
    }

    void ollamaFailures_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("suffix"); // typed after the server's address
        QTest::newRow("error status") << 500 << QByteArray("{}") << QString();
        QTest::newRow("undecodable") << 200 << QByteArray("<html>") << QStringLiteral("/v1/");
        QTest::newRow("no server") << 0 << QByteArray() << QString();
    }

    void ollamaFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, suffix);
        SettingsFixture home(kStateKeyring);
        home.server.respond("GET", "/api/tags", 200, R"({"models":[{"name":"llama4:8b"}]})");
        giveCredential(home, Source::ollama);
        const auto state = home.makeState();
        state->startModelFetch(Source::ollama);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));

        const QString address = status == 0
            ? QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort())
            : home.server.baseAddress() + suffix;
        home.server.replace("GET", "/api/tags", status, body);
        home.settings.setOllamaBaseURL(address);
        state->startModelFetch(Source::ollama);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        // The address exactly as typed; the failure's own text is not shown.
        QCOMPARE(state->modelsError(), SettingsViewState::ollamaUnreachableMessage(address));
        QVERIFY(state->modelsError()->startsWith(QStringLiteral("Couldn't reach Ollama at ") + address
                                                 + QStringLiteral(". Is the server running? (Install from ")));
        QCOMPARE(modelIds(state->models(Source::ollama)), QStringList{"llama4:8b=llama4:8b"});
    }

    void ollamaWithoutModelsSaysSoAndEmptiesTheList()
    {
        SettingsFixture home(kStateKeyring);
        home.server.respond("GET", "/api/tags", 200, R"({"models":[{"name":"llama4:8b"}]})");
        home.server.respond("GET", "/api/tags", 200, R"({"models":[]})");
        giveCredential(home, Source::ollama);
        const auto state = home.makeState();
        state->startModelFetch(Source::ollama);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        QCOMPARE(state->models(Source::ollama).size(), 1);
        state->startModelFetch(Source::ollama);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        QVERIFY(state->models(Source::ollama).isEmpty());
        QCOMPARE(state->modelsError(), SettingsViewState::ollamaNoModelsMessage());
    }

    void addressesThatAreNoUrlFailQuietly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("space inside") << QStringLiteral("http://local host:11434");
        QTest::newRow("not a scheme") << QStringLiteral("::::");
    }

    void addressesThatAreNoUrlFailQuietly()
    {
        QFETCH(QString, address);
        SettingsFixture home(kStateKeyring);
        home.settings.setOllamaBaseURL(address);
        const auto state = home.makeState();
        state->startModelFetch(Source::ollama);
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        QCOMPARE(state->modelsError(), SettingsViewState::ollamaUnreachableMessage(address));
        if (address.isEmpty())
            QVERIFY(state->modelsError()->startsWith(QStringLiteral("Couldn't reach Ollama at . Is the server running?")));
    }

    void onAppearFetchesOnlyTheChosenEngine_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QByteArray>("fetched"); // the path asked for, or empty for none
        QTest::newRow("on-device") << LLMProvider::appleFoundation << true << QByteArray();
        QTest::newRow("openai without key") << LLMProvider::openAI << false << QByteArray();
        QTest::newRow("openai with key") << LLMProvider::openAI << true << QByteArray("/v1/models");
        QTest::newRow("anthropic without key") << LLMProvider::anthropic << false << QByteArray();
        QTest::newRow("anthropic with key") << LLMProvider::anthropic << true << QByteArray("/v1/models");
        QTest::newRow("ollama") << LLMProvider::ollama << false << QByteArray("/api/tags");
    }

    void onAppearFetchesOnlyTheChosenEngine()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(bool, withKey);
        QFETCH(QByteArray, fetched);
        SettingsFixture home(kStateKeyring);
        home.server.respond("GET", "/v1/models", 200, R"({"data":[{"id":"m1"}]})");
        home.server.respond("GET", "/api/tags", 200, R"({"models":[{"name":"m1"}]})");
        home.settings.setProvider(provider);
        home.settings.setOllamaBaseURL(home.server.baseAddress());
        if (withKey) {
            giveCredential(home, Source::openAI);
            giveCredential(home, Source::anthropic);
        }
        const auto state = home.makeState();
        // A fetch the HTTP thread finished before the GUI thread came back to
        // it ends within refreshOnAppear(): that the list was loading is told
        // by the change to it, not by the flag read afterwards.
        QSignalSpy loading(state.get(), &SettingsViewState::loadingModelsChanged);
        state->refreshOnAppear();
        QCOMPARE(!loading.isEmpty(), !fetched.isEmpty());
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        QCOMPARE(home.server.requests().size(), fetched.isEmpty() ? 0 : 1);
        if (fetched.isEmpty())
            return;
        QCOMPARE(home.server.lastRequest().path, fetched);

        // A list that holds models is not fetched again.
        state->refreshOnAppear();
        QVERIFY(!state->loadingModels());
        QCOMPARE(home.server.requests().size(), 1);
    }

    void onAppearRefreshesTheModelStatuses()
    {
        SettingsFixture home(kStateKeyring);
        const auto state = home.makeState();
        QCOMPARE(home.downloads.status(DownloadableModel::whisper).kind(), ModelDownloadStatus::Kind::checking);
        state->refreshOnAppear();
        QVERIFY(QTest::qWaitFor(
            [&] { return home.downloads.status(DownloadableModel::whisper).kind() == ModelDownloadStatus::Kind::notDownloaded; },
            20'000));
    }

    void ollamaCardFetchesWhileItsListIsEmpty()
    {
        SettingsFixture home(kStateKeyring);
        home.server.respond("GET", "/api/tags", TestHttpServer::Response{200, R"({"models":[{"name":"m1"}]})",
                                                                         "application/json", {}, 300});
        home.settings.setOllamaBaseURL(home.server.baseAddress());
        const auto state = home.makeState();
        state->selectOllamaEngine();
        QCOMPARE(home.settings.provider(), LLMProvider::ollama);
        state->selectOllamaEngine(); // the list is still empty: a second fetch
        QVERIFY(QTest::qWaitFor([&] { return state->models(Source::ollama).size() == 1; }, 20'000));
        QVERIFY(QTest::qWaitFor([&] { return home.hits("/api/tags") == 2; }, 20'000));
        QVERIFY(SettingsFixture::waitUntilIdle(*state));
        state->selectOllamaEngine();
        QVERIFY(!state->loadingModels());
        QCOMPARE(home.hits("/api/tags"), 2);

        // The other cards fetch nothing.
        home.settings.setOpenAIAPIKey(QStringLiteral("sk-test-openai"));
        state->selectProvider(LLMProvider::openAI);
        state->selectProvider(LLMProvider::anthropic);
        QVERIFY(!state->loadingModels());
        QCOMPARE(home.server.requests().size(), 2);
    }

    void savedPillStaysUntilTheLastChangeIsOld()
    {
        SettingsFixture home(kStateKeyring);
        const auto state = home.makeState();
        QSignalSpy shown(state.get(), &SettingsViewState::savedPillVisibleChanged);

        state->selectTranscriptionBackend(TranscriptionBackend::parakeet);
        QVERIFY(state->savedPillVisible());
        home.scheduler.advance(1000);
        home.settings.setDiarizationEnabled(false);
        home.scheduler.advance(1000); // 2.0 s: 1.4 s after the first change, 1.0 s after the second
        QVERIFY(state->savedPillVisible());
        home.scheduler.advance(399);
        QVERIFY(state->savedPillVisible());
        home.scheduler.advance(1);
        QVERIFY(!state->savedPillVisible());
        QCOMPARE(shown.count(), 2); // shown once, hidden once: no flicker between the changes
    }

    void unchangedAndUncountedSettingsShowNoCapsule()
    {
        SettingsFixture home(kStateKeyring);
        const auto state = home.makeState();
        state->selectTranscriptionBackend(home.settings.transcriptionBackend());
        state->selectProvider(home.settings.provider());
        home.settings.setDiarizationEnabled(home.settings.diarizationEnabled());
        home.settings.setCalendarIntegrationEnabled(false);
        home.settings.setCalendarLeadMinutes(5);
        QVERIFY(!state->savedPillVisible());
        QCOMPARE(home.scheduler.pendingCount(), 0);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestSettingsViewState)
#include "TestSettingsViewState.moc"
