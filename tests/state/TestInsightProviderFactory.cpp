/*
 * Checks which notes engine makeInsightProvider builds from the stored settings, or which message
 * it fails with when something is missing. Each test fills a private defaults file through
 * AppSettings, calls the factory and looks at the result: ok() has to be tested first, then either
 * value() or error() is read. The on-device case also needs a model file and its marker on disk,
 * and the Ollama case goes one step further and sends a request through the built engine to a
 * local HTTP server.
 */
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "model/AppSettings.h"
#include "notes_engines/AnthropicProvider.h"
#include "notes_engines/AppleFoundationProvider.h"
#include "notes_engines/OllamaProvider.h"
#include "notes_engines/OpenAIProvider.h"
#include "platform/DefaultsStore.h"
#include "speech/DownloadMarker.h"
#include "speech/ModelLocations.h"
#include "speech/OnDeviceLanguageModel.h"
#include "state/InsightProviderFactory.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

class TestInsightProviderFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildsFromTheSettings_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("openAIKey");
        QTest::addColumn<QString>("model");
        // One column serves both outcomes: the test takes text ending in "Provider" for a class
        // name and anything else for the message of a failure, so no message in this table may end
        // that way.
        QTest::addColumn<QString>("expected"); // engine class, or the failure's text
        QTest::newRow("ollama") << LLMProvider::ollama << QString() << u"llama3"_s << u"OllamaProvider"_s;
        QTest::newRow("ollama without model") << LLMProvider::ollama << QString() << QString()
                                              << u"Ollama model not selected. Open Settings to pick one."_s;
        QTest::newRow("openAI") << LLMProvider::openAI << u"sk-test"_s << u"gpt-4o"_s << u"OpenAIProvider"_s;
        // With both key and model missing, the key is reported first; the next row supplies the
        // key and so gets to the model message.
        QTest::newRow("openAI without key or model") << LLMProvider::openAI << QString() << QString()
                                                     << u"OpenAI API key not set. Open Settings to add one."_s;
        QTest::newRow("openAI without model") << LLMProvider::openAI << u"sk-test"_s << QString()
                                              << u"OpenAI model not selected. Open Settings to pick one."_s;
        // An OpenAI key is present here, which shows that one service's key does not satisfy
        // another.
        QTest::newRow("anthropic without key") << LLMProvider::anthropic << u"sk-test"_s << u"claude"_s
                                               << u"Anthropic API key not set. Open Settings to add one."_s;
    }

    void buildsFromTheSettings()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(QString, openAIKey);
        QFETCH(QString, model);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        DefaultsStore defaults(dir.filePath(u"defaults.json"_s));
        QProcessEnvironment env;
        // The key is added only when the row has one, so the settings see a variable that is
        // absent rather than one that is empty.
        if (!openAIKey.isEmpty())
            env.insert(u"OPENAI_API_KEY"_s, openAIKey);
        AppSettings settings(defaults, KeychainStore(), env);
        settings.setProvider(provider);
        // All three model settings get the same value, so the chosen provider alone decides which
        // of them matters.
        settings.setOllamaModel(model);
        settings.setOpenAIModel(model);
        settings.setAnthropicModel(model);

        const InsightProviderBuild built = makeInsightProvider(settings);
        if (!expected.endsWith(u"Provider"_s)) {
            QVERIFY(!built.ok());
            QCOMPARE(built.error().localizedDescription(), expected);
            return;
        }
        QVERIFY(built.ok());
        QCOMPARE(built.value().provider, provider);
        const InsightProvider *engine = built.value().engine.get();
        // The engine is known only through its base class, so its type is found by trying each
        // cast in turn; an unlisted class becomes "?" and fails the comparison. The raw pointer is
        // borrowed from built and must not outlive it.
        const QString kind = dynamic_cast<const OllamaProvider *>(engine)   ? u"OllamaProvider"_s
            : dynamic_cast<const OpenAIProvider *>(engine)                  ? u"OpenAIProvider"_s
            : dynamic_cast<const AnthropicProvider *>(engine)               ? u"AnthropicProvider"_s
            : dynamic_cast<const AppleFoundationProvider *>(engine)         ? u"AppleFoundationProvider"_s
                                                                            : u"?"_s;
        QCOMPARE(kind, expected);
    }

    // The on-device engine is built only once its model was fetched: before
    // that (onboarding's notes step skipped, the choice left at on-device)
    // the build fails with the reason, so the meeting's notes are skipped
    // and say how to set them up instead of failing.
    void onDeviceEngineNeedsItsFetchedModel_data()
    {
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QString>("expected");
        QTest::newRow("never fetched") << false
                                       << u"The on-device model is not set up. Download it in Settings → "
                                          "Intelligence, or pick a different provider in Settings."_s;
        QTest::newRow("fetched") << true << u"AppleFoundationProvider"_s;
    }

    void onDeviceEngineNeedsItsFetchedModel()
    {
        QFETCH(bool, fetched);
        QFETCH(QString, expected);
        // On such a computer the build could not succeed even with the model fetched, so neither
        // row would test what it is meant to.
        if (OnDeviceLanguageModel::shared()->availability().status
            == LanguageModelAvailability::Status::deviceNotEligible)
            QSKIP("This computer cannot run the on-device model");
        QTemporaryDir dir;
        const QByteArray formerDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        // A failed QVERIFY or QCOMPARE returns from the function at once, so the variable is put
        // back by a scope guard instead of by a last statement that might be skipped.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", formerDataHome); });
        if (fetched) {
            const QString path = ModelLocations::languageModelPath();
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("gguf") == 4);
            file.close();
            // The size given to the marker equals the 4 bytes just written; change both together.
            QVERIFY(DownloadMarker::writeMarker(path, 4, QByteArray(64, 'a')));
        }
        DefaultsStore defaults(dir.filePath(u"defaults.json"_s));
        AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
        QCOMPARE(settings.provider(), LLMProvider::appleFoundation); // what a skipped notes step leaves

        const InsightProviderBuild built = makeInsightProvider(settings);
        if (!fetched) {
            QVERIFY(!built.ok());
            QCOMPARE(built.error().localizedDescription(), expected);
            return;
        }
        QVERIFY(built.ok());
        QVERIFY(dynamic_cast<const AppleFoundationProvider *>(built.value().engine.get()));
    }

    void ollamaEngineTalksToTheConfiguredServer()
    {
        TestHttpServer server;
        // The assistant's content is itself JSON held in a JSON string, hence the double escaping:
        // the engine has to parse the reply and then the text inside it to get from "Speaker 1" to
        // "Ann".
        server.respond("POST", "/api/chat", 200,
                       "{\"message\":{\"role\":\"assistant\",\"content\":\"{\\\"Speaker 1\\\":\\\"Ann\\\"}\"},\"done\":true}");
        QTemporaryDir dir;
        DefaultsStore defaults(dir.filePath(u"defaults.json"_s));
        AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
        settings.setProvider(LLMProvider::ollama);
        settings.setOllamaModel(u"llama3"_s);
        // The address is set with a trailing "/v1/", yet the request is expected at "/api/chat" on
        // the same server, so that suffix has to be dropped on the way.
        settings.setOllamaBaseURL(server.baseAddress() + u"/v1/"_s);

        const InsightProviderBuild built = makeInsightProvider(settings);
        QVERIFY(built.ok());
        QFuture<InsightResult<SpeakerNameMap>> names =
            built.value().engine->resolveSpeakerNames(u"[00:01] Speaker 1: hi"_s, {u"Ann"_s});
        // Blocks without running this thread's event loop, so the engine and the server both have
        // to make progress without it.
        names.waitForFinished();
        QVERIFY(names.result().ok());
        QCOMPARE(names.result().value().value(u"Speaker 1"_s), u"Ann"_s);
        QCOMPARE(server.requests("/api/chat").size(), 1);
        QVERIFY(server.lastRequest().body.contains("\"model\":\"llama3\""));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestInsightProviderFactory)
#include "TestInsightProviderFactory.moc"
