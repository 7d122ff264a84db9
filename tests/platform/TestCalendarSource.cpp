#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/CalendarSource.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

namespace {

const QByteArray kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nX-WR-CALNAME:Remote\r\n"
                             "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260101T100000Z\r\nDTEND:20260101T110000Z\r\nEND:VEVENT\r\n"
                             "END:VCALENDAR\r\n";

TestHttpServer::Response calendarResponse(int status = 200, QByteArray body = kCalendar, int delayMs = 0)
{
    TestHttpServer::Response r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "text/calendar";
    r.delayMs = delayMs;
    return r;
}

// Fetches once and waits for the end of that fetch.
bool fetched(CalendarSource &source)
{
    QSignalSpy finished(&source, &CalendarSource::loadingFinished);
    source.reload(true);
    return finished.wait(20000);
}

// Every message logged while alive.
struct LogCapture {
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture() : previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        lines << text;
    }))
    {
        lines.clear();
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

class TestCalendarSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void subscriptionAddresses_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("fetched"); // empty: a local file
        QTest::newRow("webcal") << "webcal://example.com/cal.ics" << "https://example.com/cal.ics";
        QTest::newRow("webcals") << "WEBCALS://example.com/a?b=c" << "https://example.com/a?b=c";
        QTest::newRow("https") << " https://example.com/x.ics " << "https://example.com/x.ics";
        QTest::newRow("http") << "http://127.0.0.1:8080/x.ics" << "http://127.0.0.1:8080/x.ics";
        QTest::newRow("file url") << "file:///home/u/cal.ics" << "";
        QTest::newRow("path") << "/home/u/cal.ics" << "";
        QTest::newRow("other scheme") << "ftp://example.com/cal.ics" << "";
        QTest::newRow("no host") << "https:///cal.ics" << "";
    }

    void subscriptionAddresses()
    {
        QFETCH(QString, location);
        QFETCH(QString, fetched);
        const std::optional<QUrl> remote = CalendarSource::remoteAddress(location);
        QCOMPARE(remote ? remote->toString() : QString(), fetched);
    }

    void fetchKeepsTheLastGoodContentThroughOutages()
    {
        TestHttpServer server;
        server.respond("GET", "/cal.ics", calendarResponse());
        server.respond("GET", "/cal.ics", calendarResponse(503, "busy"));
        server.respond("GET", "/cal.ics", calendarResponse(200, "<html>login</html>"));
        QNetworkAccessManager network;
        CalendarSource source(server.url(QStringLiteral("/cal.ics")).toString(), &network);
        QVERIFY(fetched(source));
        QVERIFY(source.isReadable());
        QCOMPARE(source.title(), QStringLiteral("Remote"));
        QCOMPARE(source.eventsBetween(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC),
                                      QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC)).size(), 1);
        QCOMPARE(server.lastRequest().header("accept"), QByteArray("text/calendar, */*;q=0.5"));

        // A server error is an outage: the calendar stays as it was.
        QVERIFY(fetched(source));
        QVERIFY(source.isReadable());
        QVERIFY2(source.lastError().contains(QStringLiteral("503")), qPrintable(source.lastError()));

        // Content that is no calendar replaces it: nothing is left to read.
        QVERIFY(fetched(source));
        QVERIFY(!source.isReadable());
    }

    void oversizedAndSlowResponsesAreGivenUp()
    {
        TestHttpServer server;
        // A type the server does not compress, so the whole size goes over the wire.
        TestHttpServer::Response bigBody = calendarResponse(200, kCalendar + QByteArray(ICalendarDocument::kMaxBytes, ' '));
        bigBody.contentType = "application/octet-stream";
        server.respond("GET", "/big.ics", bigBody);
        server.respond("GET", "/slow.ics", calendarResponse(200, kCalendar, 3000));
        QNetworkAccessManager network;

        CalendarSource big(server.url(QStringLiteral("/big.ics")).toString(), &network);
        QVERIFY(fetched(big));
        QVERIFY(!big.isReadable());
        QVERIFY2(big.lastError().contains(QStringLiteral("larger")), qPrintable(big.lastError()));

        CalendarSource slow(server.url(QStringLiteral("/slow.ics")).toString(), &network);
        slow.setTransferTimeout(300);
        QVERIFY(fetched(slow));
        QVERIFY(!slow.isReadable());
        QCOMPARE(slow.lastError(), QStringLiteral("timed out"));
    }

    // A subscription's password and token never reach a log line or the
    // error text a screen shows, whichever way the fetch fails.
    void credentialsStayPrivateWhenAFetchFails_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused by the server") << true << QStringLiteral("fetch failed (HTTP 401)");
        QTest::newRow("nothing listens") << false << QStringLiteral("fetch failed: the server refused the connection");
    }

    void credentialsStayPrivateWhenAFetchFails()
    {
        QFETCH(bool, listening);
        QFETCH(QString, expected);
        TestHttpServer server;
        server.respond("GET", "/cal.ics", calendarResponse(401, "denied"));
        const int port = listening ? server.url(QStringLiteral("/")).port() : TestHttpServer::unusedPort();
        QNetworkAccessManager network;
        CalendarSource source(QStringLiteral("http://alice:s3cretPW@127.0.0.1:%1/cal.ics?token=T0KEN42").arg(port), &network);
        LogCapture log;
        QVERIFY(fetched(source));
        QCOMPARE(source.lastError(), expected);
        QVERIFY(!LogCapture::lines.isEmpty());
        for (const QString &line : std::as_const(LogCapture::lines) + QStringList{source.lastError()}) {
            QVERIFY2(!line.contains(QStringLiteral("s3cretPW")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("T0KEN42")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("alice")), qPrintable(line));
        }
    }

    void nothingListens()
    {
        QNetworkAccessManager network;
        CalendarSource source(QStringLiteral("http://127.0.0.1:%1/cal.ics").arg(TestHttpServer::unusedPort()), &network);
        QVERIFY(fetched(source));
        QVERIFY(!source.isReadable());
        QVERIFY(!source.lastError().isEmpty());
    }

    void filesAreParsedOffTheCallingThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("work.ics"));
        const auto write = [&](const QByteArray &name) {
            QByteArray content = kCalendar;
            content.replace("Remote", name);
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
        };
        QVERIFY(write("Work"));
        QNetworkAccessManager network;
        CalendarSource source(path, &network);
        QSignalSpy finished(&source, &CalendarSource::loadingFinished);
        source.reload();
        // The caller is back at once; the document arrives through the event loop.
        QVERIFY(source.isLoading());
        QVERIFY(!source.isReadable());
        QVERIFY(finished.wait(20000));
        QVERIFY(source.isReadable());
        QCOMPARE(source.title(), QStringLiteral("Work"));

        // Two saves in quick succession: the newer content is the one kept.
        QVERIFY(write("First"));
        source.reload();
        QVERIFY(write("Second"));
        source.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!source.isLoading(), 20000);
        QCOMPARE(source.title(), QStringLiteral("Second"));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestCalendarSource)
#include "TestCalendarSource.moc"
