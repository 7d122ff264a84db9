/*
 * Runs OllamaProvider against a small local HTTP server and pins down the exact bytes it sends,
 * the results it reads back, its log lines and the error texts the user sees. A typical test
 * registers a canned answer for a path, builds a provider on that server's address, awaits an
 * operation, then inspects the result, the last request and the captured log. Tests of addresses
 * alone send nothing, and those for a server that is down use an unused local port. Tests share no
 * state beyond the constants below, so they can run in any order.
 */
#include <QtTest>

#include "EngineTestSupport.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/OllamaProvider.h"
#include "platform/HttpClient.h"
#include "support/Compressed.h"
#include "support/LogLines.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using EngineTestSupport::await;
using EngineTestSupport::jsonString;
using namespace Qt::StringLiterals;

namespace {

// The logging category whose lines the tests capture. It has to match the category the provider
// logs under: several tests index into the captured lines and compare their number, so a rename on
// one side only would break them.
const char *const kCategory = "app.brevicanto.Brevicanto.OllamaProvider";
// Six user-perceived characters in nine UTF-16 units: "é" written as e + combining accent, and an emoji.
const QString kOllamaTranscript = QStringLiteral("Cafe\u0301 \U0001F600");

// Wraps a model's answer in the envelope of a finished chat reply. The content is spliced in
// unescaped, so callers must pass a complete JSON value, quotes included. They pass
// jsonString(...) of a text that is itself JSON, since the notes travel as a JSON document inside
// a JSON string.
QByteArray chatReply(const QByteArray &content)
{
    return R"({"model":"llama3.1:8b","created_at":"2025-01-01T00:00:00Z","message":{"role":"assistant","content":)"
           + content + R"(},"done":true,"total_duration":123})";
}

} // namespace

class TestOllamaProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once per
    // row. The two names must therefore change together.
    void normalizesBaseAddresses_data();
    void normalizesBaseAddresses();
    void flagsUnencryptedRemoteAddresses_data();
    void flagsUnencryptedRemoteAddresses();
    void unparseableAddressFallsBackToTheDefaultChatAddress();
    void extractSendsTheChatRequestAndLogsAroundIt();
    void resolveSpeakerNamesSendsTheSameOptions();
    void serverNotRunning();
    void errorStatusLogsAndFails();
    void chatErrorTexts_data();
    void chatErrorTexts();
    void redirects_data();
    void redirects();
    void refusedLoginInTheAddress();
    void compressionBombIsRefused_data();
    void compressionBombIsRefused();
    void replyWithoutMessage();
    void replyCutAtTheLengthLimit();
    void cancellingAnOperationAbortsTheRequest();
    void listModelsNeverFails();
    void fetchModels();
};

void TestOllamaProvider::normalizesBaseAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QStringLiteral("http://localhost:11434") << QStringLiteral("http://localhost:11434");
    QTest::newRow("spaces and trailing slashes") << QStringLiteral("  http://h:11434/// \n") << QStringLiteral("http://h:11434");
    QTest::newRow("api suffix") << QStringLiteral("http://h/api/") << QStringLiteral("http://h");
    QTest::newRow("v1 suffix") << QStringLiteral("http://h/v1") << QStringLiteral("http://h");
    QTest::newRow("api then v1: both go") << QStringLiteral("http://h/api/v1/") << QStringLiteral("http://h");
    QTest::newRow("v1 then api: v1 stays") << QStringLiteral("http://h/v1/api") << QStringLiteral("http://h/v1");
    // Suffixes are matched by case, so a path that differs only in capitals is left as part of the
    // user's address.
    QTest::newRow("capital API stays") << QStringLiteral("http://h/API") << QStringLiteral("http://h/API");
    QTest::newRow("only one api removed") << QStringLiteral("http://h/api/api") << QStringLiteral("http://h/api");
    QTest::newRow("slash before suffix") << QStringLiteral("http://h//api") << QStringLiteral("http://h");
    // Qt treats a null and an empty QString as equal in this comparison, so the row accepts either
    // for a blank address.
    QTest::newRow("blank") << QStringLiteral(" \t\n ") << QString();
    QTest::newRow("no scheme kept as typed") << QStringLiteral("gpu-box:11434/") << QStringLiteral("gpu-box:11434");
}

void TestOllamaProvider::normalizesBaseAddresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(OllamaProvider::normalizedBaseURL(typed), expected);
}

// An address is flagged when it would carry the transcript over plain HTTP to another machine.
// Loopback hosts are exempt in both IP versions, with or without a path, and so is https to any
// host in the rows.
void TestOllamaProvider::flagsUnencryptedRemoteAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("flagged");

    QTest::newRow("localhost") << QStringLiteral("http://localhost:11434") << false;
    QTest::newRow("loopback v4") << QStringLiteral("http://127.0.0.1:11434/api") << false;
    QTest::newRow("loopback v6") << QStringLiteral("http://[::1]:11434") << false;
    QTest::newRow("https remote") << QStringLiteral("https://ollama.example.com") << false;
    QTest::newRow("http remote") << QStringLiteral("http://192.168.1.20:11434") << true;
    QTest::newRow("remote without scheme") << QStringLiteral("gpu-box:11434") << true;
    QTest::newRow("empty") << QString() << false;
}

void TestOllamaProvider::flagsUnencryptedRemoteAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, flagged);
    QCOMPARE(OllamaProvider::isUnencryptedRemote(address), flagged);
}

// The space in the host makes the address one that QUrl rejects. The provider can still be built,
// and chatURL() then gives the loopback default instead of an invalid URL. The second provider
// shows that a valid address keeps its own host and port. No request is sent here.
void TestOllamaProvider::unparseableAddressFallsBackToTheDefaultChatAddress()
{
    OllamaProvider broken(QStringLiteral("http://exa mple:11434"), QStringLiteral("m"), HttpClient::shared());
    QCOMPARE(broken.chatURL(), QUrl(QStringLiteral("http://127.0.0.1:11434/api/chat")));
    OllamaProvider fine(QStringLiteral("http://gpu-box:8080"), QStringLiteral("m"), HttpClient::shared());
    QCOMPARE(fine.chatURL(), QUrl(QStringLiteral("http://gpu-box:8080/api/chat")));
}

void TestOllamaProvider::extractSendsTheChatRequestAndLogsAroundIt()
{
    TestHttpServer server;
    const QByteArray reply = chatReply(jsonString(QStringLiteral("{\"openQuestions\": [\"Who owns QA?\"]}")));
    server.respond("POST", "/api/chat", 200, reply);

    // Capturing starts before the operation does, because the starting line is logged ahead of the
    // reply and is expected as the first of two.
    const LogLines log = LogLines::ofCategory(kCategory);
    OllamaProvider provider(server.baseAddress(), QStringLiteral("llama3.1:8b"), OllamaProvider::makeClient());
    const auto result = await(provider.extract(kOllamaTranscript, QStringLiteral("notes")));
    QVERIFY(result.ok());
    QCOMPARE(result.value().openQuestions, std::optional<QStringList>(QStringList{QStringLiteral("Who owns QA?")}));

    // The chat is the last request the operation makes. The provider asks for facts about the
    // model before it, and this server has no answer registered for that.
    const auto request = server.lastRequest();
    QCOMPARE(request.path, QByteArray("/api/chat"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    // The body is compared byte for byte, so key order, spacing and each option are part of the
    // expectation. Any change to how the provider builds its JSON shows up here, while changes to
    // the prompt wording do not, since the prompts come from InsightPrompts on both sides.
    QCOMPARE(request.body, R"({"model":"llama3.1:8b","messages":[{"role":"system","content":)"
                               + jsonString(InsightPrompts::insightsSystemPrompt()) + R"(},{"role":"user","content":)"
                               + jsonString(InsightPrompts::userPrompt(kOllamaTranscript, QStringLiteral("notes")))
                               + R"(}],"stream":false,"format":"json","think":false,"options":{"num_ctx":32768,"temperature":0}})");

    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 2);
    // The transcript length in the log counts user-perceived characters: C, a, f, the accented e,
    // the space and the emoji make 6. Counting UTF-16 units would give more, as the accent and the
    // second half of the emoji would be added.
    QCOMPARE(lines[0], QStringLiteral("[Brevicanto] OllamaProvider: extract starting (model=llama3.1:8b, transcript=6 chars, "
                                      "num_ctx=32768). First call after model load can take 30-60s; subsequent calls are faster."));
    // The duration differs from run to run, so only its form is checked, with one decimal. The
    // byte count is captured and compared with the size of the whole HTTP body, envelope included,
    // not just the model's text.
    static const QRegularExpression returned(QStringLiteral(R"(^\[Brevicanto\] OllamaProvider: extract returned in \d+\.\ds \(response=(\d+) bytes\)$)"));
    const auto match = returned.match(lines[1]);
    QVERIFY2(match.hasMatch(), qPrintable(lines[1]));
    QCOMPARE(match.captured(1).toInt(), reply.size());
}

void TestOllamaProvider::resolveSpeakerNamesSendsTheSameOptions()
{
    TestHttpServer server;
    // "Speaker 3" is mapped to itself, which names nobody. The result below holds only "Speaker
    // 2", so such an entry has to be dropped when the reply is read.
    server.respond("POST", "/api/chat", 200, chatReply(jsonString(QStringLiteral("{\"Speaker 2\": \"Ann\", \"Speaker 3\": \"Speaker 3\"}"))));

    const LogLines log = LogLines::ofCategory(kCategory);
    OllamaProvider provider(server.baseAddress(), QStringLiteral("qwen3"), OllamaProvider::makeClient());
    const QStringList invitees{QStringLiteral("Ann")};
    const auto result = await(provider.resolveSpeakerNames(QStringLiteral("[00:00] Speaker 2: hi"), invitees));
    QVERIFY(result.ok());
    QCOMPARE(result.value(), (SpeakerNameMap{{QStringLiteral("Speaker 2"), QStringLiteral("Ann")}}));

    // Apart from the model and the two prompts, the body is the same as for extract: no streaming,
    // JSON format, no thinking, the same window and temperature. The two operations must stay in
    // step here.
    QCOMPARE(server.lastRequest().body,
             R"({"model":"qwen3","messages":[{"role":"system","content":)" + jsonString(InsightPrompts::speakerNamePrompt(invitees))
                 + R"(},{"role":"user","content":)" + jsonString(QStringLiteral("Transcript:\n\n[00:00] Speaker 2: hi"))
                 + R"(}],"stream":false,"format":"json","think":false,"options":{"num_ctx":32768,"temperature":0}})");
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 2);
    // "[00:00] Speaker 2: hi" is 21 characters long: 7 for the time, 1 space, 10 for the label
    // with its colon, 1 space and 2 for the word. This starting line ends sooner than the one
    // extract logs, without the remark on subsequent calls.
    QCOMPARE(lines[0], QStringLiteral("[Brevicanto] OllamaProvider: resolveSpeakerNames starting (model=qwen3, transcript=21 chars, "
                                      "num_ctx=32768). First call after model load can take 30-60s."));
    QVERIFY(lines[1].startsWith(QStringLiteral("[Brevicanto] OllamaProvider: resolveSpeakerNames returned in ")));
}

void TestOllamaProvider::serverNotRunning()
{
    const LogLines log = LogLines::ofCategory(kCategory);
    // A password in the server address never reaches the log.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort());
    // The login is added to a copy, because replace() changes the string it is called on. The
    // untouched base is needed below to build the expected log line and error text, both of which
    // show the address without the login.
    OllamaProvider provider(QString(base).replace(QStringLiteral("//"), QStringLiteral("//ollama:pa55word@")),
                            QStringLiteral("m"), OllamaProvider::makeClient());
    const auto result = await(provider.extract(QStringLiteral("t"), std::nullopt));
    QVERIFY(!result.ok());
    // A failure with no HTTP answer is kept apart from an error status: its source is Transport,
    // and its details come from transportFailure() rather than engineError().
    QCOMPARE(result.error().source(), InsightFailure::Source::Transport);

    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("[Brevicanto] OllamaProvider: extract starting")));
    QCOMPARE(lines[1], QStringLiteral("[Brevicanto] OllamaProvider: network failure calling %1/api/chat \u2014 %2. Is `ollama serve` running?")
                           .arg(base, result.error().transportFailure()->localizedDescription()));
    QCOMPARE(result.error().localizedDescription(),
             QStringLiteral("Couldn't get an answer from Ollama at %1. Is the server running? Check the address in "
                            "Settings. (Connection refused)")
                 .arg(base));
    // Searches all captured lines at once, so the starting line is covered as well as the failure
    // line compared above.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("pa55word")));
}

void TestOllamaProvider::errorStatusLogsAndFails()
{
    TestHttpServer server;
    server.respond("POST", "/api/chat", 404, R"({"error":"model \"m\" not found, try pulling it first"})");

    const LogLines log = LogLines::ofCategory(kCategory);
    OllamaProvider provider(server.baseAddress(), QStringLiteral("m"), OllamaProvider::makeClient());
    const auto result = await(provider.resolveSpeakerNames(QStringLiteral("t"), {}));
    QVERIFY(!result.ok());
    // engineError() is tested first because the next lines dereference it. QVERIFY leaves the test
    // when it fails, so a failure of another source ends here instead of in a crash.
    QVERIFY(result.error().engineError());
    QCOMPARE(result.error().engineError()->status(), 404);
    // The server's body is kept unchanged in the error, JSON escapes included. Turning it into a
    // sentence for the user happens later, as the rows of chatErrorTexts show.
    QCOMPARE(result.error().engineError()->body(), QStringLiteral(R"({"error":"model \"m\" not found, try pulling it first"})"));

    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 2);
    // Only the start of the line is compared, then one phrase of the body, which leaves the rest
    // of the error's layout free to change.
    QVERIFY2(lines[1].startsWith(QStringLiteral("[Brevicanto] OllamaProvider: HTTP error from %1/api/chat \u2014 httpError(status: 404")
                                     .arg(server.baseAddress())),
             qPrintable(lines[1]));
    QVERIFY(lines[1].contains(QStringLiteral("not found, try pulling it first")));
}

// Each text is a sentence chosen by status and body, and, except for the empty reply, ends with a
// short detail in parentheses. That detail is the "error" field of a JSON body, the plain text as
// it came, or the title of a web page, never the raw markup.
void TestOllamaProvider::chatErrorTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    // Status 404 alone does not settle the cause. A JSON error that the model was not found points
    // to the model setting, while the two rows after it, with plain text or a web page, point to
    // the address.
    QTest::newRow("unknown model") << 404 << QByteArray(R"({"error":"model \"m\" not found, try pulling it first"})")
                                   << u"Ollama does not know the model. Pick another model in Settings. (model \"m\" not "
                                      "found, try pulling it first)"_s;
    QTest::newRow("a server without /api/chat") << 404 << QByteArray("404 page not found")
                                                << u"Ollama has no chat service at this address. Check the address in "
                                                   "Settings. (404 page not found)"_s;
    QTest::newRow("a web server's 404 page") << 404 << EngineTestSupport::webServerPage(404, "Not Found")
                                             << u"Ollama has no chat service at this address. Check the address in "
                                                "Settings. (404 Not Found)"_s;
    // The server is sent no key: a login comes from its own setup or a proxy's.
    QTest::newRow("a proxy asks for a login") << 401 << EngineTestSupport::webServerPage(401, "Authorization Required")
                                              << u"Ollama asked for a login (HTTP 401), but no key or password is sent "
                                                 "to it. Check the address in Settings, or let the server take requests "
                                                 "without a login. (401 Authorization Required)"_s;
    QTest::newRow("a proxy refuses access") << 403 << EngineTestSupport::webServerPage(403, "Forbidden")
                                            << u"Ollama refused access (HTTP 403): the server, or a proxy in front of it, "
                                               "does not let this computer in. Check the address in Settings and the "
                                               "server's access rules. (403 Forbidden)"_s;
    // A status of 200 with an empty body counts as a reply broken off, not as one that could not
    // be read, so the advice is to try again rather than to change a setting.
    QTest::newRow("closed right after its headers")
        << 200 << QByteArray() << u"Ollama's reply was broken off before it was complete. Try again."_s;
    QTest::newRow("a proxy's 502 page") << 502 << EngineTestSupport::webServerPage(502, "Bad Gateway")
                                        << u"Ollama had a server error (HTTP 502). Try again later. (502 Bad Gateway)"_s;
    // A success status does not prove that the engine answered. The HTML body is recognized as
    // such, and its title is shown so the user can tell which page got in the way.
    QTest::newRow("a web page where the reply belongs")
        << 200 << QByteArray("<!DOCTYPE html><html><head><title>Guest Wi-Fi</title></head><body>Accept</body></html>")
        << u"Ollama's address answered with a web page instead of the engine's reply. Check the address in Settings; "
           "if the network asks you to sign in, sign in to it in a browser, then try again. (Guest Wi-Fi)"_s;
}

// Both operations must give the same text for the same answer. The first is checked through
// storableDescription() and the second through localizedDescription(), so the two forms are held
// to the same wording for these failures.
void TestOllamaProvider::chatErrorTexts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    TestHttpServer server;
    server.respond("POST", "/api/chat", status, body);
    OllamaProvider provider(server.baseAddress(), QStringLiteral("m"), OllamaProvider::makeClient());
    const auto insights = await(provider.extract(QStringLiteral("t"), std::nullopt));
    QVERIFY(!insights.ok());
    QCOMPARE(insights.error().storableDescription(), text);
    const auto names = await(provider.resolveSpeakerNames(QStringLiteral("t"), {}));
    QVERIFY(!names.ok());
    QCOMPARE(names.error().localizedDescription(), text);
}

// A transcript goes to the server in Settings, or nowhere: a redirect
// elsewhere (a proxy's, say) is not followed, and the text says where it
// pointed. The server's own redirects are.
void TestOllamaProvider::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("target"); // "other", "same" or "loop"
    QTest::addColumn<QString>("text");   // empty: followed; %1: the target address

    // The placeholders stay open in the row because the server's port is known only once the test
    // runs. redirects() fills %1 with the target address and %2 with the status.
    const QString notFollowed = u"Ollama redirected the request to %1 (HTTP %2), and it was not followed. Check the "
                                "address in Settings."_s;
    QTest::newRow("307 to another server") << 307 << u"other"_s << notFollowed;
    QTest::newRow("308 to another server") << 308 << u"other"_s << notFollowed;
    QTest::newRow("307 on the same server") << 307 << u"same"_s << QString();
    QTest::newRow("308 round in a loop")
        << 308 << u"loop"_s
        << u"Ollama redirected the request in a loop: after 20 redirects it had still not arrived, and it was given "
           "up (HTTP 308). Check the address in Settings."_s;
}

void TestOllamaProvider::redirects()
{
    QFETCH(int, status);
    QFETCH(QString, target);
    QFETCH(QString, text);
    TestHttpServer server;
    TestHttpServer elsewhere;
    // The server that holds the moved address: the second one for "other", the provider's own for
    // "same" and "loop".
    TestHttpServer &to = target == u"other" ? elsewhere : server;
    const QByteArray reply = chatReply(jsonString(QStringLiteral("{\"summary\": \"Budget approved.\"}")));
    to.respond("POST", "/moved/api/chat", 200, reply);
    // For "loop" the chat address redirects to itself, so the reply registered under /moved is
    // never reached and the provider has to stop by its own limit of 20 redirects.
    const QUrl moved = target == u"loop" ? server.url(u"/api/chat"_s) : to.url(u"/moved/api/chat"_s);
    server.redirect("POST", "/api/chat", moved, status);

    OllamaProvider provider(server.baseAddress(), QStringLiteral("m"), OllamaProvider::makeClient());
    const auto result = await(provider.extract(kOllamaTranscript, std::nullopt));
    if (text.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().localizedDescription()));
        QCOMPARE(to.lastRequest().path, QByteArray("/moved/api/chat"));
        // Statuses 307 and 308 require the method and body to be repeated. The reply is registered
        // for POST only, and this comparison shows that the full chat body arrived at the new
        // address.
        QCOMPARE(to.lastRequest().body, provider.extractBody(kOllamaTranscript, std::nullopt));
        return;
    }
    QVERIFY(!result.ok());
    // The loop row's text has no placeholders, so arg() returns it unchanged and Qt merely prints
    // a warning about the missing marker.
    QCOMPARE(result.error().localizedDescription(), text.arg(moved.toString()).arg(status));
    // The error text alone would not prove that the transcript stayed put; the second server must
    // have received no request at all.
    QVERIFY(elsewhere.requests().isEmpty());
}

// A user name and password in the address answer the server's login; when
// the server refuses them, the text says so.
void TestOllamaProvider::refusedLoginInTheAddress()
{
    TestHttpServer server;
    // The values are the status, the body, the content type and the extra headers. The body
    // "Unauthorized" comes back as the detail at the end of the error text. The WWW-Authenticate
    // header is the standard way to ask for a Basic login.
    TestHttpServer::Response refused{401, "Unauthorized", "text/plain", {{"WWW-Authenticate", R"(Basic realm="ollama")"}}};
    server.respond("POST", "/api/chat", refused);
    const QString address = server.baseAddress().replace(u"//"_s, u"//alice:s3cret@"_s);
    OllamaProvider provider(address, QStringLiteral("m"), OllamaProvider::makeClient());
    const auto result = await(provider.extract(kOllamaTranscript, std::nullopt));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().localizedDescription(),
             u"Ollama did not accept the user name and password in its address (HTTP 401). Check them in the "
             "address in Settings. (Unauthorized)"_s);
    // Basic authentication sends "user:password" in Base64, so the header shows that the login was
    // taken out of the address and really offered before the server's refusal was reported.
    QCOMPARE(server.lastRequest().header("authorization"), "Basic " + QByteArray("alice:s3cret").toBase64());
    QVERIFY(!result.error().storableDescription().contains(u"s3cret"_s));
}

// A reply that would expand without end is refused, and the text says so.
void TestOllamaProvider::compressionBombIsRefused_data()
{
    QTest::addColumn<QByteArray>("coding");
    // Two codings in one header mean the body was compressed twice, and both layers have to be
    // undone under the same limit.
    QTest::newRow("gzip, gzip") << "gzip, gzip"_ba;
    QTest::newRow("Brotli") << "br"_ba;
    QTest::newRow("deflate") << "deflate"_ba;
}

void TestOllamaProvider::compressionBombIsRefused()
{
    QFETCH(QByteArray, coding);
    TestHttpServer server;
    // The body expands to 64 × 1,048,576 + 1 = 67,108,865 bytes, a single byte past the 64 MB
    // limit, so the test also notices a limit that is slightly too generous.
    server.respond("POST", "/api/chat",
                   TestHttpServer::Response{200, Compressed::bomb((qsizetype(64) << 20) + 1, coding),
                                            "application/json", {{"Content-Encoding", coding}}});
    OllamaProvider provider(server.baseAddress(), QStringLiteral("m"), OllamaProvider::makeClient());
    const auto result = await(provider.resolveSpeakerNames(kOllamaTranscript, {}));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().localizedDescription(),
             u"Ollama's reply could not be read: the compressed response expanded past 64 MB. Check the address "
             "in Settings."_s);
}

void TestOllamaProvider::replyWithoutMessage()
{
    TestHttpServer server;
    // Valid JSON with status 200, but without the "message" object that holds the answer. The
    // operations classify this differently: extract gives an engine error of kind Decoding, while
    // resolveSpeakerNames gives a failure whose source is Reply.
    server.respond("POST", "/api/chat", 200, R"({"model":"m","done":true})");
    OllamaProvider provider(server.baseAddress(), QStringLiteral("m"), OllamaProvider::makeClient());

    const auto insights = await(provider.extract(QStringLiteral("t"), std::nullopt));
    QVERIFY(!insights.ok());
    QVERIFY(insights.error().engineError());
    QCOMPARE(insights.error().engineError()->kind(), InsightProviderError::Kind::Decoding);

    const auto names = await(provider.resolveSpeakerNames(QStringLiteral("t"), {}));
    QVERIFY(!names.ok());
    QCOMPARE(names.error().source(), InsightFailure::Source::Reply);
}

void TestOllamaProvider::replyCutAtTheLengthLimit()
{
    TestHttpServer server;
    // What Ollama answers when num_predict ran out: the start of the JSON, done_reason "length".
    server.respond("POST", "/api/chat", 200,
                   R"({"model":"m","message":{"role":"assistant","content":"{\"summary\": \"The bud"},)"
                   R"("done":true,"done_reason":"length"})");
    OllamaProvider provider(server.baseAddress(), QStringLiteral("m"), OllamaProvider::makeClient());
    const QString cut = QStringLiteral("Ollama's reply was cut at the length limit before it was complete. "
                                       "Try again, or pick a model that writes longer replies.");

    const auto insights = await(provider.extract(QStringLiteral("t"), std::nullopt));
    QVERIFY(!insights.ok());
    // The broken JSON in the content would also fail to parse, but done_reason "length" takes
    // precedence: the kind is ReplyCut, so the user reads about the length limit and not about an
    // unreadable reply.
    QCOMPARE(insights.error().engineError()->kind(), InsightProviderError::Kind::ReplyCut);
    QCOMPARE(insights.error().storableDescription(), cut);
    const auto names = await(provider.resolveSpeakerNames(QStringLiteral("t"), {}));
    QVERIFY(!names.ok());
    QCOMPARE(names.error().localizedDescription(), cut);

    // A reply that ended on its own is read as before.
    server.replace("POST", "/api/chat", 200,
                   R"({"model":"m","message":{"role":"assistant","content":"{\"summary\": \"Done.\"}"},)"
                   R"("done":true,"done_reason":"stop"})");
    const auto whole = await(provider.extract(QStringLiteral("t"), std::nullopt));
    QVERIFY2(whole.ok(), qPrintable(whole.ok() ? QString() : whole.error().localizedDescription()));
    QCOMPARE(whole.value().summary, std::optional<QString>(QStringLiteral("Done.")));
}

void TestOllamaProvider::cancellingAnOperationAbortsTheRequest()
{
    TestHttpServer server;
    // The last value holds the reply back, which keeps the operation under way long enough to be
    // cancelled.
    server.respond("POST", "/api/chat", TestHttpServer::Response{200, chatReply(jsonString(QStringLiteral("{}"))),
                                                                 "application/json", {}, 3000});
    const LogLines log = LogLines::ofCategory(kCategory);
    OllamaProvider provider(server.baseAddress(), QStringLiteral("m"), OllamaProvider::makeClient());
    QFuture<InsightResult<MeetingInsights>> pending = provider.extract(QStringLiteral("t"), std::nullopt);
    // The model's facts are asked first (this server has none to give), then the chat.
    QTRY_COMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().last().path, QByteArray("/api/chat"));
    // Cancelling comes only after the chat request has reached the server, so this covers a
    // request in flight and not one that was never sent. The future then ends as cancelled and
    // without a result, so callers must check isCanceled() before reading one.
    pending.cancel();
    pending.waitForFinished();
    QVERIFY(pending.isCanceled());
    QCOMPARE(pending.resultCount(), 0);
    // Only the starting line: the reply never arrived.
    QCOMPARE(log.lines().size(), 1);
}

// Whatever goes wrong, listModels gives an empty list and logs nothing in this category. A caller
// cannot tell a missing server from one without models; fetchModels is the one that reports the
// reason.
void TestOllamaProvider::listModelsNeverFails()
{
    const LogLines log = LogLines::ofCategory(kCategory);
    const QString nobody = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort());
    QCOMPARE(await(OllamaProvider::listModels(nobody, 2)), QStringList());

    TestHttpServer server;
    server.respond("GET", "/api/tags", 500, "boom");
    QCOMPARE(await(OllamaProvider::listModels(server.baseAddress(), 2)), QStringList());
    // Only "name" is read. An entry that has just "model" is skipped and does not spoil the list.
    server.replace("GET", "/api/tags", 200, R"({"models":[{"model":"no name"}]})");
    QCOMPARE(await(OllamaProvider::listModels(server.baseAddress(), 2)), QStringList());
    // A server that does not answer in time counts as none.
    server.replace("GET", "/api/tags", TestHttpServer::Response{200, R"({"models":[]})", "application/json", {}, 3000});
    // The timeout is in seconds, and 0.3 runs out well before the delayed reply is sent.
    QCOMPARE(await(OllamaProvider::listModels(server.baseAddress(), 0.3)), QStringList());

    server.replace("GET", "/api/tags", 200,
                   R"({"models":[{"name":"qwen3:8b","size":1},{"name":"llama3.1:8b"},{"name":"Mistral"},{"name":"llama3.1:8b"}]})");
    // The names come back sorted by character code, so the capital in "Mistral" puts it ahead of
    // "llama3.1:8b", and duplicates are kept. The suffix "/api/v1/" is removed from the address
    // first, which is why the request below goes to /api/tags.
    QCOMPARE(await(OllamaProvider::listModels(server.baseAddress() + QStringLiteral("/api/v1/"), 2)),
             (QStringList{QStringLiteral("Mistral"), QStringLiteral("llama3.1:8b"), QStringLiteral("llama3.1:8b"),
                          QStringLiteral("qwen3:8b")}));
    QCOMPARE(server.lastRequest().path, QByteArray("/api/tags"));
    QVERIFY(log.lines().isEmpty());
}

void TestOllamaProvider::fetchModels()
{
    TestHttpServer server;
    server.respond("GET", "/api/tags", 200, R"({"models":[{"name":"qwen3:8b"},{"name":"gemma3"}]})");
    auto models = await(OllamaProvider::fetchModels(server.baseAddress() + QStringLiteral("/"), HttpClient::shared()));
    QVERIFY(models.ok());
    // Both fields of a model's entry are filled with its name, and the list is sorted, as the
    // server sent the two in the opposite order.
    QCOMPARE(models.value(), (QList<LLMModelInfo>{{QStringLiteral("gemma3"), QStringLiteral("gemma3")},
                                                  {QStringLiteral("qwen3:8b"), QStringLiteral("qwen3:8b")}}));

    server.replace("GET", "/api/tags", 503, "loading");
    models = await(OllamaProvider::fetchModels(server.baseAddress(), HttpClient::shared()));
    QCOMPARE(models.error().localizedDescription(), QStringLiteral("Ollama had a server error (HTTP 503). Try again later. (loading)"));

    server.replace("GET", "/api/tags", 200, "not json");
    models = await(OllamaProvider::fetchModels(server.baseAddress(), HttpClient::shared()));
    QCOMPARE(models.error().localizedDescription(),
             QStringLiteral("Ollama sent a reply that could not be read. Try again, or pick another model in Settings."));

    // Something else answers at that address.
    server.replace("GET", "/api/tags", 404, "404 page not found");
    models = await(OllamaProvider::fetchModels(server.baseAddress(), HttpClient::shared()));
    QCOMPARE(models.error().localizedDescription(),
             QStringLiteral("Ollama has no list of models at this address. Check the address in Settings. "
                            "(404 page not found)"));

    const QString nobody = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort());
    // The address is given with "/api", yet the error text shows it without, so the message uses
    // the normalized address.
    models = await(OllamaProvider::fetchModels(nobody + QStringLiteral("/api"), HttpClient::shared()));
    QCOMPARE(models.error().source(), InsightFailure::Source::Transport);
    QCOMPARE(models.error().localizedDescription(),
             QStringLiteral("Couldn't get an answer from Ollama at %1. Is the server running? Check the address in "
                            "Settings. (Connection refused)")
                 .arg(nobody));
}

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included after
// it. Without that include the test would not link.
BREVICANTO_TEST_GUILESS_MAIN(TestOllamaProvider)
#include "TestOllamaProvider.moc"
