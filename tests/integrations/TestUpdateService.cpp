/*
 * Checks how UpdateService judges an update feed and when it asks for one. parseFeed() is called
 * directly with literal JSON, while the other tests run a service against a loopback server and
 * wait on a QSignalSpy for checkFinished, whose arguments are the result and whether the user
 * asked for the check. The last check date lives in a DefaultsStore, which a test can read through
 * the service or write itself to make a check due. In each test the server and the store are
 * created before the service and so outlive it.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include "integrations/UpdateService.h"
#include "platform/DefaultsStore.h"

// Lets a QVariant hold a Result, which is the form in which QSignalSpy keeps the signal's first
// argument.
Q_DECLARE_METATYPE(UpdateService::Result)

namespace {

// A feed on the loopback test server answering with a fixed status and body.
struct FeedServer {
    TestHttpServer server;
    FeedServer(int status, const QByteArray &body) { server.respond("GET", "/feed.json", status, body); }
    QUrl url() const { return server.url(QStringLiteral("/feed.json")); }
    // Counts requests to any path, so a stray request elsewhere on the server shows up too.
    int hits() const { return int(server.requests().size()); }
};

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Each call opens a new file, so no check date or switch carries over between tests. The
    // caller owns the store and must keep it alive as long as the service built on it.
    std::unique_ptr<DefaultsStore> freshDefaults()
    {
        static int n = 0;
        return std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("defaults-%1.json").arg(++n)));
    }

private Q_SLOTS:
    // Registered before any spy is created, so that the spies can record the Result argument.
    void initTestCase() { qRegisterMetaType<UpdateService::Result>(); }

    void parseFeed_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The outcome travels as an int, which needs no metatype declaration for the enum.
        QTest::addColumn<int>("outcome");
        QTest::newRow("newer") << QByteArray("{\"version\":\"0.2.0\",\"downloadUrl\":\"https://brevicanto.app/download\"}")
                               << int(UpdateService::Outcome::UpdateAvailable);
        QTest::newRow("same") << QByteArray("{\"version\":\"0.1.0\",\"downloadUrl\":\"https://brevicanto.app/download\"}")
                              << int(UpdateService::Outcome::UpToDate);
        QTest::newRow("older") << QByteArray("{\"version\":\"0.0.9\",\"downloadUrl\":\"https://x.example/d\"}")
                               << int(UpdateService::Outcome::UpToDate);
        // Version 9.0 is newer than the 0.1.0 it is compared with, so only the page's scheme can
        // make this row fail; the same goes for the script page below.
        QTest::newRow("insecure page") << QByteArray("{\"version\":\"9.0\",\"downloadUrl\":\"http://evil.example/d\"}")
                                       << int(UpdateService::Outcome::Failed);
        QTest::newRow("script page") << QByteArray("{\"version\":\"9.0\",\"downloadUrl\":\"javascript:alert(1)\"}")
                                     << int(UpdateService::Outcome::Failed);
        QTest::newRow("no version") << QByteArray("{\"downloadUrl\":\"https://x.example/d\"}")
                                    << int(UpdateService::Outcome::Failed);
        QTest::newRow("not json") << QByteArray("<html>") << int(UpdateService::Outcome::Failed);
    }

    void parseFeed()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, outcome);
        const auto result = UpdateService::parseFeed(json, QVersionNumber(0, 1, 0));
        QCOMPARE(int(result.outcome), outcome);
        // An error text is present exactly when the outcome is Failed.
        QCOMPARE(result.error.isEmpty(), outcome != int(UpdateService::Outcome::Failed));
    }

    void userCheckAgainstLoopbackFeed()
    {
        FeedServer feed(200, "{\"version\":\"1.4.0\",\"downloadUrl\":\"https://brevicanto.app/download\"}");
        auto defaults = freshDefaults();
        UpdateService service(*defaults, feed.url(), QVersionNumber(1, 3, 2));
        // The spy has to exist before the check starts, or a signal sent early would be missed.
        QSignalSpy finished(&service, &UpdateService::checkFinished);
        service.checkForUpdates();
        // The check only starts here; its answer needs the event loop, which first runs inside
        // wait().
        QVERIFY(service.checking());
        QVERIFY(finished.wait(10000));
        const auto result = finished.at(0).at(0).value<UpdateService::Result>();
        QCOMPARE(result.outcome, UpdateService::Outcome::UpdateAvailable);
        QCOMPARE(result.latestVersion, QVersionNumber(1, 4, 0));
        // True marks a check the user asked for; the automatic one at the end of these tests
        // reports false.
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QVERIFY(service.lastCheckDate().has_value());
        QVERIFY(!service.checking());
        // The feed comes as it is (Qt 6.4 crashed now and then decoding a redirect's compressed body).
        QCOMPARE(feed.server.lastRequest().header("accept-encoding"), QByteArray("identity"));
    }

    void failedCheckKeepsLastDate()
    {
        FeedServer feed(503, "busy");
        auto defaults = freshDefaults();
        UpdateService service(*defaults, feed.url(), QVersionNumber(1, 0, 0));
        QSignalSpy finished(&service, &UpdateService::checkFinished);
        service.checkForUpdates();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).value<UpdateService::Result>().outcome, UpdateService::Outcome::Failed);
        // Had the failure been dated, the next automatic check would be put off although nothing
        // was learned.
        QVERIFY(!service.lastCheckDate().has_value());
    }

    // An address that streams without end where the feed belongs: the check
    // ends at the feed's bound, and says so.
    void endlessFeedEndsAtItsBound()
    {
        TestHttpServer server;
        TestHttpServer::Response response{200, {}, "application/json"};
        // Four chunks of 16 KB make 64 KB, so whatever follows the fourth passes the bound. Spaces
        // are legal before a JSON value, so the content alone gives no early reason to stop.
        response.chunks = {QByteArray(16 * 1024, ' ')};
        response.endless = true;
        server.respond("GET", "/feed.json", response);
        auto defaults = freshDefaults();
        UpdateService service(*defaults, server.url(QStringLiteral("/feed.json")), QVersionNumber(1, 0, 0));
        QSignalSpy finished(&service, &UpdateService::checkFinished);
        service.checkForUpdates();
        QVERIFY(finished.wait(20000));
        const auto result = finished.at(0).at(0).value<UpdateService::Result>();
        QCOMPARE(result.outcome, UpdateService::Outcome::Failed);
        QCOMPARE(result.error, QStringLiteral("The update server sent more than 64 KB where the update feed belongs."));
    }

    void automaticCheckRespectsSwitchAndInterval()
    {
        FeedServer feed(200, "{\"version\":\"1.0.0\",\"downloadUrl\":\"https://brevicanto.app/download\"}");
        auto defaults = freshDefaults();
        UpdateService service(*defaults, feed.url(), QVersionNumber(1, 0, 0));
        QSignalSpy finished(&service, &UpdateService::checkFinished);

        service.setAutomaticallyChecks(false);
        service.start();
        // No signal is expected, so there is nothing to wait for; 200 ms gives a wrongly sent
        // request time to arrive. No date is stored yet, which leaves the switch as the reason for
        // silence.
        QTest::qWait(200);
        QCOMPARE(feed.hits(), 0);

        service.setAutomaticallyChecks(true);
        // Written straight into the store the service was built on, under the service's own key,
        // to age the last check without waiting.
        defaults->setDate(QString::fromLatin1(UpdateService::kLastCheckKey), QDateTime::currentDateTimeUtc().addSecs(-3600));
        service.start(); // checked an hour ago
        QTest::qWait(200);
        QCOMPARE(feed.hits(), 0);

        // Two days is past the interval, while the hour above was within it.
        defaults->setDate(QString::fromLatin1(UpdateService::kLastCheckKey), QDateTime::currentDateTimeUtc().addDays(-2));
        service.start();
        QVERIFY(finished.wait(10000));
        // The count runs over the whole test, so 1 also confirms that the two earlier starts sent
        // nothing.
        QCOMPARE(feed.hits(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestUpdateService)
#include "TestUpdateService.moc"
