/*
 * Exercises TelemetryService against a local HTTP server: when the daily ping goes out, which
 * replies count as success, and what the event and feedback bodies hold. Before each test and each
 * data row, init() builds a new settings store and a server answering 200 on both endpoints. A
 * network test then adjusts settings or server, gets a service from service(), spins the event
 * loop in waitFor() until the future is done, and checks the recorded request, the result or the
 * stored ping time. Since service() reads the server's URL when called, a server must be replaced
 * before that call.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "integrations/TelemetryService.h"
#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "platform/HttpClient.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

namespace {

// Polls the future while running this thread's event loop in slices of up to 20 ms, so that work
// depending on that loop can go on, which a blocking wait would stop. A QFuture is a shared
// handle, so the copy taken here finishes together with the caller's. Returns false after 20
// seconds; check that before calling result(), which would block on an unfinished future.
template <typename T>
bool waitFor(QFuture<T> future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass delivers events that were queued just as the future finished.
    QCoreApplication::processEvents();
    return future.isFinished();
}

} // namespace

class TestTelemetryService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_settings, which is built on it, so that the settings are destroyed first.
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;

    // Returned by value: where a test keeps only the future of submitFeedback(), the temporary
    // service is gone before the wait begins, so the future has to finish without it.
    TelemetryService service(const QString &basePath = QStringLiteral("/"))
    {
        return TelemetryService(HttpClient::ephemeral({}), m_server->url(basePath));
    }

private Q_SLOTS:
    void init()
    {
        // The running number gives each row its own file, so an opt-in or ping time stored by one
        // row can't decide the next.
        static int n = 0;
        m_defaults = std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("d%1.json").arg(++n)));
        m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
        m_server = std::make_unique<TestHttpServer>();
        m_server->respond("POST", "/v1/events", 200, "{}");
        m_server->respond("POST", "/v1/feedback", 200, "{}");
    }

    void dailyPingRules_data()
    {
        QTest::addColumn<bool>("optIn");
        QTest::addColumn<qint64>("lastAgoSeconds"); // -1: never sent
        QTest::addColumn<bool>("sent");
        QTest::newRow("opted out, never sent") << false << qint64(-1) << false;
        QTest::newRow("opted in, never sent") << true << qint64(-1) << true;
        // A day is 24 × 3600 = 86400 seconds; this row and the next stand on either side of that
        // limit.
        QTest::newRow("one second short of a day") << true << qint64(86399) << false;
        QTest::newRow("exactly a day") << true << qint64(86400) << true;
        // Minus 18000 seconds ago is five hours ahead, as after a clock was set back: not due.
        QTest::newRow("last send in the future") << true << qint64(-3600 * 5) << false;
    }

    void dailyPingRules()
    {
        QFETCH(bool, optIn);
        QFETCH(qint64, lastAgoSeconds);
        QFETCH(bool, sent);
        m_settings->setAnalyticsOptIn(optIn);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Without a stored time the settings hold an invalid date, the state of a new
        // installation.
        if (lastAgoSeconds != -1)
            m_settings->setLastTelemetryPingAt(now.addSecs(-lastAgoSeconds));
        // Read back rather than reused from above, so the comparison at the end is between two
        // values that both came through the settings.
        const QDateTime before = m_settings->lastTelemetryPingAt();

        QVERIFY(waitFor(service().sendDailyPingIfDue(*m_settings, this)));
        QCOMPARE(m_server->requests().size(), sent ? 1 : 0);
        if (sent) {
            // The second of slack lets the time pass even if it is stored in whole seconds.
            QVERIFY(m_settings->lastTelemetryPingAt() >= now.addSecs(-1));
            const auto request = m_server->lastRequest();
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
            const QJsonObject event = QJsonDocument::fromJson(request.body).object();
            // The exact count makes an added or dropped event field fail here, even one not
            // compared below.
            QCOMPARE(event.keys().size(), 11);
            QCOMPARE(event.value(QStringLiteral("isBeta")).toBool(), true);
            QVERIFY(event.value(QStringLiteral("osMajor")).isString());
            QCOMPARE(event.value(QStringLiteral("installId")).toString(), m_settings->installID());
            QCOMPARE(event.value(QStringLiteral("transcriptionBackend")).toString(),
                     rawValue(m_settings->transcriptionBackend()));
            QCOMPARE(event.value(QStringLiteral("llmProvider")).toString(), rawValue(m_settings->provider()));
        } else {
            // A skipped ping must leave the time alone; moving it would put off the next one.
            QCOMPARE(m_settings->lastTelemetryPingAt(), before);
        }
    }

    void onlyStatus200Counts_data()
    {
        QTest::addColumn<int>("status");
        // 201 and 204 are successes in HTTP, yet the service takes them as failures, just like
        // 500.
        QTest::newRow("201") << 201;
        QTest::newRow("204") << 204;
        QTest::newRow("500") << 500;
    }

    void onlyStatus200Counts()
    {
        QFETCH(int, status);
        // Takes the place of the server from init(), whose endpoints answer 200.
        m_server = std::make_unique<TestHttpServer>();
        m_server->respond("POST", "/v1/events", status, "");
        m_server->respond("POST", "/v1/feedback", status, "");
        m_settings->setAnalyticsOptIn(true);
        QVERIFY(waitFor(service().sendDailyPingIfDue(*m_settings, this)));
        // Still invalid after a failed send, so the ping stays due.
        QVERIFY(!m_settings->lastTelemetryPingAt().isValid());
        auto feedback = service().submitFeedback(FeedbackSentiment::Up, QStringLiteral("ok"));
        QVERIFY(waitFor(feedback));
        QCOMPARE(feedback.result(), false);
    }

    void refusedConnectionIsFailure()
    {
        // Nothing listens on the port, so no HTTP status ever arrives; the future must still
        // finish, with false.
        TelemetryService offline(HttpClient::ephemeral({}),
                                 QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::unusedPort())));
        auto feedback = offline.submitFeedback(std::nullopt, QStringLiteral("hello"));
        QVERIFY(waitFor(feedback));
        QCOMPARE(feedback.result(), false);
    }

    void feedbackBodies_data()
    {
        QTest::addColumn<int>("sentiment"); // -1 none
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QByteArray>("expectedExtra"); // keys besides buildId
        QTest::newRow("sentiment and blank comment") << int(FeedbackSentiment::Neutral) << " \n\t " << QByteArray("sentiment");
        QTest::newRow("comment trimmed, inner breaks kept") << -1 << "\n\nfirst\nsecond\n" << QByteArray("comment");
        QTest::newRow("both") << int(FeedbackSentiment::Down) << "x" << QByteArray("comment,sentiment");
    }

    void feedbackBodies()
    {
        QFETCH(int, sentiment);
        QFETCH(QString, comment);
        QFETCH(QByteArray, expectedExtra);
        // Any negative number means no sentiment, which works as long as no enumerator is
        // negative.
        const auto chosen = sentiment < 0 ? std::nullopt : std::optional(FeedbackSentiment(sentiment));
        auto sent = service(QStringLiteral("/")).submitFeedback(chosen, comment);
        QVERIFY(waitFor(sent));
        QCOMPARE(sent.result(), true);
        const QJsonObject body = QJsonDocument::fromJson(m_server->lastRequest().body).object();
        // QJsonObject returns its keys sorted, hence "comment,sentiment" in the data whatever
        // order they were inserted in.
        QStringList keys = body.keys();
        keys.removeOne(QStringLiteral("buildId"));
        QCOMPARE(keys.join(QLatin1Char(',')).toUtf8(), expectedExtra);
        if (body.contains(QStringLiteral("comment")))
            QCOMPARE(body.value(QStringLiteral("comment")).toString(), comment.trimmed());
        if (chosen)
            QCOMPARE(body.value(QStringLiteral("sentiment")).toString(), FeedbackSentiments::rawValue(*chosen));
    }

    void baseWithPathKeepsIt()
    {
        // The /v1/feedback answer from init() is still in place, so a service that dropped "/api"
        // would get its 200 too; only the path check below tells the two apart.
        m_server->respond("POST", "/api/v1/feedback", 200, "{}");
        auto sent = service(QStringLiteral("/api")).submitFeedback(FeedbackSentiment::Up, QString());
        QVERIFY(waitFor(sent));
        QCOMPARE(sent.result(), true);
        QCOMPARE(m_server->lastRequest().path, QByteArray("/api/v1/feedback"));
        QCOMPARE(TelemetryService::appending(QUrl(QStringLiteral("https://h.example/a/")), QStringLiteral("v1/events")),
                 QUrl(QStringLiteral("https://h.example/a/v1/events")));
    }

    void sentimentRawValues()
    {
        QCOMPARE(FeedbackSentiments::fromRawValue(QStringLiteral("neutral")), std::optional(FeedbackSentiment::Neutral));
        // Raw values match by exact case: "Up" gives nothing, while "neutral" above is found.
        QCOMPARE(FeedbackSentiments::fromRawValue(QStringLiteral("Up")), std::nullopt);
        QCOMPARE(FeedbackSentiments::title(FeedbackSentiment::Down), QStringLiteral("Off"));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestTelemetryService)
#include "TestTelemetryService.moc"
