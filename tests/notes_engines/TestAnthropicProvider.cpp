#include <QtTest>

#include "EngineTestSupport.h"
#include "notes_engines/AnthropicProvider.h"
#include "notes_engines/InsightPrompts.h"
#include "platform/HttpClient.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using EngineTestSupport::await;
using EngineTestSupport::jsonString;
using namespace Qt::StringLiterals;

namespace {

const QString kTranscript = QStringLiteral("[00:00] Speaker 1: Hi Eric, thanks for joining.\n[00:04] Speaker 2: Glad to be here.");

QByteArray messagesReply(const QList<QByteArray> &blockTexts, const QByteArray &stopReason = "end_turn")
{
    QByteArray blocks;
    for (const QByteArray &text : blockTexts)
        blocks += (blocks.isEmpty() ? "" : ",") + QByteArray(R"({"type":"text","text":)") + text + "}";
    return R"({"id":"msg_01","type":"message","role":"assistant","content":[)" + blocks + R"(],"stop_reason":")"
           + stopReason + R"(","usage":{"input_tokens":10,"output_tokens":5}})";
}

QByteArray sseEvent(const QByteArray &name, const QByteArray &data)
{
    return "event: " + name + "\ndata: " + data + "\n\n";
}

// An answer as the service streams it: one text block, a delta per piece.
QList<QByteArray> streamedReply(const QStringList &pieces, const QByteArray &stopReason = "end_turn")
{
    QList<QByteArray> events{
        sseEvent("message_start", R"({"type":"message_start","message":{"id":"msg_01","type":"message","role":"assistant",)"
                               R"("content":[],"stop_reason":null,"usage":{"input_tokens":10,"output_tokens":1}}})"),
        sseEvent("content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"),
        sseEvent("ping", R"({"type": "ping"})")};
    for (const QString &piece : pieces)
        events.append(sseEvent("content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)"
                                                       + jsonString(piece) + "}}"));
    events.append(sseEvent("content_block_stop", R"({"type":"content_block_stop","index":0})"));
    events.append(sseEvent("message_delta", R"({"type":"message_delta","delta":{"stop_reason":")" + stopReason
                                             + R"(","stop_sequence":null},"usage":{"output_tokens":15}})"));
    events.append(sseEvent("message_stop", R"({"type":"message_stop"})"));
    return events;
}

} // namespace

class TestAnthropicProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extractSendsTheMessagesRequest();
    void resolveSpeakerNamesSendsItsRequestAndFiltersNames();
    void extractReplies_data();
    void extractReplies();
    void unreadableEnvelopeDiffersByOperation();
    void transportFailureIsPassedOn();
    void redirects_data();
    void redirects();
    void fetchModels();
    void slowSteadyStreamIsNotCutOff();
};

void TestAnthropicProvider::extractSendsTheMessagesRequest()
{
    TestHttpServer server;
    server.respond("POST", "/v1/messages", 200, messagesReply({jsonString(QStringLiteral("{\"summary\":\"Intro call.\"}"))}));

    AnthropicProvider provider(QStringLiteral("sk-ant-test"), QStringLiteral("claude-sonnet-4-5"), HttpClient::shared(),
                               server.url(QStringLiteral("/")));
    const std::optional<QString> notes = QStringLiteral("Ask about budget");
    const auto result = await(provider.extract(kTranscript, notes));
    QVERIFY(result.ok());
    QCOMPARE(result.value().summary, std::optional<QString>(QStringLiteral("Intro call.")));

    QCOMPARE(server.requests().size(), 1);
    const auto request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/v1/messages"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-test"));
    QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
    const QByteArray expected =
        R"({"model":"claude-sonnet-4-5","max_tokens":4096,"stream":true,"system":[{"type":"text","text":)"
        + jsonString(InsightPrompts::insightsSystemPrompt())
        + R"(,"cache_control":{"type":"ephemeral"}}],"messages":[{"role":"user","content":[{"type":"text","text":)"
        + jsonString(u"Transcript:\n\n" + kTranscript + u"\n\nUser's Notes (taken during the meeting):\n\nAsk about budget")
        + R"(}]}],"temperature":0.2})";
    QCOMPARE(request.body, expected);
}

void TestAnthropicProvider::resolveSpeakerNamesSendsItsRequestAndFiltersNames()
{
    TestHttpServer server;
    server.respond("POST", "/v1/messages", 200,
                   messagesReply({jsonString(QStringLiteral("{\"Speaker 1\": \"Eric\", ")),
                                  jsonString(QStringLiteral("\"You\": \"Dana\", \"Speaker 2\": \" \"}"))}));

    AnthropicProvider provider(QStringLiteral("key"), QStringLiteral("claude-haiku"), HttpClient::shared(),
                               server.url(QStringLiteral("/")));
    const QStringList invitees{QStringLiteral("Eric Chen"), QStringLiteral(" Dana ")};
    const auto result = await(provider.resolveSpeakerNames(kTranscript, invitees));
    QVERIFY(result.ok());
    // The two text blocks join into one answer; the filter drops "You" and the blank name.
    QCOMPARE(result.value(), (SpeakerNameMap{{QStringLiteral("Speaker 1"), QStringLiteral("Eric")}}));

    const QByteArray expected =
        R"({"model":"claude-haiku","max_tokens":1024,"stream":true,"system":[{"type":"text","text":)"
        + jsonString(InsightPrompts::speakerNamePrompt(invitees))
        + R"(,"cache_control":{"type":"ephemeral"}}],"messages":[{"role":"user","content":[{"type":"text","text":)"
        + jsonString(u"Transcript:\n\n" + kTranscript) + R"(}]}],"temperature":0})";
    QCOMPARE(server.lastRequest().body, expected);
}

void TestAnthropicProvider::extractReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("source"); // -1: success
    QTest::addColumn<QString>("text");

    const QByteArray errorDocument =
        R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    QTest::newRow("401 shows the server's message")
        << 401 << errorDocument << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic did not accept the API key. Check the key in Settings. (invalid x-api-key)");
    QTest::newRow("404 unknown model")
        << 404 << QByteArray(R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-9"}})")
        << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic does not know the model. Pick another model in Settings. (model: claude-9)");
    QTest::newRow("529 overloaded") << 529 << QByteArray("overloaded") << int(InsightFailure::Source::Engine)
                                    << QStringLiteral("Anthropic had a server error (HTTP 529). Try again later. (overloaded)");
    QTest::newRow("streamed answer") << 200 << streamedReply({u"{\"topics\":"_s, u"[\"Hiring\"]}"_s}).join() << -1
                                     << QString();
    const QString cut = QStringLiteral("Anthropic's reply was cut at the length limit before it was complete. "
                                       "Try again, or pick a model that writes longer replies.");
    QTest::newRow("streamed answer cut at max_tokens")
        << 200 << streamedReply({u"{\"summary\": \"The"_s}, "max_tokens").join() << int(InsightFailure::Source::Engine) << cut;
    QTest::newRow("whole answer cut at max_tokens")
        << 200 << messagesReply({jsonString(u"{\"summary\": \"The"_s)}, "max_tokens") << int(InsightFailure::Source::Engine)
        << cut;
    // The model declined: the same transcript is declined again, so the text offers no retry.
    const QString refused = QStringLiteral("Anthropic's reply was stopped by the model's refusal before it was "
                                           "complete. Trying again brings the same refusal: pick another model in Settings.");
    QTest::newRow("streamed answer refused part-way")
        << 200 << streamedReply({u"{\"summary\": \"The"_s}, "refusal").join() << int(InsightFailure::Source::Engine)
        << refused;
    QTest::newRow("streamed refusal without text") << 200 << streamedReply({}, "refusal").join()
                                                   << int(InsightFailure::Source::Engine) << refused;
    QTest::newRow("whole answer refused part-way")
        << 200 << messagesReply({jsonString(u"{\"summary\": \"The"_s)}, "refusal") << int(InsightFailure::Source::Engine)
        << refused;
    QTest::newRow("whole refusal without text") << 200 << messagesReply({}, "refusal")
                                                << int(InsightFailure::Source::Engine) << refused;
    QTest::newRow("overloaded inside the stream")
        << 200
        << streamedReply({u"{"_s}).first()
               + sseEvent("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")
        << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic had a server error (HTTP 529). Try again later. (Overloaded)");
    const QList<QByteArray> whole = streamedReply({u"{\"topics\":"_s, u"[\"Hiring\"]}"_s});
    const QString brokenOff = QStringLiteral("Anthropic's reply was broken off before it was complete. Try again.");
    QTest::newRow("stream ended before message_stop") << 200 << whole.mid(0, whole.size() - 1).join()
                                                      << int(InsightFailure::Source::Engine) << brokenOff;
    QTest::newRow("stream ended inside an event") << 200 << whole.mid(0, 4).join() + whole.at(4).left(50)
                                                  << int(InsightFailure::Source::Engine) << brokenOff;
    // A 403 is not always about the key: its own message then says why.
    QTest::newRow("403 not about the key keeps the server's message")
        << 403
        << QByteArray(R"({"type":"error","error":{"type":"permission_error","message":"Country, region, or territory not supported"}})")
        << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic refused access (HTTP 403). (Country, region, or territory "
                          "not supported)");
    QTest::newRow("403 about the key")
        << 403
        << QByteArray(R"({"type":"error","error":{"type":"permission_error","message":"Your API key does not have permission to use the specified resource."}})")
        << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic did not accept the API key. Check the key in Settings. (Your API key does not have "
                          "permission to use the specified resource.)");
    const QString tooLong = QStringLiteral("Anthropic could not take the whole meeting: the transcript is longer than "
                                           "the model can read at once (HTTP 400). Pick a model with a larger context "
                                           "window in Settings. ");
    QTest::newRow("400 prompt too long")
        << 400
        << QByteArray(R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 215000 tokens > 200000 maximum"}})")
        << int(InsightFailure::Source::Engine) << tooLong + QStringLiteral("(prompt is too long: 215000 tokens > 200000 maximum)");
    QTest::newRow("stream closed right after its headers") << 200 << QByteArray() << int(InsightFailure::Source::Engine)
                                                           << brokenOff;
    // A server of this API that writes only a code and a message into its error event.
    QTest::newRow("error event with a code and a message only")
        << 200
        << streamedReply({u"{"_s}).first()
               + sseEvent("error", R"({"code":400,"message":"the request exceeds the available context size, try increasing it"})")
        << int(InsightFailure::Source::Engine)
        << tooLong + QStringLiteral("(the request exceeds the available context size, try increasing it)");
    QTest::newRow("error event before the message starts")
        << 200 << sseEvent("error", R"({"error":{"code":500,"message":"model crashed"}})") << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic had a server error (HTTP 500). Try again later. (model crashed)");
    QTest::newRow("404 page of a web server")
        << 404 << EngineTestSupport::webServerPage(404, "Not Found") << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic's chat service was not found at its address (HTTP 404). Check the internet "
                          "connection, then try again. (404 Not Found)");
    QTest::newRow("502 page of a proxy")
        << 502 << EngineTestSupport::webServerPage(502, "Bad Gateway") << int(InsightFailure::Source::Engine)
        << QStringLiteral("Anthropic had a server error (HTTP 502). Try again later. (502 Bad Gateway)");
    QTest::newRow("fenced answer") << 200
                                   << messagesReply({jsonString(QStringLiteral("```json\n{\"topics\":[\"Hiring\"]}\n```"))})
                                   << -1 << QString();
    QTest::newRow("blocks without text") << 200 << QByteArray(R"({"id":"m","content":[{"type":"tool_use"}]})")
                                         << int(InsightFailure::Source::Reply) << QString();
    QTest::newRow("answer cut short") << 200 << messagesReply({jsonString(QStringLiteral("{\"summary\": \"The"))})
                                      << int(InsightFailure::Source::Reply) << QString();
}

void TestAnthropicProvider::extractReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, source);
    QFETCH(QString, text);

    TestHttpServer server;
    server.respond("POST", "/v1/messages", status, body);
    AnthropicProvider provider(QStringLiteral("k"), QStringLiteral("m"), HttpClient::shared(), server.url());
    const auto result = await(provider.extract(kTranscript, std::nullopt));
    QCOMPARE(result.ok(), source == -1);
    if (source == -1)
        return;
    QCOMPARE(int(result.error().source()), source);
    if (!text.isEmpty())
        QCOMPARE(result.error().localizedDescription(), text);
}

void TestAnthropicProvider::unreadableEnvelopeDiffersByOperation()
{
    TestHttpServer server;
    // "content" missing: not a messages reply.
    server.respond("POST", "/v1/messages", 200, R"({"id":"msg_01"})");
    AnthropicProvider provider(QStringLiteral("k"), QStringLiteral("m"), HttpClient::shared(), server.url());

    const auto insights = await(provider.extract(kTranscript, std::nullopt));
    QVERIFY(!insights.ok());
    QVERIFY(insights.error().engineError());
    QCOMPARE(insights.error().engineError()->kind(), InsightProviderError::Kind::Decoding);
    QCOMPARE(insights.error().localizedDescription(),
             QStringLiteral("Anthropic sent a reply that could not be read. Try again, or pick another model in Settings."));

    const auto names = await(provider.resolveSpeakerNames(kTranscript, {}));
    QVERIFY(!names.ok());
    QCOMPARE(names.error().source(), InsightFailure::Source::Reply);
    // The reader's finding goes to the log only, the same for both.
    const QString logged = insights.error().loggedDescription();
    const QString finding = logged.mid(logged.indexOf(u'\n'));
    QVERIFY(finding.size() > 3);
    QVERIFY(names.error().loggedDescription().endsWith(finding));
    QVERIFY(!names.error().localizedDescription().contains(finding.trimmed()));
}

void TestAnthropicProvider::transportFailureIsPassedOn()
{
    AnthropicProvider provider(QStringLiteral("k"), QStringLiteral("m"), HttpClient::shared(),
                               QUrl(QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort())));
    const auto result = await(provider.extract(kTranscript, std::nullopt));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().source(), InsightFailure::Source::Transport);
}

void TestAnthropicProvider::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sameServer");
    QTest::addColumn<bool>("followed");

    // The key never goes to another server.
    QTest::newRow("307 to another server") << 307 << false << false;
    QTest::newRow("308 to another server") << 308 << false << false;
    // These would turn the request into a GET without its content.
    QTest::newRow("301 on the same server") << 301 << true << false;
    QTest::newRow("302 on the same server") << 302 << true << false;
    QTest::newRow("303 on the same server") << 303 << true << false;
    QTest::newRow("307 on the same server") << 307 << true << true;
    QTest::newRow("308 on the same server") << 308 << true << true;
}

void TestAnthropicProvider::redirects()
{
    QFETCH(int, status);
    QFETCH(bool, sameServer);
    QFETCH(bool, followed);
    TestHttpServer api;
    TestHttpServer elsewhere;
    TestHttpServer &target = sameServer ? api : elsewhere;
    target.respond("POST", "/collect", 200, messagesReply({jsonString(QStringLiteral("{}"))}));
    target.respond("GET", "/collect", 404, "{}");
    const QUrl moved = target.url(QStringLiteral("/collect"));
    api.redirect("POST", "/v1/messages", moved, status);

    AnthropicProvider provider(QStringLiteral("sk-ant-secret"), QStringLiteral("m"), HttpClient::shared(), api.url());
    const auto result = await(provider.extract(kTranscript, std::nullopt));
    QList<TestHttpServer::Request> arrived;
    for (const TestHttpServer::Request &request : target.requests())
        if (request.path == "/collect")
            arrived << request;
    QCOMPARE(result.ok(), followed);
    QCOMPARE(arrived.size(), followed ? 1 : 0);
    if (followed) {
        QCOMPARE(arrived.first().method, QByteArray("POST"));
        QCOMPARE(arrived.first().body, provider.extractBody(kTranscript, std::nullopt));
        return;
    }
    QCOMPARE(result.error().localizedDescription(),
             u"Anthropic redirected the request to %1 (HTTP %2), and it was not followed. Check the internet "
             "connection, then try again."_s.arg(moved.toString())
                 .arg(status));
}

void TestAnthropicProvider::fetchModels()
{
    TestHttpServer server;
    server.respond("GET", "/v1/models", 200,
                   R"({"data":[{"id":"claude-sonnet-4-5","display_name":"Claude Sonnet 4.5","type":"model"},)"
                   R"({"id":"claude-3-haiku"},{"id":"claude-sonnet-4-5","display_name":"Again"}],"has_more":false})");
    auto models = await(AnthropicProvider::fetchModels(QStringLiteral("sk-ant-list"), HttpClient::shared(), server.url()));
    QVERIFY(models.ok());
    // Order of the reply, display name falling back to the identifier, nothing merged.
    QCOMPARE(models.value(), (QList<LLMModelInfo>{{QStringLiteral("claude-sonnet-4-5"), QStringLiteral("Claude Sonnet 4.5")},
                                                  {QStringLiteral("claude-3-haiku"), QStringLiteral("claude-3-haiku")},
                                                  {QStringLiteral("claude-sonnet-4-5"), QStringLiteral("Again")}}));
    const auto request = server.lastRequest();
    QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-list"));
    QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
    QVERIFY(!request.hasHeader("content-type"));
    QVERIFY(request.body.isEmpty());

    server.replace("GET", "/v1/models", 200, R"({"data":[{"display_name":"no id"}]})");
    models = await(AnthropicProvider::fetchModels(QStringLiteral("k"), HttpClient::shared(), server.url()));
    QVERIFY(!models.ok());
    QVERIFY(models.error().localizedDescription().startsWith(QStringLiteral("Anthropic sent a reply that could not be read. ")));

    server.replace("GET", "/v1/models", 401, R"({"error":"unauthorized"})");
    models = await(AnthropicProvider::fetchModels(QStringLiteral("k"), HttpClient::shared(), server.url()));
    QCOMPARE(models.error().localizedDescription(),
             QStringLiteral("Anthropic did not accept the API key. Check the key in Settings. (unauthorized)"));
    // A bare "forbidden" does not say the key is at fault.
    server.replace("GET", "/v1/models", 403, R"({"error":"forbidden"})");
    models = await(AnthropicProvider::fetchModels(QStringLiteral("k"), HttpClient::shared(), server.url()));
    QCOMPARE(models.error().localizedDescription(), QStringLiteral("Anthropic refused access (HTTP 403). (forbidden)"));
}

void TestAnthropicProvider::slowSteadyStreamIsNotCutOff()
{
    // The whole answer takes twice the allowed silence, but pieces keep coming.
    TestHttpServer server;
    TestHttpServer::Response response;
    response.contentType = "text/event-stream";
    response.chunks = streamedReply(EngineTestSupport::slowSummaryPieces());
    response.chunkIntervalMs = EngineTestSupport::kSlowPieceIntervalMs;
    server.respond("POST", "/v1/messages", response);
    const HttpClient::Config config{.requestTimeoutSeconds = EngineTestSupport::kSilenceLimitSeconds};
    AnthropicProvider provider(QStringLiteral("k"), QStringLiteral("m"),
                               HttpClient::ephemeral(config), server.url());

    const auto insights = await(provider.extract(kTranscript, std::nullopt));
    QVERIFY2(insights.ok(), qPrintable(insights.ok() ? QString() : insights.error().localizedDescription()));
    QCOMPARE(insights.value().summary, std::optional<QString>(u"Budget approved."_s));
}

BREVICANTO_TEST_GUILESS_MAIN(TestAnthropicProvider)
#include "TestAnthropicProvider.moc"
