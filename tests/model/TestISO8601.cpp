/*
 * Checks the conversion between ISO 8601 text and QDateTime in both directions. The table pairs
 * each text with a UTC time, or with an invalid QDateTime where the text must be refused, and one
 * test body serves both kinds of row. Writing is checked against fixed texts rather than by a
 * round trip, so a mistake shared by reader and writer can't cancel itself out.
 */
#include <QTest>

#include "model/ISO8601.h"
#include "support/TestMain.h"

class TestISO8601 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid = rejected

        const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        };
        QTest::newRow("utc") << "2024-05-01T09:30:15Z" << utc(2024, 5, 1, 9, 30, 15);
        QTest::newRow("positive offset") << "2024-05-01T11:30:15+02:00" << utc(2024, 5, 1, 9, 30, 15);
        // 20:00 at -05:30 means adding 5 h 30 min, which gives 25:30, so 01:30 on May 2.
        QTest::newRow("negative offset crosses day") << "2024-05-01T20:00:00-05:30" << utc(2024, 5, 2, 1, 30, 0);
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << utc(2024, 2, 29, 0, 0, 0);

        QTest::newRow("fraction") << "2024-05-01T09:30:15.250Z" << QDateTime();
        QTest::newRow("fraction with offset") << "2024-05-01T09:30:15.5+02:00" << QDateTime();
        QTest::newRow("no zone") << "2024-05-01T09:30:15" << QDateTime();
        QTest::newRow("date only") << "2024-05-01" << QDateTime();
        QTest::newRow("space for T") << "2024-05-01 09:30:15Z" << QDateTime();
        QTest::newRow("no seconds") << "2024-05-01T09:30Z" << QDateTime();
        QTest::newRow("not a leap year") << "2023-02-29T00:00:00Z" << QDateTime();
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z" << QDateTime();
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << QDateTime();
        QTest::newRow("year 0") << "0000-01-01T00:00:00Z" << QDateTime();
        QTest::newRow("offset without colon") << "2024-05-01T09:30:15+0200" << QDateTime();
        QTest::newRow("free text") << "next Tuesday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = ISO8601::parse(text);
        // For a refused row both sides are false and the block below is skipped, so an empty
        // optional is not dereferenced.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed) {
            QCOMPARE(*parsed, expected);
            // QDateTime equality compares instants, so a result still at +02:00 would pass the
            // line above; this pins the zone as well.
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
        }
    }

    void formatWritesUtcWholeSeconds()
    {
        // 11:30:15.999 at +02:00 is 09:30:15.999 UTC, and the expected text ends in :15, so
        // milliseconds are cut and not rounded up.
        const QDateTime withMillis(QDate(2024, 5, 1), QTime(11, 30, 15, 999), Qt::OffsetFromUTC, 2 * 3600);
        QCOMPARE(ISO8601::format(withMillis), std::optional<QString>(u"2024-05-01T09:30:15Z"_qs));
        QCOMPARE(ISO8601::format(QDateTime(QDate(9, 1, 2), QTime(3, 4, 5), Qt::UTC)),
                 std::optional<QString>(u"0009-01-02T03:04:05Z"_qs));
        QVERIFY(!ISO8601::format(QDateTime()).has_value());
        // Year 10000 needs five digits, so it has no text, just like an invalid time.
        QVERIFY(!ISO8601::format(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)).has_value());
        QCOMPARE(ISO8601::fileNameStamp(withMillis), u"2024-05-01T09-30-15Z"_qs);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestISO8601)
#include "TestISO8601.moc"
