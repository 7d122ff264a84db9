/*
 * Sends real HTTP exchanges through HttpClient to servers started by the tests and checks both
 * ends: what the future delivers and what the server recorded. A typical test first scripts
 * replies on a TestHttpServer, then fills an HttpRequest, sends it and inspects the HttpResult.
 * Three outcomes are kept apart throughout: a reply with whatever status is ok(), a failure
 * carries a kind and a description, and a cancelled future holds no result. Decoding of compressed
 * bodies runs on ComputeWork::pool(), which the whole process shares; some tests fill that pool or
 * wait on its active thread count, so a test that left work running there would disturb later
 * ones.
 */
#include <QtTest>

#include <QProcess>
#include <QThreadPool>

#include <limits>

#include "platform/ComputeWork.h"
#include "platform/HttpClient.h"
#include "support/Compressed.h"
#include "support/HeldJobs.h"
#include "support/PeakMemory.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A reply as an engine sends it.
const char kPlain[] = "{\"message\":{\"role\":\"assistant\",\"content\":\"Budget approved.\"},\"done\":true}";

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private:
    // Blocks the calling thread without running its event loop, so both the client and the test
    // server have to make progress on other threads. It suits requests that run to their end: a
    // cancelled future has no result for result() to return, which is why the cancelling tests
    // wait on the future themselves.
    static HttpResult sendAndWait(const HttpClient &client, const HttpRequest &request)
    {
        QFuture<HttpResult> future = client.send(request);
        future.waitForFinished();
        return future.result();
    }

private Q_SLOTS:
    // QtTest runs these slots in the order declared and calls a slot ending in _data first, to
    // fill the table for the slot of the same name.
    void deliversRequestAndRawReply_data();
    void deliversRequestAndRawReply();
    void connectionRefusedIsAFailure();
    void silentServerTimesOut();
    void resourceTimeoutBoundsTheWholeExchange();
    void cancellingTheFutureAbortsTheExchange();
    void sendThenConvertsAndCancels();
    void redirects_data();
    void redirects();
    void redirectLoopIsGivenUp();
    void compressedBodiesAreDecoded_data();
    void compressedBodiesAreDecoded();
    void compressionBombsAreRefused_data();
    void compressionBombsAreRefused();
    void stackedCodingsCountAgainstTheBound();
    void cancellingStopsTheDecode();
    void quitDuringADecodeIsNotWaitedFor();
    void repliesAreHeldToTheirBound_data();
    void repliesAreHeldToTheirBound();
    void droppedClientFinishesItsRequests();
    void invalidUrlIsRefused();
};

void TestHttpClient::deliversRequestAndRawReply_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("requestBody");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("replyBody");

    QTest::newRow("post json, 200") << QByteArray("POST") << QByteArray(R"({"b":1,"a":"x"})") << 200
                                    << QByteArray(R"({"ok":true})");
    // An error status is still a delivered reply: the test expects ok() with the 404 and its body,
    // not a failure.
    QTest::newRow("get, 404 keeps body") << QByteArray("GET") << QByteArray() << 404 << QByteArray("no such thing");
    // Neither body is readable text, and 0xff 0xfe is not valid UTF-8, so a conversion to a string
    // and back along the way would change the bytes and fail the comparison. The space after \xfe
    // also ends the hex escape; without it the b of "broken" would be read as another hex digit.
    QTest::newRow("post, 500 with invalid utf-8") << QByteArray("POST") << QByteArray("\x01\x02") << 500
                                                  << QByteArray("\xff\xfe broken");
    QTest::newRow("get, 200 empty") << QByteArray("GET") << QByteArray() << 200 << QByteArray();
}

void TestHttpClient::deliversRequestAndRawReply()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, requestBody);
    QFETCH(int, status);
    QFETCH(QByteArray, replyBody);

    TestHttpServer server;
    server.respond(method, "/v1/thing", status, replyBody);

    HttpRequest request;
    request.url = server.url(QStringLiteral("/v1/thing"));
    request.method = method;
    request.setHeader("Content-Type", "application/json").setHeader("X-Custom", "value 1");
    request.body = requestBody;

    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    // The message is an argument that QVERIFY2 may evaluate even when the check passes, so error()
    // is read only if there is one.
    QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description));
    QCOMPARE(result.value().statusCode, status);
    QCOMPARE(result.value().body, replyBody);

    // One request, no more: a silent second attempt would show up here.
    QCOMPARE(server.requests().size(), 1);
    const auto seen = server.lastRequest();
    QCOMPARE(seen.method, method);
    QCOMPARE(seen.path, QByteArray("/v1/thing"));
    // Looked up in lower case although it was set as X-Custom, since HTTP header names do not
    // depend on case.
    QCOMPARE(seen.header("x-custom"), QByteArray("value 1"));
    QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
    QCOMPARE(seen.body, requestBody);
}

void TestHttpClient::connectionRefusedIsAFailure()
{
    HttpRequest request;
    // Nothing listens on the port, so the system itself refuses the connection and no server has
    // to be scripted.
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/tags").arg(TestHttpServer::unusedPort()));
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::Network);
    // Just the one word is looked for, in upper or lower case, so the rest of the wording may
    // vary.
    QVERIFY(result.error().localizedDescription().contains(QLatin1String("refused"), Qt::CaseInsensitive));
}

void TestHttpClient::silentServerTimesOut()
{
    TestHttpServer server;
    server.respond("GET", "/slow", TestHttpServer::Response{200, "late", "text/plain", {}, 3000});

    HttpRequest request;
    request.url = server.url(QStringLiteral("/slow"));
    // Far shorter than the server takes to answer, so the timeout is what ends the exchange.
    request.timeoutSeconds = 0.3;
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::TimedOut);
    QCOMPARE(result.error().localizedDescription(), QStringLiteral("The request timed out."));
}

void TestHttpClient::resourceTimeoutBoundsTheWholeExchange()
{
    TestHttpServer server;
    server.respond("GET", "/slow", TestHttpServer::Response{200, "late", "text/plain", {}, 3000});

    // The request itself would wait long enough; the client's overall bound does not.
    auto client = HttpClient::ephemeral({60, 0.3});
    HttpRequest request;
    request.url = server.url(QStringLiteral("/slow"));
    const HttpResult result = sendAndWait(*client, request);
    QVERIFY(!result.ok());
    // The client's overall bound ends in the same kind as the request's own timeout, so callers
    // have one case to handle.
    QCOMPARE(result.error().kind, HttpFailure::Kind::TimedOut);
}

void TestHttpClient::cancellingTheFutureAbortsTheExchange()
{
    TestHttpServer server;
    server.respond("GET", "/slow", TestHttpServer::Response{200, "late", "text/plain", {}, 3000});
    server.respond("GET", "/after", 200, "fine");

    auto client = HttpClient::ephemeral({});
    HttpRequest request;
    request.url = server.url(QStringLiteral("/slow"));
    QFuture<HttpResult> future = client->send(request);
    // Waits until the server has seen the request. Cancelling earlier could stop it before it was
    // sent, and the test would then say nothing about an exchange under way.
    QTRY_COMPARE(server.requests().size(), 1);
    future.cancel();
    // The future still has to be finished by the client after cancel(); this would hang if the
    // client dropped the exchange without doing so.
    future.waitForFinished();
    QVERIFY(future.isCanceled());
    // Cancelling yields no result at all, rather than a result holding an error.
    QCOMPARE(future.resultCount(), 0);

    // The client stays usable after a cancelled exchange.
    request.url = server.url(QStringLiteral("/after"));
    const HttpResult after = sendAndWait(*client, request);
    QVERIFY(after.ok());
    QCOMPARE(after.value().body, QByteArray("fine"));
}

void TestHttpClient::sendThenConvertsAndCancels()
{
    TestHttpServer server;
    server.respond("GET", "/fast", 201, "made");
    server.respond("GET", "/slow", TestHttpServer::Response{200, "late", "text/plain", {}, 3000});
    auto client = HttpClient::ephemeral({});

    HttpRequest request;
    request.url = server.url(QStringLiteral("/fast"));
    // Handles both outcomes, so a failed exchange also becomes a string and shows its description
    // in the comparison below. For status 201 and body "made" it gives "201 made".
    const auto describe = [](const HttpResult &result) {
        return result.ok() ? QString::number(result.value().statusCode) + u' ' + QString::fromUtf8(result.value().body)
                           : result.error().description;
    };
    QFuture<QString> converted = client->sendThen<QString>(request, describe);
    converted.waitForFinished();
    QCOMPARE(converted.result(), QStringLiteral("201 made"));

    // Cancelling the converted future reaches the exchange underneath.
    request.url = server.url(QStringLiteral("/slow"));
    // Long enough that the timeout cannot end the exchange before the cancellation does.
    request.timeoutSeconds = 30;
    QFuture<QString> pending = client->sendThen<QString>(request, describe);
    // The count includes the earlier /fast request, so 2 means that /slow has arrived.
    QTRY_COMPARE(server.requests().size(), 2);
    pending.cancel();
    pending.waitForFinished();
    QVERIFY(pending.isCanceled());
    QCOMPARE(pending.resultCount(), 0);
}

// The rows describe one rule: a redirect is followed when the method can stay as it is and neither
// a key nor a body would go to another server. Otherwise the redirect itself is the reply, with
// its 3xx status and no request at the target.
void TestHttpClient::redirects_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("redirect");
    // Whether the request carries an x-api-key header.
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<bool>("sameServer");
    QTest::addColumn<int>("expectedStatus");
    // Counted at the target's path. It shows that a request was really withheld, which the status
    // alone would not prove.
    QTest::addColumn<int>("requestsAtTarget");

    QTest::newRow("plain request follows to another server") << QByteArray("GET") << 307 << false << false << 200 << 1;
    QTest::newRow("keyed request stops before another server") << QByteArray("GET") << 307 << true << false << 307 << 0;
    QTest::newRow("keyed request follows on the same server") << QByteArray("GET") << 307 << true << true << 200 << 1;
    QTest::newRow("GET follows a 302") << QByteArray("GET") << 302 << false << false << 200 << 1;
    // A 301, 302 or 303 would make a POST a GET without its body.
    QTest::newRow("POST stops at a 301") << QByteArray("POST") << 301 << false << true << 301 << 0;
    QTest::newRow("POST stops at a 303") << QByteArray("POST") << 303 << false << true << 303 << 0;
    // A body (a transcript) goes to the server it was sent to, or nowhere.
    QTest::newRow("POST stops at a 307 before another server") << QByteArray("POST") << 307 << false << false << 307 << 0;
    QTest::newRow("POST stops at a 308 before another server") << QByteArray("POST") << 308 << false << false << 308 << 0;
    QTest::newRow("POST follows a 307 with its body on the same server")
        << QByteArray("POST") << 307 << false << true << 200 << 1;
    QTest::newRow("keyed POST follows a 308 on the same server") << QByteArray("POST") << 308 << true << true << 200 << 1;
    QTest::newRow("keyed POST stops before another server") << QByteArray("POST") << 308 << true << false << 308 << 0;
}

void TestHttpClient::redirects()
{
    QFETCH(QByteArray, method);
    QFETCH(int, redirect);
    QFETCH(bool, keyed);
    QFETCH(bool, sameServer);
    QFETCH(int, expectedStatus);
    QFETCH(int, requestsAtTarget);

    TestHttpServer origin;
    TestHttpServer other;
    // A reference, because the requests recorded by this very server are counted at the end.
    TestHttpServer &target = sameServer ? origin : other;
    target.respond(method, "/moved-here", 200, "arrived");
    // The target answers the other method too. If the client turned a POST into a GET, that
    // request would arrive and be caught by the method check below instead of ending in some
    // unrelated error.
    target.respond(method == "GET" ? "POST" : "GET", "/moved-here", 200, "arrived by another method");
    const QUrl moved = target.url(QStringLiteral("/moved-here"));
    origin.redirect(method, "/v1/models", moved, redirect);

    HttpRequest request;
    request.url = origin.url(QStringLiteral("/v1/models"));
    request.method = method;
    if (method == "POST")
        request.body = R"({"model":"m"})";
    if (keyed)
        request.setHeader("x-api-key", "sk-secret");
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    // A redirect that is not followed still counts as a delivered reply, so this holds for each
    // row.
    QVERIFY(result.ok());
    QCOMPARE(result.value().statusCode, expectedStatus);
    // A redirect not followed says where it pointed.
    QCOMPARE(result.value().redirectedTo, expectedStatus == 200 ? QUrl() : moved);

    // Bodies come as they are (Qt 6.4 crashed now and then decoding a
    // redirect's compressed body).
    for (const auto &seen : origin.requests() + other.requests())
        QCOMPARE(seen.header("accept-encoding"), QByteArray("identity"));
    // The path has to be checked as well: on the rows with one server, target is origin and has
    // also recorded the first request to /v1/models.
    int arrived = 0;
    for (const auto &seen : target.requests()) {
        if (seen.path == "/moved-here") {
            ++arrived;
            QCOMPARE(seen.method, method);
            QCOMPARE(seen.body, request.body);
            QCOMPARE(seen.header("x-api-key"), keyed ? QByteArray("sk-secret") : QByteArray());
        }
    }
    QCOMPARE(arrived, requestsAtTarget);
}

// A server that sends the request round for ever: the client gives up
// after its limit and says it was a loop.
void TestHttpClient::redirectLoopIsGivenUp()
{
    TestHttpServer server;
    // /a and /b point at each other for ever, while /c leads to /d in one step and serves as the
    // counterexample.
    server.redirect("GET", "/a", server.url(u"/b"_s), 302);
    server.redirect("GET", "/b", server.url(u"/a"_s), 302);
    server.redirect("GET", "/c", server.url(u"/d"_s), 302);
    server.respond("GET", "/d", 200, "arrived");

    HttpRequest request;
    request.url = server.url(u"/a"_s);
    const HttpResult looped = sendAndWait(*HttpClient::shared(), request);
    // Giving up is no failure: the last 302 is handed over as the reply, with redirectLoop set to
    // tell it from a redirect that was declined.
    QVERIFY(looped.ok());
    QCOMPARE(looped.value().statusCode, 302);
    QVERIFY(looped.value().redirectLoop);
    // The first request plus one for each redirect followed. With a limit of 3, say, the server
    // would see 4 requests, and the fourth reply would be the 302 handed back.
    QCOMPARE(server.requests().size(), HttpClient::kMostRedirects + 1);

    // A redirect that arrives is no loop.
    request.url = server.url(u"/c"_s);
    const HttpResult arrived = sendAndWait(*HttpClient::shared(), request);
    QVERIFY(arrived.ok());
    QCOMPARE(arrived.value().statusCode, 200);
    QVERIFY(!arrived.value().redirectLoop);
}

// What servers that compress anyway send, as a browser or zlib's own gzip
// reader would read it.
void TestHttpClient::compressedBodiesAreDecoded_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<QByteArray>("body");  // as sent
    QTest::addColumn<QString>("expected"); // empty: the body decodes to kPlain

    const QByteArray plain = kPlain;
    const QByteArray gzip = Compressed::compress(plain, Compressed::Format::gzip);
    QTest::newRow("gzip") << "gzip"_ba << gzip << QString();
    // A gzip body may consist of several members in a row, which decode to their contents joined.
    // A decoder that stopped after the first would return just the first 20 bytes of kPlain.
    QTest::newRow("two gzip members") << "gzip"_ba
                                      << Compressed::compress(plain.left(20), Compressed::Format::gzip)
                                             + Compressed::compress(plain.mid(20), Compressed::Format::gzip)
                                      << QString();
    // Zero bytes after the last member are padding and ignored; other bytes there make the body
    // damaged, as a row further down shows.
    QTest::newRow("gzip padded with zero bytes") << "gzip"_ba << gzip + QByteArray(512, '\0') << QString();
    QTest::newRow("gzip, gzip") << "gzip, gzip"_ba << Compressed::encoded(plain, "gzip, gzip") << QString();
    // HTTP's deflate means data in a zlib wrapper, but some servers send the bare deflate stream.
    // Both are accepted under the one name, and the next row's capital D checks that case does not
    // matter.
    QTest::newRow("deflate with zlib's header") << "deflate"_ba << Compressed::compress(plain, Compressed::Format::deflate)
                                                << QString();
    QTest::newRow("deflate raw") << "Deflate"_ba << Compressed::compress(plain, Compressed::Format::rawDeflate)
                                 << QString();
    QTest::newRow("Brotli") << "br"_ba << Compressed::compress(plain, Compressed::Format::brotli) << QString();
    // Content-Encoding lists codings in the order they were applied, so Brotli has to be undone
    // first and gzip last. The identity in between changes nothing and must be skipped.
    QTest::newRow("gzip, then Brotli") << "gzip, identity, br"_ba << Compressed::encoded(plain, "gzip, br") << QString();
    // A body of no bytes is taken as an empty reply, not as gzip cut short. It needs the marker
    // "empty" because an empty expectation already stands for kPlain.
    QTest::newRow("empty gzip body") << "gzip"_ba << QByteArray() << u"empty"_s;

    const QString damaged = u"the compressed response is damaged (gzip)"_s;
    QTest::newRow("gzip followed by other bytes") << "gzip"_ba << gzip + "trailing" << damaged;
    // A gzip member ends in 8 bytes, a checksum and a length of 4 bytes each. Dropping 6 leaves
    // the compressed data whole and only the trailer broken, so the text could be recovered in
    // full, yet it must still be refused.
    QTest::newRow("gzip cut short") << "gzip"_ba << gzip.left(gzip.size() - 6) << damaged;
    QTest::newRow("not gzip at all") << "gzip"_ba << plain << damaged;
    // The outer Brotli layer is intact, so the message has to name gzip, the layer that failed,
    // and not the last coding listed.
    QTest::newRow("the inner coding damaged")
        << "gzip, br"_ba << Compressed::compress(gzip.left(gzip.size() - 6), Compressed::Format::brotli) << damaged;
    QTest::newRow("an unknown coding") << "zstd"_ba << plain
                                       << u"the response is compressed as zstd, which cannot be read"_s;
    // Each layer is valid, so the number of layers is the one reason to refuse this body.
    QTest::newRow("more codings than any server applies")
        << "gzip, gzip, gzip, gzip, gzip"_ba << Compressed::encoded(plain, "gzip, gzip, gzip, gzip, gzip")
        << u"the response is compressed 5 times over, more than can be read"_s;
}

void TestHttpClient::compressedBodiesAreDecoded()
{
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    TestHttpServer server;
    server.respond("GET", "/reply", TestHttpServer::Response{200, body, "application/json", {{"Content-Encoding", coding}}});
    HttpRequest request;
    request.url = server.url(u"/reply"_s);
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    // Two expectations mean success: an empty string for kPlain and "empty" for a body without
    // bytes. Everything else is the exact text of the failure.
    if (expected.isEmpty() || expected == u"empty") {
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description));
        QCOMPARE(result.value().body, expected.isEmpty() ? QByteArray(kPlain) : QByteArray());
        return;
    }
    // Never passed on still compressed.
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::UnreadableBody);
    QCOMPARE(result.error().description, expected);
}

// A few kilobytes that expand without end: refused at the cap, without the
// memory ever growing near it, and without holding up other requests.
void TestHttpClient::compressionBombsAreRefused_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::newRow("gzip") << "gzip"_ba;
    QTest::newRow("gzip, gzip") << "gzip, gzip"_ba;
    QTest::newRow("Brotli") << "br"_ba;
    QTest::newRow("deflate") << "deflate"_ba;
}

void TestHttpClient::compressionBombsAreRefused()
{
    QFETCH(QByteArray, coding);
    constexpr qint64 kMB = 1 << 20;
    const qsizetype cap = HttpRequest::kDefaultMostBodyBytes;
    TestHttpServer server;
    // Expands to 1 MB more than the default bound, which applies because the request below sets
    // none of its own.
    const QByteArray bomb = Compressed::bomb(cap + kMB, coding);
    server.respond("POST", "/api/chat", TestHttpServer::Response{200, bomb, "application/json", {{"Content-Encoding", coding}}});
    server.respond("GET", "/api/tags", 200, R"({"models":[]})");
    auto client = HttpClient::ephemeral({});

    // The decoding workers are held until another request has been answered:
    // the network thread every request shares must not wait for a decode.
    HeldJobs workers;
    // One held job per thread fills the pool, so the decode cannot start before release().
    for (int i = 0; i < ComputeWork::pool().maxThreadCount(); ++i)
        ComputeWork::pool().start(workers.job());

    // Created after the bomb is built, so that the memory used for building it is not taken for
    // the client's.
    const PeakMemory memory;
    HttpRequest post;
    post.url = server.url(u"/api/chat"_s);
    post.method = "POST";
    post.body = R"({"model":"m"})";
    QFuture<HttpResult> refused = client->send(post);
    // The compressed reply's request has to be at the server before the second one is sent;
    // otherwise the second could be answered without the two ever overlapping.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);
    HttpRequest other;
    other.url = server.url(u"/api/tags"_s);
    QFuture<HttpResult> answered = client->send(other);
    QTRY_VERIFY_WITH_TIMEOUT(answered.isFinished(), 20000);
    QVERIFY(answered.result().ok());
    QCOMPARE(answered.result().value().body, R"({"models":[]})"_ba);
    // Still open after the other request was answered, which shows that the answer did not depend
    // on the decode.
    QVERIFY(!refused.isFinished());

    // Has to come before the wait below: with the pool still full, the decode would never run and
    // the wait would never return.
    workers.release();
    refused.waitForFinished();
    QVERIFY(!refused.result().ok());
    QCOMPARE(refused.result().error().kind, HttpFailure::Kind::UnreadableBody);
    QCOMPARE(refused.result().error().description, u"the compressed response expanded past 256 MB"_s);
    const std::optional<qint64> growth = memory.growthBytes();
    QVERIFY2(growth, "the peak memory of this process cannot be measured here");
    // The ceiling is the bound plus 64 MB for everything else, so 320 MB with the 256 MB named in
    // the message. It would be broken by a decoder that held two full copies of the output.
    QVERIFY2(*growth < cap + 64 * kMB, qPrintable(u"grew by %1 MB for a %2 KB body"_s.arg(*growth / kMB).arg(bomb.size() / 1024)));
}

// Brotli over a long run of empty gzip members whose bytes stay under the
// bound: a few kilobytes that make tens of megabytes in between and nothing
// in the end, and would take as long to undo as a body many times the
// bound. Each member counts against the bound for the time it takes, besides
// its bytes, so the decode ends there.
void TestHttpClient::stackedCodingsCountAgainstTheBound()
{
    constexpr qsizetype kBound = qsizetype(64) << 20;
    const qsizetype memberBytes = Compressed::compress({}, Compressed::Format::gzip).size();
    // Nine tenths of the members that would fill the bound. If an empty member takes 20 bytes,
    // 67,108,864 / 20 gives 3,355,443, and nine tenths of that is 3,019,898 members or about 57.6
    // MB. The bytes alone therefore stay under 64 MB, and the refusal has to come from the charge
    // per member.
    const qsizetype members = kBound / memberBytes * 9 / 10;
    TestHttpServer server;
    const QByteArray body = Compressed::stackedEmptyMembers(members);
    server.respond("GET", "/stacked", TestHttpServer::Response{200, body, "application/json", {{"Content-Encoding", "gzip, br"}}});
    HttpRequest request;
    request.url = server.url(u"/stacked"_s);
    request.mostBodyBytes = kBound;
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::UnreadableBody);
    QCOMPARE(result.error().description, u"the compressed response expanded past 64 MB"_s);
}

// A decode that would take hours stops when the request is cancelled: the
// compute pool, which the application's end waits for, goes idle.
void TestHttpClient::cancellingStopsTheDecode()
{
    TestHttpServer server;
    server.respond("GET", "/long", TestHttpServer::Response{200, Compressed::longDecode(), "application/json",
                                                            {{"Content-Encoding", "gzip, gzip, gzip"}}});
    HttpRequest request;
    request.url = server.url(u"/long"_s);
    // Takes the size bound out of play, so that cancelling is what has to end the decode.
    request.mostBodyBytes = std::numeric_limits<qsizetype>::max();
    QFuture<HttpResult> future = HttpClient::shared()->send(request);
    // Waits until a pool thread is busy, so that the cancellation meets a running decode and not a
    // download. This relies on earlier tests having left the pool idle.
    QTRY_VERIFY_WITH_TIMEOUT(ComputeWork::pool().activeThreadCount() > 0, 20000);
    QVERIFY(!future.isFinished());
    future.cancel();
    // The pool is what matters here: cancel() marks the future at once, but a running job cannot
    // be stopped from outside and has to notice the cancellation itself.
    QTRY_COMPARE_WITH_TIMEOUT(ComputeWork::pool().activeThreadCount(), 0, 60000);
    QVERIFY(future.isCanceled());
    QCOMPARE(future.resultCount(), 0);
}

// The program's end stops a decode still running: this test runs itself
// again, leaving a decode of hours running as it returns, and that process
// ends instead of waiting for the decode at exit.
void TestHttpClient::quitDuringADecodeIsNotWaitedFor()
{
    // Tells the two roles of this function apart. The parent sets the variable for its child;
    // without it the child would start a child of its own, and so on.
    static const char kLeaveItRunning[] = "BREVICANTO_TEST_LEAVE_A_DECODE_RUNNING";
    if (qEnvironmentVariableIsSet(kLeaveItRunning)) {
        // Kept until exit: the server goes on answering, the request stays under way.
        static TestHttpServer *server = new TestHttpServer;
        server->respond("GET", "/long", TestHttpServer::Response{200, Compressed::longDecode(), "application/json",
                                                                {{"Content-Encoding", "gzip, gzip, gzip"}}});
        HttpRequest request;
        request.url = server->url(u"/long"_s);
        request.mostBodyBytes = std::numeric_limits<qsizetype>::max();
        static QFuture<HttpResult> underWay = HttpClient::shared()->send(request);
        // Returning before the decode runs would leave nothing to stop at exit, and the parent's
        // check would pass without testing anything.
        QTRY_VERIFY_WITH_TIMEOUT(ComputeWork::pool().activeThreadCount() > 0, 20000);
        return;
    }
    QProcess child;
    // Built on the parent's environment, so that the child still finds whatever it needs to start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kLeaveItRunning), u"1"_s);
    child.setProcessEnvironment(environment);
    // The child's error output appears with the parent's, while its standard output stays out of
    // this test's own report.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The batched build links every class of the folder into one program: it
    // is told the class before the function.
    child.start(QCoreApplication::applicationFilePath(), TestMain::childArguments({u"quitDuringADecodeIsNotWaitedFor"_s}));
    QVERIFY(child.waitForStarted());
    // Two minutes are ample for an orderly exit and far too short for a decode of hours, so
    // running out of time means that the child waited for it.
    const bool ended = child.waitForFinished(120000);
    // Killed before the check, because a failing QVERIFY2 returns from the function at once.
    if (!ended)
        child.kill();
    QVERIFY2(ended, "the process waited for the decode at exit");
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// A body that goes on without end, or that is not the text asked for, ends
// the exchange as soon as it shows: memory stays near the bound, and the
// failure says what answered. Honest replies within the bound pass whole.
void TestHttpClient::repliesAreHeldToTheirBound_data()
{
    QTest::addColumn<QByteArray>("contentType");
    // What the server sends, piece by piece; with endless set it goes on sending.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<bool>("expectsText");
    QTest::addColumn<QString>("failure"); // empty: the body arrives whole

    // 64 pieces of 64 KB make exactly 4 MB, the bound set in the test, so the piece after them is
    // the one that goes over.
    const QByteArray log(64 * 1024, 'x');
    // The _ba literal keeps the zero bytes, as it knows its length; a QByteArray made from a plain
    // char pointer would end after "ID3\x04".
    const QByteArray sound = "ID3\x04\x00\x00\x00\x00\x00\x00"_ba + QByteArray(4096, '\xff');
    QTest::newRow("endless text") << "text/plain"_ba << QList{log} << true << true << u"the reply grew past 4 MB"_s;
    // The size bound holds whether or not text is expected.
    QTest::newRow("endless text, any reply") << "text/plain"_ba << QList{log} << true << false
                                             << u"the reply grew past 4 MB"_s;
    QTest::newRow("radio stream") << "audio/mpeg"_ba << QList{sound} << true << true
                                  << u"the address answered with audio (audio/mpeg) where text belongs"_s;
    QTest::newRow("camera") << "multipart/x-mixed-replace; boundary=frame"_ba << QList{sound} << true << true
                            << u"the address answered with a stream of several parts (multipart/x-mixed-replace; boundary=frame) where text belongs"_s;
    // This content type says nothing about what the data is, so the bytes decide, and the message
    // has no type to name.
    QTest::newRow("untyped sound") << "application/octet-stream"_ba << QList{sound} << true << true
                                   << u"the address answered with data that is not text"_s;
    // Six bytes with no content type, and the body ends there: even a short, finished reply is
    // judged by its bytes.
    QTest::newRow("short sound") << ""_ba << QList{"OggS\x00\x02"_ba} << false << true
                                 << u"the address answered with data that is not text"_s;
    // The bytes that are refused above arrive whole when the request does not ask for text.
    QTest::newRow("sound asked for as anything") << "audio/mpeg"_ba << QList{sound} << false << false << QString();
    // Starts with a UTF-8 byte order mark, which must not be mistaken for binary data and stays in
    // the delivered body.
    QTest::newRow("event stream in pieces")
        << "text/event-stream"_ba << QList{"\xEF\xBB\xBF: ping\r\n\r\n"_ba, "data: {\"a\":1}\r\n\r\n"_ba}
        << false << true << QString();
    // A lone 0xe9 is é in Latin-1 but invalid in UTF-8, so failing to be UTF-8 is not enough to
    // call a body something other than text.
    QTest::newRow("Latin-1 error page") << "text/html; charset=iso-8859-1"_ba
                                        << QList{"<html><title>Caf\xe9</title></html>"_ba} << false << true << QString();
    // 4 << 20 bytes is exactly the bound set in the test, so a body that reaches the bound without
    // passing it is accepted.
    QTest::newRow("just under the bound") << "application/json"_ba << QList{QByteArray(4 << 20, ' ')} << false << true
                                          << QString();
}

void TestHttpClient::repliesAreHeldToTheirBound()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, endless);
    QFETCH(bool, expectsText);
    QFETCH(QString, failure);

    TestHttpServer server;
    // The body is left empty because the chunks carry the content.
    TestHttpServer::Response response{200, {}, contentType};
    response.chunks = chunks;
    response.endless = endless;
    server.respond("GET", "/reply", response);
    HttpRequest request;
    request.url = server.url(u"/reply"_s);
    request.mostBodyBytes = qsizetype(4) << 20;
    request.expectsText = expectsText;

    const PeakMemory memory;
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    if (failure.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description));
        QCOMPARE(result.value().body, chunks.join());
        return;
    }
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::UnreadableBody);
    QCOMPARE(result.error().description, failure);
    const std::optional<qint64> growth = memory.growthBytes();
    QVERIFY2(growth, "the peak memory of this process cannot be measured here");
    // Much wider than the 4 MB bound, to leave room for buffers and other allocations, yet an
    // endless reply that was simply collected would soon exceed it.
    QVERIFY2(*growth < qint64(64) << 20, qPrintable(u"grew by %1 MB"_s.arg(*growth >> 20)));
}

void TestHttpClient::droppedClientFinishesItsRequests()
{
    TestHttpServer server;
    server.respond("GET", "/api/tags", TestHttpServer::Response{200, R"({"models":[]})", "application/json", {}, 200});

    HttpRequest request;
    request.url = server.url(QStringLiteral("/api/tags"));
    // The client is a temporary, destroyed at the end of this statement while its request is still
    // under way. The exchange must not depend on the client object's lifetime, and dropping the
    // client must not count as cancelling.
    QFuture<HttpResult> future = HttpClient::ephemeral({2, 2})->send(request);
    future.waitForFinished();
    QVERIFY(!future.isCanceled());
    QVERIFY(future.result().ok());
    QCOMPARE(future.result().value().body, QByteArray(R"({"models":[]})"));
}

void TestHttpClient::invalidUrlIsRefused()
{
    HttpRequest request;
    // A well-formed address with a scheme other than HTTP. The kind checked below is
    // InvalidRequest and not Network, so it is refused for what it is and not for a failed
    // connection.
    request.url = QUrl(QStringLiteral("ftp://127.0.0.1/file"));
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::InvalidRequest);
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header; without it the class's meta-object code would be missing.
BREVICANTO_TEST_GUILESS_MAIN(TestHttpClient)
#include "TestHttpClient.moc"
