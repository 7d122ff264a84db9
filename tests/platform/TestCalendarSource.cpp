#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "platform/CalendarSource.h"
#include "support/Compressed.h"
#include "support/HeldJobs.h"
#include "support/LogLines.h"
#include "support/PeakMemory.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(CalendarSource::Failure::Kind)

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

// The day of kCalendar's meeting: the sources' clocks are set to it, as
// what ended a day before a read is let go.
const QDateTime kNow(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

constexpr qint64 kMB = qint64(1) << 20;

// Fetches once and waits for the end of that fetch.
bool fetched(CalendarSource &source)
{
    QSignalSpy finished(&source, &CalendarSource::loadingFinished);
    source.reload(true);
    return finished.wait(20000);
}

// The meetings the source offers on `day` (kCalendar's by default).
qsizetype meetingsOn(const CalendarSource &source, const QDate &day = kNow.date())
{
    const QDateTime from(day, QTime(0, 0), Qt::UTC);
    return source.eventsBetween(from, from.addDays(1)).size();
}

// Holds this thread up until the server has stopped writing its chunked
// bodies for two seconds (what reads them stopped reading) or has written
// `most` bytes of them; what it wrote by then.
qint64 sentUntilItStops(const TestHttpServer &server, qint64 most)
{
    QElapsedTimer still;
    still.start();
    qint64 sent = server.chunkedBytesSent();
    while (sent < most && still.elapsed() < 2000) {
        QThread::msleep(10);
        if (const qint64 now = server.chunkedBytesSent(); now != sent) {
            sent = now;
            still.restart();
        }
    }
    return sent;
}

// The most the kernel may hold of a loopback connection: its receive buffer
// (which it grows for a reader that keeps up, to this machine's own limit)
// and its send buffer. 32 MB when the limits cannot be read.
qint64 socketBuffersMostBytes()
{
    const auto most = [](const char *path) -> qint64 {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        bool ok = false;
        const qint64 bytes = fields.size() == 3 ? fields.last().toLongLong(&ok) : -1;
        return ok ? bytes : -1;
    };
    const qint64 receive = most("/proc/sys/net/ipv4/tcp_rmem");
    const qint64 send = most("/proc/sys/net/ipv4/tcp_wmem");
    return receive < 0 || send < 0 ? 32 * kMB : receive + send;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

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

    // Asked with "Accept-Encoding: gzip", the server compresses the
    // calendar, which is decoded. A server error is an outage, and content
    // that is no calendar a read that failed: the calendar read before stays.
    void fetchKeepsTheLastGoodContentThroughOutages()
    {
        TestHttpServer server;
        server.respond("GET", "/cal.ics", calendarResponse());
        server.respond("GET", "/cal.ics", calendarResponse(503, "busy"));
        server.respond("GET", "/cal.ics", calendarResponse(200, "<html>login</html>"));
        QNetworkAccessManager network;
        CalendarSource source(server.url(QStringLiteral("/cal.ics")).toString(), &network);
        source.setClock([] { return kNow; });
        QVERIFY(fetched(source));
        QVERIFY(source.isReadable());
        QCOMPARE(source.title(), QStringLiteral("Remote"));
        QCOMPARE(meetingsOn(source), 1);
        QCOMPARE(server.lastRequest().header("accept"), QByteArray("text/calendar, */*;q=0.5"));
        QCOMPARE(server.lastRequest().header("accept-encoding"), QByteArray("gzip"));

        QVERIFY(fetched(source));
        QVERIFY(source.isReadable());
        QVERIFY2(source.lastError().contains(QStringLiteral("503")), qPrintable(source.lastError()));
        QCOMPARE(source.failure()->kind, CalendarSource::Failure::Kind::ServerError);

        QVERIFY(fetched(source));
        QVERIFY(source.isReadable());
        QCOMPARE(source.lastError(), QStringLiteral("not iCalendar data"));
        QCOMPARE(source.title(), QStringLiteral("Remote"));
        QCOMPARE(meetingsOn(source), 1);
    }

    // A feed that never ends ends at the bound, with the memory near it:
    // Qt reads no further ahead of the calendar than a little past the
    // bound, however long the thread that takes the body is held up (here
    // this test's own, while the server streams).
    void endlessAndSlowResponsesAreGivenUp()
    {
        TestHttpServer server;
        // A type the server does not compress, so that every byte goes over the wire.
        TestHttpServer::Response endless{200, {}, "application/octet-stream"};
        endless.chunks = {kCalendar, QByteArray(64 * 1024, ' ')};
        endless.endless = true;
        server.respond("GET", "/endless.ics", endless);
        server.respond("GET", "/slow.ics", calendarResponse(200, kCalendar, 3000));
        QNetworkAccessManager network;

        const PeakMemory memory;
        CalendarSource stream(server.url(QStringLiteral("/endless.ics")).toString(), &network);
        QSignalSpy finished(&stream, &CalendarSource::loadingFinished);
        stream.reload(true);
        // The body has reached this thread: Qt has been told how far it may read.
        QNetworkReply *reply = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((reply = network.findChild<QNetworkReply *>()) && reply->bytesAvailable() > 0, 20000);
        // The sockets' buffers and Qt's pieces in flight hold some MB past the
        // bound (the receive buffer up to 32 MB on some machines); a read-ahead
        // without limit, all of it.
        const qint64 past = socketBuffersMostBytes() + 8 * kMB;
        const qint64 sent = sentUntilItStops(server, ICalendarDocument::kMaxBytes + past);
        QVERIFY2(sent < ICalendarDocument::kMaxBytes + past,
                 qPrintable(QStringLiteral("Qt read %1 MB ahead").arg(sent / kMB)));
        QVERIFY(finished.wait(20000));
        QCOMPARE(stream.lastError(), QStringLiteral("the calendar is larger than the 256 MB Brevicanto reads"));
        QCOMPARE(stream.failure()->kind, CalendarSource::Failure::Kind::TooLarge);
        // What Qt read ahead it holds about twice over until it is handed
        // on (its reading thread's buffers, and the signals that hand them
        // on), with the address sanitizer's quarantine of what it let go.
        const std::optional<qint64> growth = memory.growthBytes();
        QVERIFY2(growth, "the peak memory of this process cannot be measured here");
        QVERIFY2(*growth < 3 * ICalendarDocument::kMaxBytes, qPrintable(QStringLiteral("grew by %1 MB").arg(*growth / kMB)));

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
        const LogLines log = LogLines::all();
        QVERIFY(fetched(source));
        QCOMPARE(source.lastError(), expected);
        QVERIFY(!log.lines().isEmpty());
        for (const QString &line : log.lines() + QStringList{source.lastError()}) {
            QVERIFY2(!line.contains(QStringLiteral("s3cretPW")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("T0KEN42")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("alice")), qPrintable(line));
        }
    }

    // A server that sends a byte now and then never lets the time-out between
    // bytes run out; the deadline for the whole fetch ends it all the same,
    // and the subscription is fetched again on its next turn.
    void tricklingServerIsGivenUpAtTheDeadline()
    {
        TestHttpServer server;
        TestHttpServer::Response trickle = calendarResponse();
        trickle.chunks = QList<QByteArray>(10000, QByteArray(" "));
        trickle.chunkIntervalMs = 50;
        trickle.contentType = "application/octet-stream"; // not compressed, so each byte goes out at once
        server.respond("GET", "/cal.ics", calendarResponse());
        server.respond("GET", "/cal.ics", trickle);
        server.respond("GET", "/cal.ics", calendarResponse());
        QNetworkAccessManager network;
        CalendarSource source(server.url(QStringLiteral("/cal.ics")).toString(), &network);
        QVERIFY(fetched(source));
        QVERIFY(source.isReadable());

        source.setDeadline(500);
        QVERIFY(fetched(source));
        QCOMPARE(source.lastError(), QStringLiteral("timed out"));
        QVERIFY(!source.isLoading());
        QVERIFY(source.isReadable()); // an outage: the calendar stays as it was

        // The same calendar as before: read well again, the time-out forgotten.
        QVERIFY(fetched(source));
        QCOMPARE(server.requests().size(), 3);
        QVERIFY(source.isReadable());
        QCOMPARE(source.lastError(), QString());
    }

    void redirectFailuresSayWhatHappened_data()
    {
        QTest::addColumn<QString>("target"); // where /cal.ics redirects; "chain N": through N redirects
        QTest::addColumn<QString>("expected"); // empty: read well
        QTest::newRow("five redirects") << "chain 5" << QString();
        QTest::newRow("six redirects") << "chain 6"
                                       << QStringLiteral("fetch failed: the server redirected it more than 5 times");
        const QString refused =
            QStringLiteral("fetch failed: the server redirected it to an address that is not http or https, "
                           "which is refused");
        QTest::newRow("to a local file") << "file:///etc/hostname" << refused;
        QTest::newRow("to ftp") << "ftp://127.0.0.1/cal.ics" << refused;
        QTest::newRow("to a closed port") << "closed port"
                                          << QStringLiteral("fetch failed: the server refused the connection");
    }

    void redirectFailuresSayWhatHappened()
    {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        TestHttpServer server;
        server.respond("GET", "/calendar.ics", calendarResponse());
        if (target.startsWith(u"chain ")) {
            const int hops = target.mid(6).toInt();
            for (int i = 0; i < hops; ++i) {
                const QByteArray from = i == 0 ? QByteArray("/cal.ics") : "/hop" + QByteArray::number(i);
                const QString to = i == hops - 1 ? QStringLiteral("/calendar.ics") : QStringLiteral("/hop%1").arg(i + 1);
                server.redirect("GET", from, server.url(to), 302);
            }
        } else if (target == u"closed port") {
            server.redirect("GET", "/cal.ics",
                            QUrl(QStringLiteral("http://127.0.0.1:%1/cal.ics").arg(TestHttpServer::unusedPort())), 301);
        } else {
            server.redirect("GET", "/cal.ics", QUrl(target), 301);
        }
        QNetworkAccessManager network;
        CalendarSource source(server.url(QStringLiteral("/cal.ics")).toString(), &network);
        QVERIFY(fetched(source));
        QCOMPARE(source.lastError(), expected);
        QCOMPARE(source.isReadable(), expected.isEmpty());
        // The test server compresses text for whoever asks, redirects' own
        // bodies included; Qt 6.4 crashed now and then decoding those, which
        // it does only for a request that did not name its codings itself.
        QVERIFY(!server.requests().isEmpty());
        for (const TestHttpServer::Request &request : server.requests())
            QCOMPARE(request.header("accept-encoding"), QByteArray("gzip"));
    }

    // A server that compresses the calendar in a coding it was not asked
    // for, or in several (a static host serving pre-compressed files does),
    // directly or at the end of a redirect: the body is decoded, within the
    // size bound. A calendar past the bound once uncompressed is the
    // calendar's doing, and is told so.
    void compressedBodiesAreRead_data()
    {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body"); // as sent
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<QString>("expected"); // empty: read well

        for (const bool redirected : {false, true}) {
            const char *how = redirected ? "after a redirect" : "directly";
            QTest::addRow("gzip %s", how) << "gzip"_ba << Compressed::encoded(kCalendar, "gzip") << redirected << QString();
            QTest::addRow("Brotli %s", how) << "br"_ba << Compressed::encoded(kCalendar, "br") << redirected << QString();
        }
        QTest::newRow("deflate") << "deflate"_ba << Compressed::encoded(kCalendar, "deflate") << false << QString();
        QTest::newRow("gzip, gzip") << "gzip, gzip"_ba << Compressed::encoded(kCalendar, "gzip, gzip") << false << QString();
        const QString tooLarge = QStringLiteral("once uncompressed, the calendar is larger than the 256 MB Brevicanto reads");
        const qsizetype past = ICalendarDocument::kMaxBytes + kMB;
        QTest::newRow("gzip past the bound once uncompressed")
            << "gzip"_ba << Compressed::bomb(past, "gzip") << false << tooLarge;
        QTest::newRow("Brotli past the bound once uncompressed")
            << "br"_ba << Compressed::bomb(past, "br") << true << tooLarge;
    }

    void compressedBodiesAreRead()
    {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(bool, redirected);
        QFETCH(QString, expected);
        TestHttpServer server;
        // A type the server does not compress once more.
        TestHttpServer::Response response = calendarResponse(200, body);
        response.contentType = "application/octet-stream";
        response.headers.append({"Content-Encoding", coding});
        server.respond("GET", "/calendar.ics", response);
        if (redirected)
            server.redirect("GET", "/cal.ics", server.url(QStringLiteral("/calendar.ics")), 302);
        QNetworkAccessManager network;
        CalendarSource source(server.url(redirected ? QStringLiteral("/cal.ics") : QStringLiteral("/calendar.ics")).toString(),
                              &network);
        source.setClock([] { return kNow; });
        QVERIFY(fetched(source));
        QCOMPARE(source.lastError(), expected);
        QCOMPARE(source.isReadable(), expected.isEmpty());
        if (expected.isEmpty()) {
            QCOMPARE(source.title(), QStringLiteral("Remote"));
            QCOMPARE(meetingsOn(source), 1);
        }
    }

    // A calendar stored as two gzip members (some tools append to a .gz),
    // one padded with zero bytes, as a server may send them.
    void gzipMembersAndPaddingAreRead()
    {
        const qsizetype half = kCalendar.indexOf("BEGIN:VEVENT");
        const QByteArray twoMembers = Compressed::encoded(kCalendar.left(half), "gzip")
                                      + Compressed::encoded(kCalendar.mid(half), "gzip");
        for (const QByteArray &body : {twoMembers, QByteArray(twoMembers + QByteArray(100, '\0'))}) {
            TestHttpServer server;
            TestHttpServer::Response response = calendarResponse(200, body);
            response.headers.append({"Content-Encoding"_ba, "gzip"_ba});
            server.respond("GET", "/calendar.ics", response);
            QNetworkAccessManager network;
            CalendarSource source(server.url(QStringLiteral("/calendar.ics")).toString(), &network);
            source.setClock([] { return kNow; });
            QVERIFY(fetched(source));
            QCOMPARE(source.lastError(), QString());
            QCOMPARE(meetingsOn(source), 1);
        }
    }

    // A refresh that arrives while the last content is still being parsed
    // waits for that parse, and is then decoded by its own coding.
    void refreshDuringAParseKeepsItsCoding()
    {
        QByteArray refreshed = kCalendar;
        refreshed.replace("X-WR-CALNAME:Remote", "X-WR-CALNAME:Refreshed");
        refreshed.replace("20260101T", "20260105T");
        TestHttpServer server;
        for (const QByteArray &content : {kCalendar, refreshed}) {
            TestHttpServer::Response response = calendarResponse(200, Compressed::encoded(content, "gzip"));
            response.headers.append({"Content-Encoding"_ba, "gzip"_ba});
            server.respond("GET", "/cal.ics", response);
        }
        QNetworkAccessManager network;
        QSignalSpy replies(&network, &QNetworkAccessManager::finished);
        CalendarSource source(server.url(QStringLiteral("/cal.ics")).toString(), &network);
        source.setClock([] { return kNow; });

        // The worker is held, so the first content waits for its parse while the refresh comes in.
        HeldJobs worker;
        CalendarSource::onWorker<int>(&source, [hold = worker.job()] { hold(); return 0; }, [](int) {});
        source.reload(true);
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 20000);
        source.reload(true);
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 20000);
        worker.release();
        QTRY_VERIFY_WITH_TIMEOUT(!source.isLoading(), 20000);

        QCOMPARE(source.lastError(), QString());
        QCOMPARE(source.title(), QStringLiteral("Refreshed"));
        QCOMPARE(meetingsOn(source, QDate(2026, 1, 5)), 1);
    }

    // A few hundred kilobytes that expand past the bound: refused there, the
    // memory never near it, the network (this thread) answering meanwhile.
    void compressionBombsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("coding");
        QTest::newRow("gzip, gzip") << "gzip, gzip"_ba;
        QTest::newRow("Brotli") << "br"_ba;
        QTest::newRow("deflate") << "deflate"_ba;
    }

    void compressionBombsAreRefused()
    {
        QFETCH(QByteArray, coding);
        TestHttpServer server;
        TestHttpServer::Response bomb = calendarResponse(200, Compressed::bomb(ICalendarDocument::kMaxBytes + 64 * kMB, coding));
        bomb.contentType = "application/octet-stream";
        bomb.headers.append({"Content-Encoding", coding});
        server.respond("GET", "/bomb.ics", bomb);
        server.respond("GET", "/cal.ics", calendarResponse());
        QNetworkAccessManager network;
        QSignalSpy replies(&network, &QNetworkAccessManager::finished);
        CalendarSource bombed(server.url(QStringLiteral("/bomb.ics")).toString(), &network);
        CalendarSource other(server.url(QStringLiteral("/cal.ics")).toString(), &network);

        // The worker is held until the other calendar's reply is in.
        HeldJobs worker;
        CalendarSource::onWorker<int>(&bombed, [hold = worker.job()] { hold(); return 0; }, [](int) {});
        const PeakMemory memory;
        bombed.reload(true);
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 20000);
        other.reload(true);
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 20000);
        QCOMPARE(bombed.lastError(), QString());
        QVERIFY(bombed.isLoading());

        worker.release();
        QTRY_VERIFY_WITH_TIMEOUT(!bombed.isLoading() && !other.isLoading(), 20000);
        QCOMPARE(bombed.lastError(),
                 QStringLiteral("once uncompressed, the calendar is larger than the 256 MB Brevicanto reads"));
        QVERIFY(!bombed.isReadable());
        QVERIFY(other.isReadable());
        // The body is measured before it is held: a decoder that held it
        // up to the bound would grow by that much.
        const std::optional<qint64> growth = memory.growthBytes();
        QVERIFY2(growth, "the peak memory of this process cannot be measured here");
        QVERIFY2(*growth < ICalendarDocument::kMaxBytes / 2, qPrintable(QStringLiteral("grew by %1 MB").arg(*growth / kMB)));
    }

    // A FIFO (or a socket, or a device) where the calendar file was is never
    // opened: an open of a FIFO waits for a writer for ever, and would hold
    // up the one worker every calendar is parsed on.
    void unreadableFilesSayWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fifo") << "fifo" << QStringLiteral("cannot read the file: not a regular file");
        QTest::newRow("folder") << "folder" << QStringLiteral("cannot read the file: not a regular file");
        QTest::newRow("missing") << "missing" << QStringLiteral("cannot read the file: No such file or directory");
        QTest::newRow("too large") << "too large"
                                   << QStringLiteral("the file is 257 MB, more than the 256 MB Brevicanto reads");
    }

    void unreadableFilesSayWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("work.ics"));
        const QByteArray name = QFile::encodeName(path);
        if (kind == u"fifo") {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == u"too large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(ICalendarDocument::kMaxBytes + kMB));
        }
        QNetworkAccessManager network;
        CalendarSource source(path, &network);
        QSignalSpy finished(&source, &CalendarSource::loadingFinished);
        source.reload();
        QVERIFY(finished.wait(20000));
        QVERIFY(!source.isReadable());
        QCOMPARE(source.lastError(), expected);

        // The worker is free for the other calendars.
        std::optional<int> answered;
        CalendarSource::onWorker<int>(&source, [] { return 42; }, [&](int value) { answered = value; });
        QTRY_COMPARE_WITH_TIMEOUT(answered, std::optional(42), 20000);

        // A calendar saved there is read.
        QVERIFY(!QFileInfo::exists(path) || QFile::remove(path) || QDir(path).removeRecursively());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kCalendar) == kCalendar.size());
        file.close();
        QVERIFY(fetched(source));
        QVERIFY(source.isReadable());
        QCOMPARE(source.lastError(), QString());
    }

    // A calendar read well once goes on offering its meetings when a later
    // read fails: a file that grows past the bound or is replaced by what is
    // no calendar, a subscription whose body grows past it once uncompressed
    // or turns into a login page. What went wrong is told, since the first
    // read that failed; the next good read puts it right.
    void aLaterReadThatFailsKeepsTheMeetings_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("tooLarge"); // else: no calendar
        QTest::addColumn<QString>("expected");
        QTest::addColumn<CalendarSource::Failure::Kind>("kind");
        using Kind = CalendarSource::Failure::Kind;
        QTest::newRow("a file that grows past the bound")
            << false << true << u"the file is 257 MB, more than the 256 MB Brevicanto reads"_s << Kind::TooLarge;
        QTest::newRow("a file replaced by what is no calendar")
            << false << false << u"not iCalendar data"_s << Kind::NotACalendar;
        QTest::newRow("a subscription past the bound once uncompressed")
            << true << true << u"once uncompressed, the calendar is larger than the 256 MB Brevicanto reads"_s
            << Kind::TooLarge;
        QTest::newRow("a subscription that turns into a login page")
            << true << false << u"not iCalendar data"_s << Kind::NotACalendar;
    }

    void aLaterReadThatFailsKeepsTheMeetings()
    {
        QFETCH(bool, remote);
        QFETCH(bool, tooLarge);
        QFETCH(QString, expected);
        QFETCH(CalendarSource::Failure::Kind, kind);
        QByteArray renamed = kCalendar;
        renamed.replace("X-WR-CALNAME:Remote", "X-WR-CALNAME:Renamed");
        const QByteArray notACalendar = "<html>Sign in to see this calendar</html>";
        QTemporaryDir dir;
        const QString path = dir.filePath(u"work.ics"_s);
        QVERIFY(writeFile(path, kCalendar));
        TestHttpServer server;
        TestHttpServer::Response bad = calendarResponse(200, notACalendar);
        if (tooLarge) {
            bad = calendarResponse(200, Compressed::bomb(ICalendarDocument::kMaxBytes + kMB, "gzip"));
            bad.contentType = "application/octet-stream";
            bad.headers.append({"Content-Encoding"_ba, "gzip"_ba});
        }
        for (const TestHttpServer::Response &response : {calendarResponse(), bad, bad, calendarResponse(200, renamed)})
            server.respond("GET", "/cal.ics", response);
        QNetworkAccessManager network;
        CalendarSource source(remote ? server.url(u"/cal.ics"_s).toString() : path, &network);
        auto now = std::make_shared<QDateTime>(kNow);
        source.setClock([now] { return *now; });
        QVERIFY(fetched(source));
        QCOMPARE(source.lastError(), QString());

        const auto spoil = [&] {
            if (remote)
                return true;
            if (!tooLarge)
                return writeFile(path, notACalendar);
            QFile file(path);
            return file.resize(ICalendarDocument::kMaxBytes + kMB);
        };
        for (int read = 1; read <= 2; ++read) {
            *now = kNow.addSecs(600 * read);
            QVERIFY(spoil());
            QVERIFY(fetched(source));
            QCOMPARE(source.lastError(), expected);
            QCOMPARE(source.failure()->kind, kind);
            QCOMPARE(source.failure()->since, kNow.addSecs(600));
            QVERIFY(source.isReadable());
            QCOMPARE(source.title(), u"Remote"_s);
            QCOMPARE(meetingsOn(source), 1);
            QCOMPARE(source.lastRead(), kNow);
        }

        *now = kNow.addSecs(1800);
        QVERIFY(remote || writeFile(path, renamed));
        QVERIFY(fetched(source));
        QVERIFY(!source.failure());
        QCOMPARE(source.title(), u"Renamed"_s);
        QCOMPARE(source.lastRead(), kNow.addSecs(1800));
    }

    // A subscription asks with the validators of its last good read, and
    // the 304 of a server whose calendar did not change costs no parse: the
    // fetch ends while the worker every parse runs on is held. A 304 that
    // repeats neither validator leaves them as they were for the next fetch.
    void anUnchangedSubscriptionIsNotParsedAgain()
    {
        TestHttpServer server;
        TestHttpServer::Response first = calendarResponse();
        const QByteArray stamp = "Thu, 01 Jan 2026 00:00:00 GMT";
        first.headers = {{"ETag"_ba, "\"v1\""_ba}, {"Last-Modified"_ba, stamp}};
        server.respond("GET", "/cal.ics", first);
        server.respond("GET", "/cal.ics", TestHttpServer::Response{304, {}, "application/octet-stream"});
        QNetworkAccessManager network;
        CalendarSource source(server.url(u"/cal.ics"_s).toString(), &network);
        auto now = std::make_shared<QDateTime>(kNow);
        source.setClock([now] { return *now; });
        QVERIFY(fetched(source));
        QVERIFY(!server.lastRequest().hasHeader("if-none-match"));

        HeldJobs worker;
        CalendarSource::onWorker<int>(&source, [hold = worker.job()] { hold(); return 0; }, [](int) {});
        *now = kNow.addSecs(CalendarSource::kRemoteRefreshSeconds);
        QVERIFY(fetched(source));
        QVERIFY(!source.isLoading());
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.lastRequest().header("if-none-match"), "\"v1\""_ba);
        QCOMPARE(server.lastRequest().header("if-modified-since"), stamp);
        QCOMPARE(source.lastRead(), *now);
        QCOMPARE(source.lastError(), QString());
        QCOMPARE(meetingsOn(source), 1);

        *now = now->addSecs(CalendarSource::kRemoteRefreshSeconds);
        QVERIFY(fetched(source));
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(server.lastRequest().header("if-none-match"), "\"v1\""_ba);
        QCOMPARE(server.lastRequest().header("if-modified-since"), stamp);
        QCOMPARE(source.lastRead(), *now);
    }

    // The owner's refreshes read a file again once a minute (the watcher
    // tells of changes in between), not at each refresh: a large file is
    // read and hashed once a minute, not again as soon as it was read.
    void refreshesReadAFileOnceAMinute()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"work.ics"_s);
        QVERIFY(writeFile(path, kCalendar));
        QNetworkAccessManager network;
        CalendarSource source(path, &network);
        auto now = std::make_shared<QDateTime>(kNow);
        source.setClock([now] { return *now; });
        QVERIFY(fetched(source));
        QCOMPARE(source.lastRead(), kNow);

        *now = kNow.addSecs(CalendarSource::kFilePollSeconds - 1);
        source.poll();
        QVERIFY(!source.isLoading());
        *now = kNow.addSecs(CalendarSource::kFilePollSeconds);
        QSignalSpy finished(&source, &CalendarSource::loadingFinished);
        source.poll();
        QVERIFY(source.isLoading());
        QVERIFY(finished.wait(20000));
        QCOMPARE(source.lastRead(), kNow.addSecs(CalendarSource::kFilePollSeconds));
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
