#include <QTemporaryDir>
#include <QtTest>

#include <numeric>

#include "platform/ICalendarDocument.h"
#include "support/CalendarReference.h"
#include "support/MachineZone.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The machine zones the program is read in: floating and all-day times
// follow them, zoned ones must not.
const QStringList kMachineZones{u"UTC"_s, u"Europe/Berlin"_s, u"America/New_York"_s, u"Australia/Sydney"_s,
                                u"Australia/Lord_Howe"_s};
// The program asks for the next four hours at every refresh.
constexpr qint64 kWindowSeconds = 4 * 3600;

struct Span {
    QString name;
    QDateTime start;
    QDateTime end;
};

// What the generator wrote and what dateutil expands from it: the spans
// compared, and per machine zone and span the occurrences as
// "identifier start end all-day", each as often as it occurs.
struct Reference {
    QByteArray calendar;
    QList<Span> spans;
    QHash<QString, QMap<QString, int>> occurrences; // "zone\nspan"
    QSet<QString> zones; // the machine zones listed
    QString failure;
};

QDateTime isoUtc(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

QString described(const QString &identifier, const QDateTime &start, const QDateTime &end, bool allDay)
{
    const QString format = u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s;
    return identifier + u' ' + start.toUTC().toString(format) + u' ' + end.toUTC().toString(format) + u' '
        + (allDay ? u"all-day"_s : u"timed"_s);
}

Reference generated(const QString &shape, int seed, const QDate &today, const QStringList &extra)
{
    Reference out;
    QTemporaryDir dir;
    const ReferenceCalendar written = ReferenceCalendar::generate(dir.path(), shape, seed, today, extra);
    out.failure = written.failure;
    out.calendar = written.calendar;
    for (const QStringList &f : written.entries) {
        if (f.value(0) == u"span"_s && f.size() == 4)
            out.spans.append({f[1], isoUtc(f[2]), isoUtc(f[3])});
        else if (f.value(0) == u"occurrence"_s && f.size() == 7)
            ++out.occurrences[(*out.zones.insert(f[1])) + u'\n' + f[2]]
                  [described(f[3], isoUtc(f[4]), isoUtc(f[5]), f[6] == u"1"_s)];
    }
    if (out.failure.isEmpty() && out.spans.isEmpty())
        out.failure = u"the generator listed no spans"_s;
    return out;
}

// The program's occurrences in a span, read the way refreshes read it: one
// window of four hours after the other (the last one cut at the span's
// end), each asking the document anew. An occurrence seen by several
// windows counts once; two copies of one event (a meeting in two merged
// calendars) count twice.
QMap<QString, int> listed(const ICalendarDocument &doc, const Span &span, QStringList &skipped)
{
    QMap<QString, int> out;
    for (QDateTime from = span.start; from < span.end; from = from.addSecs(kWindowSeconds)) {
        QList<ICalendarDocument::Skipped> left;
        QMap<QString, int> window;
        const QDateTime to = std::min(from.addSecs(kWindowSeconds), span.end);
        for (const CalendarEvent &e : doc.eventsBetween(from, to, &left))
            ++window[described(e.identifier, e.start, e.end, e.isAllDay)];
        for (auto it = window.cbegin(); it != window.cend(); ++it)
            out[it.key()] = std::max(out.value(it.key()), it.value());
        for (const ICalendarDocument::Skipped &s : std::as_const(left))
            skipped.append(u"%1 at %2: %3"_s.arg(s.uid, from.toString(Qt::ISODate), s.reason));
    }
    return out;
}

// What one side lists that the other does not, each as often as it is over.
QStringList over(const QMap<QString, int> &a, const QMap<QString, int> &b)
{
    QStringList out;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        for (int n = b.value(it.key()); n < it.value(); ++n)
            out.append(it.key());
    return out;
}

} // namespace

// Calendars written the way common calendar programs export them, by a
// seeded generator (tests/platform/calendar_reference.py), are read as the
// program reads them and compared with what python-dateutil and zoneinfo
// expand from the same calendars: in a day from this morning, and over
// each of the next two clock changes in the European Union, the US and
// south-east Australia (one forward, one back) and the night after it, read
// in five machine zones (Lord Howe's clocks change by half an hour), no
// meeting may be missing, none at another time or of another length, and
// none skipped for the work its rules take or for ending before it starts.
class TestICalendarAgreement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyOccurrenceAgreesWithDateutil_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("seed");
        QTest::addColumn<QStringList>("extra");

        for (int seed = 1; seed <= 8; ++seed)
            QTest::addRow("a calendar of every kind, seed %d", seed) << u"mixed"_s << seed << QStringList();
        QTest::newRow("200 finished BYDAY COUNT series, then an open 1:1") << u"finished"_s << 1 << QStringList();
        QTest::newRow("1,000 invitations, each with its own copy of one custom zone")
            << u"invites"_s << 1 << QStringList{u"--invites"_s, u"1000"_s};
        QTest::newRow("a feed merged from 40 people (1.8 MB)") << u"feed"_s << 1 << QStringList{u"--people"_s, u"40"_s};
        QTest::newRow("an export of 1,200 series and 800 single meetings (2 MB)")
            << u"export"_s << 1 << QStringList{u"--series"_s, u"1200"_s, u"--oneoffs"_s, u"800"_s};
        for (const QString &style : {u"google"_s, u"outlook"_s})
            QTest::addRow("a work calendar of 12 years exported whole by %s (13 MB)", qPrintable(style))
                << u"work"_s << 1
                << QStringList{u"--style"_s, style, u"--megabytes"_s, u"13"_s, u"--years"_s, u"12"_s, u"--zones"_s,
                               u"Europe/Berlin,America/New_York"_s};
    }

    void everyOccurrenceAgreesWithDateutil()
    {
        QFETCH(QString, shape);
        QFETCH(int, seed);
        QFETCH(QStringList, extra);
        const QDate today = QDateTime::currentDateTimeUtc().date();
        const Reference reference = generated(shape, seed, today, extra);
        QVERIFY2(reference.failure.isEmpty(), qPrintable(reference.failure));
        const QString row = u"calendar_reference.py --shape %1 --seed %2 --today %3 %4"_s.arg(
            shape, QString::number(seed), today.toString(Qt::ISODate), extra.join(u' '));

        // Read as the program reads it: keeping only what the spans can show.
        QDateTime keepFrom = reference.spans.first().start;
        for (const Span &span : reference.spans)
            keepFrom = std::min(keepFrom, span.start);
        qsizetype compared = 0;
        for (const QString &zone : kMachineZones) {
            if (!reference.zones.contains(zone))
                continue;
            const MachineZone machine(zone.toUtf8());
            QString why;
            const std::optional<ICalendarDocument> doc = ICalendarDocument::parse(reference.calendar, &why, keepFrom);
            QVERIFY2(doc, qPrintable(why));
            for (const Span &span : reference.spans) {
                QStringList skipped;
                const QMap<QString, int> got = listed(*doc, span, skipped);
                const QMap<QString, int> expected = reference.occurrences.value(zone + u'\n' + span.name);
                const QStringList missing = over(expected, got);
                const QStringList extraListed = over(got, expected);
                const QString where = u"%1, machine zone %2, span %3"_s.arg(row, zone, span.name);
                QVERIFY2(skipped.isEmpty(), qPrintable(where + u": skipped\n  "_s + skipped.mid(0, 10).join(u"\n  "_s)));
                QVERIFY2(missing.isEmpty() && extraListed.isEmpty(),
                         qPrintable(u"%1: %2 of %3 missing, %4 listed that dateutil does not list\n  missing: %5\n  "
                                    "listed: %6"_s.arg(where)
                                        .arg(missing.size())
                                        .arg(std::accumulate(expected.cbegin(), expected.cend(), 0))
                                        .arg(extraListed.size())
                                        .arg(missing.mid(0, 12).join(u"\n           "_s),
                                             extraListed.mid(0, 12).join(u"\n          "_s))));
                compared += std::accumulate(expected.cbegin(), expected.cend(), 0);
            }
        }
        QVERIFY2(compared > 0, "the generator listed no occurrence to compare");
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestICalendarAgreement)
#include "TestICalendarAgreement.moc"
