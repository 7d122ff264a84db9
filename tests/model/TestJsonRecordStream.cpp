/*
 * Checks that the streaming JSON writer gives byte for byte what QJsonDocument gives for the same
 * records. Each data row runs both writers, documentText through an in-memory array and streamText
 * through a QBuffer, and the test body compares the two results. The awkward helpers fill records
 * with strings and numbers whose JSON form is easy to get wrong. A last test checks that a failed
 * write is reported to the caller.
 */
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include "support/SampleMeetings.h"
#include "support/TestMain.h"
#include "model/JsonRecordWriter.h"
#include "model/MeetingFolder.h"
#include "model/SpeakerProfile.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// What the library files held when they were written through QJsonDocument.
template <typename T>
QByteArray documentText(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

template <typename T>
QByteArray streamText(const QList<T> &records)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The marker is not valid JSON, so a failed write shows up as a mismatch with the expected
    // text.
    if (!JsonRecordStream::writeArray(records, buffer))
        return "(failed)";
    return buffer.data();
}

// Strings that need escapes, multi-byte forms, a surrogate pair and
// surrogates without their other half, after plain runs long and short.
QString awkwardText()
{
    // The plain runs have chosen lengths: more than 32 characters before the first escape, then
    // exactly 16 between the tab and the é. A writer that copies plain text in blocks meets an
    // escape after a full block as well as inside one.
    QString text = u"a run of plain text longer than thirty-two characters\\then a tab\t"_s
        + u"sixteen letters!é and then a quote"_s;
    text += u"quote \" backslash \\ slash / tab \t newline \n cr \r bs \b ff \f nul "_s + QChar(0)
        + u" \u0001\u001f\u007f é € 😀 "_s;
    // A high half followed by a letter, a low half with no high half before it, and a high half as
    // the very last unit, where a writer that looks ahead must not read past the end.
    text += QChar(0xD800);
    text += u'z';
    text += QChar(0xDC00);
    text += QChar(0xDBFF);
    return text;
}

// Numbers of every size and form the segments' times can take: whole and
// fractional, near 2^53, tiny and huge, negative zero, not finite, plus
// random doubles across the whole exponent range.
QList<double> awkwardNumbers()
{
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles lie 2 apart from 9007199254740992 (2^53) upwards, so whole numbers there test the
    // switch between integer and floating-point output. 5e-324 is the smallest positive double and
    // 1.7976931348623157e308 the largest finite one.
    QList<double> numbers{0.0, -0.0, 1, -1, 0.1, 0.5, 1e-4, 1.2345e-4, 1e-5, 1e-7, 100000, 1e15, 1e16, 1e21,
                          9007199254740992.0, 9007199254740994.0, 9007199254740996.0, 9.0072e15, -9.0072e15,
                          123456789.125, 12345678901234567890.0, 1.7976931348623157e308, 5e-324, -2.5e-310,
                          std::numeric_limits<double>::quiet_NaN(), inf, -inf};
    // The fixed seed gives the same numbers on each run, so a failing value can be met again.
    QRandomGenerator random(38);
    for (int i = 0; i < 4000; ++i) {
        // generateDouble gives 0 up to but not including 1, so the mantissa runs from -1 up to but
        // not including 1.
        const double mantissa = random.generateDouble() * 2 - 1;
        // The upper bound is exclusive, so exponents run from -330 to 309. The ends lie outside
        // the range of double on purpose or not, but they do yield zeros of either sign and
        // infinities next to the ordinary values.
        const int exponent = int(random.bounded(-330, 310));
        // Every fourth number is a multiple of 1/64 no larger than 15625, which binary holds
        // exactly; the others spread over the exponents.
        numbers.append(i % 4 == 0 ? std::round(mantissa * 1e6) / 64 : mantissa * std::pow(10.0, exponent));
    }
    return numbers;
}

Meeting awkwardMeeting()
{
    // This sample has to come with a transcript, since the loop below dereferences it without a
    // check.
    Meeting m = SampleMeetings::meeting(3, 0);
    m.title = awkwardText();
    m.notes = QString();
    m.tags = {};
    m.notesAIRanges = {};
    m.insights = MeetingInsights{};
    m.attendees = QList<Attendee>{};
    m.endedAt = QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC); // clamped
    // Negating each number for endTime puts its mirror image through the writer too, so 5e-324 is
    // also tried as -5e-324.
    for (const double number : awkwardNumbers())
        m.transcript->segments.append({.startTime = number, .endTime = -number, .text = awkwardText()});
    return m;
}

} // namespace

class TestJsonRecordStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A file written by the stream has the very bytes QJsonDocument gave for
    // the same records, so files written before and after read back alike.
    void writesWhatTheDocumentWrote_data()
    {
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("streamed");

        const QList<Meeting> library = SampleMeetings::library(4, 7);
        QTest::newRow("meetings") << documentText(library) << streamText(library);
        const QList<Meeting> none;
        // With no records there is no first element and no separator, so the layout of the bare
        // brackets is tested by itself.
        QTest::newRow("no meetings") << documentText(none) << streamText(none);
        const QList<Meeting> awkward{awkwardMeeting(), SampleMeetings::meeting(1, 1)};
        QTest::newRow("awkward values") << documentText(awkward) << streamText(awkward);
        const QList<MeetingFolder> folders{{.id = u"F1"_s, .name = awkwardText(), .colorIndex = -3, .icon = u"folder"_s},
                                           {.id = u"F2"_s, .name = u"Sub"_s, .parentId = u"F1"_s}};
        QTest::newRow("folders") << documentText(folders) << streamText(folders);
        // -1e-30f and 1e30f have no short decimal form once widened to double, so the digits
        // written show whether both writers widen the same way.
        SpeakerProfile profile{.id = u"P"_s, .name = u"Ann"_s, .embedding = {0.25f, -1e-30f, 3.0f, 1e30f},
                               .createdAt = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC)};
        profile.updatedAt = profile.createdAt;
        SpeakerProfile empty = profile;
        empty.embedding = {};
        empty.attendeeEmail = u"ann@example.com"_s;
        const QList<SpeakerProfile> profiles{profile, empty};
        QTest::newRow("speaker profiles") << documentText(profiles) << streamText(profiles);
        // Members a record keeps without knowing them, nested and not.
        Meeting odd = SampleMeetings::meeting(2, 2);
        // QJsonObject keeps its keys sorted, so unknown members must be woven in among the known
        // ones and not appended. "A first" sorts before lower-case names, "z-last" after them and
        // "é" after both.
        const QJsonObject unknown{{u"z-last"_s, QJsonObject{{u"b"_s, QJsonArray{1, u"x\ny"_s, QJsonObject()}}, {u"a"_s, 0.1}}},
                                  {u"A first"_s, QJsonArray()}, {u"\u00e9"_s, QJsonValue::Null}, {u"n"_s, 1e300}};
        odd.unknownFields = unknown;
        odd.transcript->unknownFields = unknown;
        odd.transcript->segments[0].unknownFields = unknown;
        const QList<Meeting> withUnknown{odd};
        QTest::newRow("members this version does not know") << documentText(withUnknown) << streamText(withUnknown);
    }

    void writesWhatTheDocumentWrote()
    {
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, streamed);
        // Finds the first differing byte before the checks fail, because the records are far too
        // long to compare by eye.
        if (streamed != expected) {
            qsizetype at = 0;
            while (at < expected.size() && at < streamed.size() && expected[at] == streamed[at])
                ++at;
            // Shows up to 40 bytes before the difference and 40 from it on. Near the start mid()
            // clips the negative position: at 10 it gives bytes 0 to 49. Percent encoding keeps
            // control and non-ASCII bytes readable.
            qWarning("first difference at %lld: expected %s, streamed %s", qlonglong(at),
                     expected.mid(at - 40, 80).toPercentEncoding(" \n").constData(),
                     streamed.mid(at - 40, 80).toPercentEncoding(" \n").constData());
        }
        // Comparing sizes first makes a failure print two lengths; the contents are then compared
        // with QVERIFY, which does not print them.
        QCOMPARE(streamed.size(), expected.size());
        QVERIFY(streamed == expected);
    }

    void reportsADeviceThatRefusesBytes()
    {
        QBuffer readOnly;
        readOnly.open(QIODevice::ReadOnly);
        // Has to be set before the write. It also asserts: the test fails if Qt does not print
        // exactly this warning.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
        QVERIFY(!JsonRecordStream::writeArray(SampleMeetings::library(1, 1), readOnly));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestJsonRecordStream)
#include "TestJsonRecordStream.moc"
