#include <QtTest>

#include "platform/HttpClient.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

class TestHttpClient : public QObject {
    Q_OBJECT

private:
    static HttpResult sendAndWait(const HttpClient &client, const HttpRequest &request)
    {
        QFuture<HttpResult> future = client.send(request);
        future.waitForFinished();
        return future.result();
    }

private Q_SLOTS:
    void deliversRequestAndRawReply_data();
    void deliversRequestAndRawReply();
    void connectionRefusedIsAFailure();
    void silentServerTimesOut();
    void resourceTimeoutBoundsTheWholeExchange();
    void cancellingTheFutureAbortsTheExchange();
    void sendThenConvertsAndCancels();
    void redirects_data();
    void redirects();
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
    QTest::newRow("get, 404 keeps body") << QByteArray("GET") << QByteArray() << 404 << QByteArray("no such thing");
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
    QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description));
    QCOMPARE(result.value().statusCode, status);
    QCOMPARE(result.value().body, replyBody);

    QCOMPARE(server.requests().size(), 1);
    const auto seen = server.lastRequest();
    QCOMPARE(seen.method, method);
    QCOMPARE(seen.path, QByteArray("/v1/thing"));
    QCOMPARE(seen.header("x-custom"), QByteArray("value 1"));
    QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
    QCOMPARE(seen.body, requestBody);
}

void TestHttpClient::connectionRefusedIsAFailure()
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/tags").arg(TestHttpServer::unusedPort()));
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::Network);
    QVERIFY(result.error().localizedDescription().contains(QLatin1String("refused"), Qt::CaseInsensitive));
}

void TestHttpClient::silentServerTimesOut()
{
    TestHttpServer server;
    server.respond("GET", "/slow", TestHttpServer::Response{200, "late", "text/plain", {}, 3000});

    HttpRequest request;
    request.url = server.url(QStringLiteral("/slow"));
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
    QTRY_COMPARE(server.requests().size(), 1);
    future.cancel();
    future.waitForFinished();
    QVERIFY(future.isCanceled());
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
    const auto describe = [](const HttpResult &result) {
        return result.ok() ? QString::number(result.value().statusCode) + u' ' + QString::fromUtf8(result.value().body)
                           : result.error().description;
    };
    QFuture<QString> converted = client->sendThen<QString>(request, describe);
    converted.waitForFinished();
    QCOMPARE(converted.result(), QStringLiteral("201 made"));

    // Cancelling the converted future reaches the exchange underneath.
    request.url = server.url(QStringLiteral("/slow"));
    request.timeoutSeconds = 30;
    QFuture<QString> pending = client->sendThen<QString>(request, describe);
    QTRY_COMPARE(server.requests().size(), 2);
    pending.cancel();
    pending.waitForFinished();
    QVERIFY(pending.isCanceled());
    QCOMPARE(pending.resultCount(), 0);
}

void TestHttpClient::redirects_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("redirect");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<bool>("sameServer");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<int>("requestsAtTarget");

    QTest::newRow("plain request follows to another server") << QByteArray("GET") << 307 << false << false << 200 << 1;
    QTest::newRow("keyed request stops before another server") << QByteArray("GET") << 307 << true << false << 307 << 0;
    QTest::newRow("keyed request follows on the same server") << QByteArray("GET") << 307 << true << true << 200 << 1;
    QTest::newRow("GET follows a 302") << QByteArray("GET") << 302 << false << false << 200 << 1;
    // A 301, 302 or 303 would make a POST a GET without its body.
    QTest::newRow("POST stops at a 301") << QByteArray("POST") << 301 << false << true << 301 << 0;
    QTest::newRow("POST stops at a 303") << QByteArray("POST") << 303 << false << true << 303 << 0;
    QTest::newRow("POST follows a 307 with its body") << QByteArray("POST") << 307 << false << false << 200 << 1;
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
    TestHttpServer &target = sameServer ? origin : other;
    target.respond(method, "/moved-here", 200, "arrived");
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
    QVERIFY(result.ok());
    QCOMPARE(result.value().statusCode, expectedStatus);
    // A redirect not followed says where it pointed.
    QCOMPARE(result.value().redirectedTo, expectedStatus == 200 ? QUrl() : moved);

    // Bodies come as they are (Qt 6.4 crashed now and then decoding a
    // redirect's compressed body).
    for (const auto &seen : origin.requests() + other.requests())
        QCOMPARE(seen.header("accept-encoding"), QByteArray("identity"));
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

void TestHttpClient::droppedClientFinishesItsRequests()
{
    TestHttpServer server;
    server.respond("GET", "/api/tags", TestHttpServer::Response{200, R"({"models":[]})", "application/json", {}, 200});

    HttpRequest request;
    request.url = server.url(QStringLiteral("/api/tags"));
    QFuture<HttpResult> future = HttpClient::ephemeral({2, 2})->send(request);
    future.waitForFinished();
    QVERIFY(!future.isCanceled());
    QVERIFY(future.result().ok());
    QCOMPARE(future.result().value().body, QByteArray(R"({"models":[]})"));
}

void TestHttpClient::invalidUrlIsRefused()
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("ftp://127.0.0.1/file"));
    const HttpResult result = sendAndWait(*HttpClient::shared(), request);
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, HttpFailure::Kind::InvalidRequest);
}

BREVICANTO_TEST_GUILESS_MAIN(TestHttpClient)
#include "TestHttpClient.moc"
