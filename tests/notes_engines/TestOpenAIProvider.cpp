/*
 * Runs OpenAIProvider and HttpClient against scripted HTTP servers and checks both directions: the
 * exact bytes of the requests and what comes back to the caller. A typical test registers a reply
 * for a path, builds a provider on the server's URL, waits for the call with await, then examines
 * the result or the last request. Two builders produce the same chat answer as one JSON document
 * or as a list of stream events, so rows can cut, reorder or extend a stream at event boundaries.
 * Each test makes its own servers, and the reply has to be registered before the provider is
 * called. Error sentences are compared word for word, so rewording one in the provider means
 * changing the rows here.
 */
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "EngineTestSupport.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/OpenAIProvider.h"
#include "platform/HttpClient.h"
#include "support/Compressed.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using EngineTestSupport::await;
using EngineTestSupport::jsonString;
using namespace Qt::StringLiterals;

namespace {

// Takes each connection, reads the request and closes it without answering.
class HangUpServer {
public:
    // Everything is ready by the time the constructor returns: the socket listens and the port is
    // known before the thread starts, so url() can be used at once. Any failure ends the test
    // program through qFatal.
    HangUpServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero initialisation leaves sin_port at 0, which asks the system for any free port.
        // getsockname below then overwrites the structure with the port really given, so tests
        // running side by side do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("HangUpServer: no port");
        m_port = ntohs(address.sin_port);
        // The thread captures this, so the object has to stay at one address while it runs. The
        // loop ends when accept returns a negative value, which the destructor brings about.
        m_thread = std::thread([this] {
            for (int connection; (connection = ::accept(m_listener, nullptr, nullptr)) >= 0;) {
                // The request is read before closing because TCP answers a close with unread data
                // by a reset, which a client may report differently from an orderly close. The
                // bytes themselves are not looked at.
                char request[65536];
                (void)::recv(connection, request, sizeof request, 0);
                ::close(connection);
            }
        });
    }
    // The order matters. The join waits until the thread has left accept, and only then is the
    // descriptor closed; closing it earlier would let its number be reused while the thread still
    // calls accept on it. Without the join, destroying a running std::thread would terminate the
    // program.
    ~HangUpServer()
    {
        ::shutdown(m_listener, SHUT_RDWR); // ends the accept
        m_thread.join();
        ::close(m_listener);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

private:
    int m_listener = -1;
    // Kept in host byte order, already converted by ntohs, so it can go into the URL as it is.
    int m_port = 0;
    std::thread m_thread;
};

// Holds a line break and an apostrophe, so the expected bodies must pass it through jsonString.
// "Speaker 3" and "Virginia" are the pair the canned name replies map to each other.
const QString kOpenAiTranscript = QStringLiteral("[00:00] You: Let's start.\n[00:03] Speaker 3: Sure, Virginia here.");

// The content is inserted as raw JSON, not as text: pass a string through jsonString, or pass null
// to get "content":null. The finish reason is the opposite, plain text that gets its quotes here.
QByteArray openAiReply(const QByteArray &content, const QByteArray &finishReason = "stop")
{
    return R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)"
           + content + R"(},"finish_reason":")" + finishReason + R"("}]})";
}

// The same answer as a conforming server streams it: one event per piece, the
// finish reason on the last choice, then [DONE].
QList<QByteArray> streamedChatReply(const QStringList &pieces, const QByteArray &finishReason = "stop")
{
    // The list holds one event per piece plus two at the end, so two pieces give four events: 0
    // and 1 the text, 2 the finish reason, 3 [DONE]. Rows that cut or insert events rely on these
    // positions.
    QList<QByteArray> events;
    // The blank line made by the two line breaks is what ends a server-sent event; without it a
    // reader would take the next event as part of this one.
    for (const QString &piece : pieces)
        events.append(R"(data: {"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)"
                      + jsonString(piece) + R"(},"finish_reason":null}]})" + "\n\n");
    // The closing choice has an empty delta, so it adds no text and carries only the reason. It is
    // written even for an empty list of pieces.
    events.append(R"(data: {"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{},"finish_reason":")"
                  + finishReason + R"("}]})" + "\n\n");
    events.append("data: [DONE]\n\n");
    return events;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot of the same name. That slot then runs once per row, with fresh servers and a fresh
// provider each time.
class TestOpenAIProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestBodies_data();
    void requestBodies();
    void chatReplies_data();
    void chatReplies();
    void compressedReplyIsRead_data();
    void compressedReplyIsRead();
    void fetchModelsSortsByIdentifier();
    void slowSteadyStreamIsNotCutOff();
    void errorTextsNameTheEngineAndKeepTheDetail();
    void storedTextIsTheSentence_data();
    void storedTextIsTheSentence();
};

void TestOpenAIProvider::requestBodies_data()
{
    // The temperature columns hold pieces of JSON with their leading comma, not numbers. An empty
    // value therefore removes the whole field from the expected body and leaves no stray comma.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("extractTemperature");
    QTest::addColumn<QByteArray>("namesTemperature");

    QTest::newRow("chat model") << QStringLiteral("gpt-4o-mini") << QByteArray(R"(,"temperature":0.2)")
                                << QByteArray(R"(,"temperature":0)");
    QTest::newRow("reasoning model takes no temperature") << QStringLiteral("o3-mini") << QByteArray() << QByteArray();
    // The model name is matched with regard to case: "o3-mini" loses the temperature, while
    // "O1-custom" is treated as an ordinary chat model and keeps it.
    QTest::newRow("capital O keeps it") << QStringLiteral("O1-custom") << QByteArray(R"(,"temperature":0.2)")
                                        << QByteArray(R"(,"temperature":0)");
}

// Bodies are compared as whole byte strings, so the order of the fields and the absence of spaces
// count as well as the values. Adding or moving a field in the provider breaks both comparisons.
void TestOpenAIProvider::requestBodies()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, extractTemperature);
    QFETCH(QByteArray, namesTemperature);

    TestHttpServer server;
    // An empty JSON object is enough for both calls to succeed, so one registered reply serves the
    // two requests. It comes as one whole document although the request asks for a stream, a form
    // the provider has to accept too.
    server.respond("POST", "/v1/chat/completions", 200, openAiReply(jsonString(QStringLiteral("{}"))));
    // The key goes out exactly as held (a trailing space would be dropped by HTTP itself).
    OpenAIProvider provider(QStringLiteral(" sk-test"), model, HttpClient::shared(), server.url());

    QVERIFY(await(provider.extract(kOpenAiTranscript, std::nullopt)).ok());
    auto request = server.lastRequest();
    QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
    // Two spaces are expected: one belongs to the "Bearer " scheme, the other is the first
    // character of the key.
    QCOMPARE(request.header("authorization"), QByteArray("Bearer  sk-test"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.body, R"({"model":)" + jsonString(model) + R"(,"messages":[{"role":"system","content":)"
                               + jsonString(InsightPrompts::insightsSystemPrompt())
                               + R"(},{"role":"user","content":)" + jsonString(u"Transcript:\n\n" + kOpenAiTranscript)
                               + R"(}],"response_format":{"type":"json_object"})" + extractTemperature
                               + R"(,"max_completion_tokens":16384,"stream":true})");

    // The invitees reach the model through the system prompt only; the user message is the same
    // transcript text as before. This request also differs in its temperature, 0 instead of 0.2,
    // and in its token limit, 4096 instead of 16384.
    const QStringList invitees{QStringLiteral("Virginia")};
    QVERIFY(await(provider.resolveSpeakerNames(kOpenAiTranscript, invitees)).ok());
    request = server.lastRequest();
    QCOMPARE(request.body, R"({"model":)" + jsonString(model) + R"(,"messages":[{"role":"system","content":)"
                               + jsonString(InsightPrompts::speakerNamePrompt(invitees))
                               + R"(},{"role":"user","content":)" + jsonString(u"Transcript:\n\n" + kOpenAiTranscript)
                               + R"(}],"response_format":{"type":"json_object"})" + namesTemperature
                               + R"(,"max_completion_tokens":4096,"stream":true})");
}

// Each row gives one reply and two expected outcomes, because extracting insights and resolving
// names can judge the same bytes differently.
void TestOpenAIProvider::chatReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("extractOutcome");
    QTest::addColumn<QString>("namesOutcome");

    // Outcomes: "ok", "engine: <text>", "reply" (the reader's failure passed on).
    QTest::newRow("mapping and insights") << 200 << openAiReply(jsonString(QStringLiteral("{\"Speaker 3\": \"Virginia\"}")))
                                          << QStringLiteral("ok") << QStringLiteral("ok");
    const QString limited = QStringLiteral("engine: OpenAI is limiting requests. Wait a few minutes, then try again. (Rate limit)");
    QTest::newRow("429 becomes httpError") << 429 << QByteArray(R"({"error":{"message":"Rate limit"}})") << limited << limited;
    const QString serverError = QStringLiteral("engine: OpenAI had a server error (HTTP 500). Try again later. (<no body>)");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so the body is not valid
    // UTF-8. The sentence then shows the placeholder instead of garbled text.
    QTest::newRow("error body not utf-8") << 500 << QByteArray("\xc3\x28 oops") << serverError << serverError;
    // The two calls part here: without a choice there are no insights to return, which is an
    // error, while for names it just means that nobody was recognised.
    QTest::newRow("empty choices") << 200 << QByteArray(R"({"choices":[]})")
                                   << QStringLiteral("engine: OpenAI sent a reply that could not be read. Try again, or pick "
                                                     "another model in Settings.")
                                   << QStringLiteral("ok");
    // The JSON object is split in the middle, so neither piece can be parsed alone. The deltas
    // have to be joined before the answer is read.
    QTest::newRow("streamed answer") << 200 << streamedChatReply({u"{\"Speaker 3\""_s, u": \"Virginia\"}"_s}).join()
                                     << QStringLiteral("ok") << QStringLiteral("ok");
    const QString cut = QStringLiteral("engine: OpenAI's reply was cut at the length limit before it was complete. "
                                       "Try again, or pick a model that writes longer replies.");
    QTest::newRow("streamed answer cut at the limit")
        << 200 << streamedChatReply({u"{\"summary\": \"The"_s}, "length").join() << cut << cut;
    QTest::newRow("whole answer cut at the limit") << 200 << openAiReply(jsonString(u"{\"summary\": \"The"_s), "length")
                                                   << cut << cut;
    // The status line was already sent as 200 when the error appeared in the stream. The expected
    // sentence still speaks of HTTP 500, so the error object decides and not the status of the
    // response.
    const QString streamError = QStringLiteral("engine: OpenAI had a server error (HTTP 500). Try again later. (The server had an error)");
    QTest::newRow("error inside the stream")
        << 200 << QByteArray(R"(data: {"error":{"message":"The server had an error","type":"server_error"}})" "\n\n")
        << streamError << streamError;
    const QString brokenOff = QStringLiteral("engine: OpenAI's reply was broken off before it was complete. Try again.");
    const QList<QByteArray> whole = streamedChatReply({u"{\"Speaker 3\""_s, u": \"Virginia\"}"_s});
    // The two pieces already form a complete JSON object, yet the result must be an error: without
    // a finish reason nothing tells a whole answer from one that merely looks whole.
    QTest::newRow("stream ended before its finish") << 200 << whole.mid(0, 2).join() << brokenOff << brokenOff;
    // Event 2 is the one with the finish reason. Its first 40 bytes stop inside the "object"
    // value, before the reason and the closing blank line, so the fragment must not count as an
    // event.
    QTest::newRow("stream ended inside an event") << 200 << whole.mid(0, 2).join() + whole.at(2).left(40) << brokenOff
                                                  << brokenOff;
    // An empty body under status 200 is reported as a broken-off reply, not as one that could not
    // be read.
    QTest::newRow("stream closed right after its headers") << 200 << QByteArray() << brokenOff << brokenOff;
    // Ends with a space on purpose: the rows append the server's message in parentheses to it.
    const QString tooLong = QStringLiteral("engine: OpenAI could not take the whole meeting: the transcript is longer than "
                                           "the model can read at once (HTTP 400). Pick a model with a larger context "
                                           "window in Settings. ");
    QTest::newRow("400 context length exceeded")
        << 400
        << QByteArray(R"({"error":{"message":"This model's maximum context length is 128000 tokens. However, your )"
                      R"(messages resulted in 130512 tokens.","type":"invalid_request_error","param":"messages",)"
                      R"("code":"context_length_exceeded"}})")
        << tooLong + u"(This model's maximum context length is 128000 tokens. However, your messages resulted in 130512 tokens.)"_s
        << tooLong + u"(This model's maximum context length is 128000 tokens. However, your messages resulted in 130512 tokens.)"_s;
    // The error's own code says what it stands for, as a server of this API streams it.
    const QString streamedTooLong = tooLong + u"(the request exceeds the available context size, try increasing it)"_s;
    QTest::newRow("error inside the stream with its code")
        << 200
        << QByteArray(R"(data: {"error":{"code":400,"message":"the request exceeds the available context size, try )"
                      R"(increasing it","type":"exceed_context_size_error"}})" "\n\n")
        << streamedTooLong << streamedTooLong;
    const QString region = QStringLiteral("engine: OpenAI refused access (HTTP 403). (Country, "
                                          "region, or territory not supported)");
    // A 403 does not by itself mean a bad key. The sentence must not send the user to the key
    // setting when the server gives another reason.
    QTest::newRow("403 not about the key keeps the server's message")
        << 403
        << QByteArray(R"({"error":{"code":"unsupported_country_region_territory","message":"Country, region, or )"
                      R"(territory not supported","param":null,"type":"request_forbidden"}})")
        << region << region;
    const QString unknownModel = QStringLiteral("engine: OpenAI does not know the model. Pick another model in Settings. "
                                                "(The model `gpt-4.1` does not exist or you do not have access to it.)");
    // Together with the next row this shows that a 404 has two meanings: the API's own error code
    // points to the model, while a plain web page points to a wrong address.
    QTest::newRow("404 unknown model")
        << 404
        << QByteArray(R"({"error":{"message":"The model `gpt-4.1` does not exist or you do not have access to it.",)"
                      R"("type":"invalid_request_error","param":null,"code":"model_not_found"}})")
        << unknownModel << unknownModel;
    const QString wrongAddress = QStringLiteral("engine: OpenAI's chat service was not found at its address (HTTP 404). "
                                                "Check the internet connection, then try again. (404 Not Found)");
    QTest::newRow("404 page of a web server") << 404 << EngineTestSupport::webServerPage(404, "Not Found") << wrongAddress
                                              << wrongAddress;
    const QString badGateway = QStringLiteral("engine: OpenAI had a server error (HTTP 502). Try again later. (502 Bad Gateway)");
    QTest::newRow("502 page of a proxy") << 502 << EngineTestSupport::webServerPage(502, "Bad Gateway") << badGateway
                                         << badGateway;
    // Older servers and proxies write their pages in Latin-1 or Windows-1252.
    const QString unavailable = QStringLiteral("engine: OpenAI had a server error (HTTP 503). Try again later. "
                                               "(Service indisponible \u2013 r\u00e9essayez)");
    // Byte 0x96 is an en dash in Windows-1252 but a control character in Latin-1, so the declared
    // charset has to be honoured. The literals are split after \xe9 and \xc9 because the letters
    // that follow are hex digits and would be read as part of the escape.
    QTest::newRow("503 page of a proxy in Windows-1252")
        << 503
        << QByteArray("<html><head><meta charset=\"windows-1252\"><title>Service indisponible \x96 r\xe9" "essayez</title>"
                      "</head><body>\xc9" "chec</body></html>")
        << unavailable << unavailable;
    // A bare "engine" asks only for the source and the start of the sentence, since the rest of
    // the text is not fixed by this row. For names the same reply counts as a failure of the
    // reader.
    QTest::newRow("null content") << 200 << openAiReply("null") << QStringLiteral("engine") << QStringLiteral("reply");
    // A network that wants a sign-in first answers with its own page, status 200.
    const auto portal = [](const QString &title) -> QString {
        return QStringLiteral("engine: OpenAI's address answered with a web page instead of the engine's reply. If the "
                              "network asks you to sign in, sign in to it in a browser; otherwise check the internet "
                              "connection. Then try again. (")
            + title + u')';
    };
    QTest::newRow("a network's sign-in page")
        << 200 << QByteArray("<!DOCTYPE html>\n<html><head><title>Guest Wi-Fi</title></head><body>Accept</body></html>")
        << portal(u"Guest Wi-Fi"_s) << portal(u"Guest Wi-Fi"_s);
    // No charset is declared and the lone 0xE9 is not valid UTF-8, so the title can only come out
    // right if the bytes are then read as Latin-1.
    QTest::newRow("a network's sign-in page in Latin-1")
        << 200 << QByteArray("<!DOCTYPE html>\n<html><head><title>Wi-Fi du caf\xe9</title></head><body></body></html>")
        << portal(u"Wi-Fi du caf\u00e9"_s) << portal(u"Wi-Fi du caf\u00e9"_s);
    // The provider's own filter stopped the answer part-way.
    const QString filtered = QStringLiteral("engine: OpenAI's reply was stopped by the provider's content filter before "
                                            "it was complete. Try again, or pick another model in Settings.");
    QTest::newRow("whole answer stopped by the content filter")
        << 200 << openAiReply(jsonString(u"{\"summary\": \"The"_s), "content_filter") << filtered << filtered;
    // The one piece is unfinished JSON. The finish reason has to be looked at before parsing, or
    // the user would be told about a malformed answer instead of the filter.
    QTest::newRow("streamed answer stopped by the content filter")
        << 200 << streamedChatReply({u"{\"Speaker 3\""_s}, "content_filter").join() << filtered << filtered;
    // The codes of the errors a server of this API puts in a stream or a whole 200 reply.
    const QString tokensPerMinute = u"Rate limit reached for gpt-4.1 in organization org-1 on tokens per min (TPM): "
                                    "Limit 30000, Used 30000, Requested 900."_s;
    const QByteArray rateLimitDocument = R"({"error":{"message":")" + tokensPerMinute.toUtf8()
                                         + R"(","type":"tokens","param":null,"code":"rate_limit_exceeded"}})";
    const QString limitedByTokens = u"engine: OpenAI is limiting requests. Wait a few minutes, then try again. ("_s
                                    + tokensPerMinute + u')';
    QTest::newRow("rate limit inside the stream") << 200 << "data: " + rateLimitDocument + "\n\n" << limitedByTokens
                                                  << limitedByTokens;
    QTest::newRow("rate limit as the whole reply") << 200 << rateLimitDocument << limitedByTokens << limitedByTokens;
    // The error's code outranks the status: the same document under 403 must give the rate limit
    // sentence, not the one about refused access.
    QTest::newRow("403 about tokens per minute") << 403 << rateLimitDocument << limitedByTokens << limitedByTokens;
    const QString contextMessage = u"This model's maximum context length is 128000 tokens. However, your messages "
                                   "resulted in 130512 tokens."_s;
    const QByteArray contextDocument = R"({"error":{"message":")" + contextMessage.toUtf8()
                                       + R"(","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})";
    QTest::newRow("context length inside the stream") << 200 << "data: " + contextDocument + "\n\n"
                                                      << tooLong + u'(' + contextMessage + u')'
                                                      << tooLong + u'(' + contextMessage + u')';
    QTest::newRow("context length as the whole reply") << 200 << contextDocument << tooLong + u'(' + contextMessage + u')'
                                                       << tooLong + u'(' + contextMessage + u')';
    // The model refused: its "refusal" text stands in the message, or in the
    // stream's deltas, where the content would be.
    const QString refused = u"engine: OpenAI's reply was stopped by the model's refusal before it was complete. "
                            "Trying again brings the same refusal: pick another model in Settings."_s;
    const QByteArray refusal = jsonString(u"I'm sorry, I can't help with that."_s);
    // The finish reason is an ordinary "stop" and the content is null, so only the "refusal" field
    // tells this reply from the "null content" row.
    QTest::newRow("whole answer refused")
        << 200
        << QByteArray(R"({"id":"c","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
                      R"("content":null,"refusal":)" + refusal + R"(},"finish_reason":"stop"}]})")
        << refused << refused;
    const QByteArray refusalDelta = R"(data: {"id":"c","object":"chat.completion.chunk","choices":[{"index":0,)"
                                    R"("delta":{"refusal":)" + refusal + R"(},"finish_reason":null}]})" "\n\n";
    // With no pieces the list holds just the finish event and [DONE]. Inserting at 0 puts the
    // refusal in front of both, where the first text would stand.
    QList<QByteArray> streamedRefusal = streamedChatReply({});
    streamedRefusal.insert(0, refusalDelta);
    QTest::newRow("streamed answer refused") << 200 << streamedRefusal.join() << refused << refused;
    QList<QByteArray> refusedPartWay = streamedChatReply({u"{\"summary\": \"The"_s});
    // Position 1 lies between the text piece and the finish event, so the refusal arrives after
    // some content has been collected. That content must not hide it.
    refusedPartWay.insert(1, refusalDelta);
    QTest::newRow("streamed answer refused part-way") << 200 << refusedPartWay.join() << refused << refused;
    // The reply itself is well formed and complete; only the model's text is not JSON. Such a
    // failure belongs to the reader of the answer, not to the engine.
    QTest::newRow("model answered prose") << 200 << openAiReply(jsonString(QStringLiteral("I cannot help with that.")))
                                          << QStringLiteral("reply") << QStringLiteral("reply");
}

// Sends both kinds of request against the row's reply and holds each result against its own
// expected outcome.
void TestOpenAIProvider::chatReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, extractOutcome);
    QFETCH(QString, namesOutcome);

    TestHttpServer server;
    server.respond("POST", "/v1/chat/completions", status, body);
    OpenAIProvider provider(QStringLiteral("k"), QStringLiteral("gpt-4.1"), HttpClient::shared(), server.url());

    // Generic because the two calls return different result types. The tests go from the outside
    // in: success or failure first, then the source of the failure, then its text.
    const auto check = [](const auto &result, const QString &outcome) {
        if (outcome == QLatin1String("ok"))
            return result.ok();
        if (result.ok())
            return false;
        if (outcome == QLatin1String("reply"))
            return result.error().source() == InsightFailure::Source::Reply;
        if (result.error().source() != InsightFailure::Source::Engine)
            return false;
        // Drops the 8 characters of "engine: " and leaves the sentence. The bare "engine" has only
        // 6, so mid(8) gives an empty string and the comparison falls back to the start of the
        // sentence.
        const QString text = outcome.mid(QStringLiteral("engine: ").size());
        return text.isEmpty() ? result.error().localizedDescription().startsWith(
                                    QStringLiteral("OpenAI sent a reply that could not be read. "))
                              : result.error().localizedDescription() == text;
    };
    const auto insights = await(provider.extract(kOpenAiTranscript, std::nullopt));
    QVERIFY2(check(insights, extractOutcome),
             qPrintable(insights.ok() ? QStringLiteral("ok") : insights.error().localizedDescription()));
    const auto names = await(provider.resolveSpeakerNames(kOpenAiTranscript, {}));
    QVERIFY2(check(names, namesOutcome), qPrintable(names.ok() ? QStringLiteral("ok") : names.error().localizedDescription()));
    // Matches the "empty choices" row alone, since the other replies have an object inside the
    // brackets. Calling value() is fine here because the check above has already established
    // success.
    if (status == 200 && body.contains("choices\":[]"))
        QVERIFY(names.value().isEmpty());
}

// A server that compresses its reply although it was asked not to.
void TestOpenAIProvider::compressedReplyIsRead_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("gzip") << QByteArray("gzip");
    QTest::newRow("deflate") << QByteArray("deflate");
}

void TestOpenAIProvider::compressedReplyIsRead()
{
    QFETCH(QByteArray, encoding);
    // The pieces join to {"summary": "Budget approved."}. The whole event stream is compressed as
    // one block, so it has to be unpacked before it can be split into events.
    const QByteArray reply = streamedChatReply({u"{\"summary\": "_s, u"\"Budget approved.\"}"_s}).join();
    TestHttpServer server;
    TestHttpServer::Response response{200, Compressed::compress(reply, encoding == "gzip" ? Compressed::Format::gzip
                                                                                           : Compressed::Format::deflate),
                                      "text/event-stream"};
    // The header has to name the format the body was really compressed with, which is why both
    // come from the same column.
    response.headers = {{"Content-Encoding", encoding}};
    server.respond("POST", "/v1/chat/completions", response);
    OpenAIProvider provider(QStringLiteral("k"), QStringLiteral("gpt-4.1"), HttpClient::shared(), server.url());
    const auto insights = await(provider.extract(kOpenAiTranscript, std::nullopt));
    QVERIFY2(insights.ok(), qPrintable(insights.ok() ? QString() : insights.error().localizedDescription()));
    QCOMPARE(insights.value().summary, u"Budget approved."_s);
    QCOMPARE(server.lastRequest().header("accept-encoding"), QByteArray("identity"));
}

void TestOpenAIProvider::fetchModelsSortsByIdentifier()
{
    TestHttpServer server;
    // The identifiers are deliberately out of order and some entries lack "owned_by", so the list
    // must be sorted on this side and the field cannot be required.
    server.respond("GET", "/v1/models", 200,
                   R"({"object":"list","data":[{"id":"gpt-4o","owned_by":"system"},{"id":"dall-e-3"},)"
                   R"({"id":"GPT-X"},{"id":"gpt-4"},{"id":"babbage-002","owned_by":"system"}]})");
    auto models = await(OpenAIProvider::fetchModels(QStringLiteral("sk-list"), HttpClient::shared(), server.url()));
    QVERIFY(models.ok());
    QStringList ids;
    for (const LLMModelInfo &model : models.value()) {
        ids.append(model.id);
        // The reply carries no separate display name, so the identifier stands in for it.
        QCOMPARE(model.displayName, model.id);
    }
    // Sorting goes by character code, not by alphabet: 'G' is 0x47 and 'b' is 0x62, so "GPT-X"
    // comes before "babbage-002". "gpt-4" precedes "gpt-4o" because it is its prefix.
    QCOMPARE(ids, (QStringList{QStringLiteral("GPT-X"), QStringLiteral("babbage-002"), QStringLiteral("dall-e-3"),
                               QStringLiteral("gpt-4"), QStringLiteral("gpt-4o")}));
    const auto request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-list"));
    // A GET has no body, so it must not announce a type for one.
    QVERIFY(!request.hasHeader("content-type"));

    // An empty "data" array is a valid answer with no models. The reply further down has no "data"
    // at all and must fail, so that a foreign format is not mistaken for an empty list.
    server.replace("GET", "/v1/models", 200, R"({"data":[]})");
    models = await(OpenAIProvider::fetchModels(QStringLiteral("k"), HttpClient::shared(), server.url()));
    QVERIFY(models.ok());
    QVERIFY(models.value().isEmpty());

    server.replace("GET", "/v1/models", 200, R"({"models":[]})");
    models = await(OpenAIProvider::fetchModels(QStringLiteral("k"), HttpClient::shared(), server.url()));
    QVERIFY(!models.ok());
    QVERIFY(models.error().localizedDescription().startsWith(QStringLiteral("OpenAI sent a reply that could not be read. ")));
}

void TestOpenAIProvider::slowSteadyStreamIsNotCutOff()
{
    // The whole answer takes twice the allowed silence, but pieces keep coming.
    TestHttpServer server;
    TestHttpServer::Response response;
    response.contentType = "text/event-stream";
    // Each event is its own chunk, sent with a pause between one and the next, so the client sees
    // steady but slow progress.
    response.chunks = streamedChatReply(EngineTestSupport::slowSummaryPieces());
    response.chunkIntervalMs = EngineTestSupport::kSlowPieceIntervalMs;
    server.respond("POST", "/v1/chat/completions", response);
    // The limit has to restart with each piece that arrives. Were it counted over the whole
    // request, this test would fail. The client is built just for this test, so the short limit
    // does not reach the shared one.
    const HttpClient::Config config{.requestTimeoutSeconds = EngineTestSupport::kSilenceLimitSeconds};
    OpenAIProvider provider(QStringLiteral("k"), QStringLiteral("gpt-4.1"),
                            HttpClient::ephemeral(config), server.url());

    const auto insights = await(provider.extract(kOpenAiTranscript, std::nullopt));
    QVERIFY2(insights.ok(), qPrintable(insights.ok() ? QString() : insights.error().localizedDescription()));
    QCOMPARE(insights.value().summary, std::optional<QString>(u"Budget approved."_s));
}

void TestOpenAIProvider::errorTextsNameTheEngineAndKeepTheDetail()
{
    // The server's message repeats the very key the provider is given below. The 300 dots make it
    // long enough to be shortened for display, and the error code after it must survive in the
    // log.
    const QByteArray document = R"({"error":{"message":"Incorrect API key provided: sk-proj-abcdef123456. You can find )"
                                R"(your API key at https://platform.example/account/api-keys.)" + QByteArray(300, '.')
                                + R"(","type":"invalid_request_error","code":"invalid_api_key"}})";
    TestHttpServer server;
    server.respond("POST", "/v1/chat/completions", 401, document);
    OpenAIProvider provider(QStringLiteral("sk-proj-abcdef123456"), QStringLiteral("gpt-4.1"), HttpClient::shared(),
                            server.url());
    const auto result = await(provider.extract(kOpenAiTranscript, std::nullopt));
    QVERIFY(!result.ok());

    const QString shown = result.error().localizedDescription();
    QVERIFY2(shown.startsWith(u"OpenAI did not accept the API key. Check the key in Settings. (Incorrect API key provided: "
                              "[redacted]. You can find"_s),
             qPrintable(shown));
    // The text ends in an ellipsis and the closing parenthesis, which shows that the long message
    // was cut and the sentence still closed properly.
    QVERIFY(shown.endsWith(u"\u2026)"_s));
    QVERIFY(!shown.contains(u"invalid_api_key"_s));
    QVERIFY(!shown.contains(u"sk-proj"_s));

    // For an engine error the text to be stored equals the text shown, so the shortening and the
    // removal of the key apply to both.
    QCOMPARE(result.error().storableDescription(), shown);
    // The logged form has two parts: the sentence without its parenthesis, then a new line with
    // the status and the server's document. The error code is found only here, but the key must be
    // gone here as well.
    const QString stored = result.error().loggedDescription();
    QVERIFY(stored.startsWith(u"OpenAI did not accept the API key. Check the key in Settings.\nHTTP 401: {"_s));
    QVERIFY(stored.contains(u"\"code\":\"invalid_api_key\"}}"_s));
    QVERIFY(!stored.contains(u"sk-proj"_s));

    // The model's own text that is not the JSON asked for.
    server.replace("POST", "/v1/chat/completions", 200, openAiReply(jsonString(u"Sure! Here are the notes: {"_s)));
    const auto prose = await(provider.extract(kOpenAiTranscript, std::nullopt));
    QVERIFY(!prose.ok());
    QCOMPARE(prose.error().source(), InsightFailure::Source::Reply);
    QCOMPARE(prose.error().localizedDescription(),
             u"OpenAI's answer was not in the expected form. Try again, or pick another model in Settings."_s);
    // The sentence is a single line, so a line break shows that the log adds further detail below
    // it.
    QVERIFY(prose.error().loggedDescription().contains(u"\n"_s));
}

void TestOpenAIProvider::storedTextIsTheSentence_data()
{
    // The connection row uses this column as a switch as well as a status, so 0 must not be used
    // for a real response.
    QTest::addColumn<int>("status"); // 0: the server hangs up without a word
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("stored");

    QTest::newRow("401") << 401 << QByteArray(R"({"error":{"message":"Invalid API Key","type":"auth"}})")
                         << u"OpenAI did not accept the API key. Check the key in Settings. (Invalid API Key)"_s;
    QTest::newRow("500") << 500 << QByteArray(R"({"error":{"code":500,"message":"model crashed"}})")
                         << u"OpenAI had a server error (HTTP 500). Try again later. (model crashed)"_s;
    QTest::newRow("dropped connection") << 0 << QByteArray()
                                        << u"Couldn't get an answer from OpenAI. Check the internet connection, then "
                                           "try again. (Connection closed)"_s;
}

void TestOpenAIProvider::storedTextIsTheSentence()
{
    // What a meeting keeps and its banner shows: one line, no JSON; the log has the rest.
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, stored);
    TestHttpServer server;
    server.respond("POST", "/v1/chat/completions", status, body);
    HangUpServer hangUp;
    // Both servers run for each row and only the address decides which one is asked. With status 0
    // the reply registered above is therefore not fetched.
    const QUrl base = status ? server.url() : hangUp.url();
    OpenAIProvider provider(QStringLiteral("k"), QStringLiteral("gpt-4.1"), HttpClient::ephemeral({}), base);
    const auto result = await(provider.extract(kOpenAiTranscript, std::nullopt));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().storableDescription(), stored);
    // The body closes the logged text unchanged, so the full JSON can be found there while the
    // stored sentence holds only its message. The dropped connection has no body to look for.
    if (!body.isEmpty())
        QVERIFY(result.error().loggedDescription().endsWith(QString::fromUtf8(body)));
}

// The class is declared in a source file, so its moc output has to be included after it; without
// that the Q_OBJECT class would not link.
BREVICANTO_TEST_GUILESS_MAIN(TestOpenAIProvider)
#include "TestOpenAIProvider.moc"
