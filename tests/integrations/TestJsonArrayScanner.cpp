/*
 * Checks that JsonArrayScanner reports the objects of a top-level JSON array with their byte
 * offsets, however the input is cut into blocks. scan() feeds a text piece by piece and gathers
 * what the callback delivers, along with whether the input was accepted and finished. One
 * data-driven test runs each text with several piece sizes and expects the same outcome from them.
 */
#include <QtTest>

#include "integrations/JsonArrayScanner.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// Outcome keeps accepted and finished apart because an input can be cut off without any single
// piece being refused.
class TestJsonArrayScanner : public QObject {
    Q_OBJECT

    struct Outcome {
        // Starts as true so that the loop in scan() is entered.
        bool accepted = true;
        bool finished = false;
        QStringList objects; // "offset:bytes"
    };

    // Feeds `text` in pieces of `piece` bytes (the file's blocks end anywhere).
    static Outcome scan(const QByteArray &text, qsizetype piece)
    {
        Outcome outcome;
        // The callback may run during any feed() call and writes to outcome by reference, so
        // outcome is declared first and outlives the scanner.
        JsonArrayScanner scanner([&](qint64 offset, const QByteArray &bytes) {
            outcome.objects << QString::number(offset) + u':' + QString::fromUtf8(bytes);
        });
        // Stops at the first refused piece. The last one may be shorter: the five bytes of " [
        // ]\n" go in as 3 and 2.
        for (qsizetype at = 0; at < text.size() && outcome.accepted; at += piece)
            outcome.accepted = scanner.feed(text.constData() + at, std::min(piece, text.size() - at));
        outcome.finished = scanner.finished();
        return outcome;
    }

private Q_SLOTS:
    void findsEachObjectWhereverTheBlocksEnd_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable"); // a whole array, closed
        QTest::addColumn<QStringList>("objects");

        QTest::newRow("empty") << QByteArray(" [ ]\n") << true << QStringList{};
        // Offsets count from the start of the whole text. The first record begins at 4, after the
        // bracket, a line break and two spaces; it is 8 bytes long, so after a comma, a line break
        // and two more spaces the next begins at 16. The inner {} isn't reported separately.
        QTest::newRow("records") << QByteArray("[\n  {\"a\": 1},\n  {\"b\": {\"c\": [1, {}]}}\n]\n") << true
                                 << QStringList{u"4:{\"a\": 1}"_s, u"16:{\"b\": {\"c\": [1, {}]}}"_s};
        // The string holds an escaped quote, which doesn't end it, and closes after an escaped
        // backslash, so the quote that follows does.
        QTest::newRow("brackets and quotes inside strings")
            << QByteArray("[{\"t\": \"a } ] \\\" { [ \\\\\"}]") << true
            << QStringList{QString::fromUtf8("1:{\"t\": \"a } ] \\\" { [ \\\\\"}")};
        // The object inside the inner array isn't reported, as it is no direct element of the
        // outer one.
        QTest::newRow("other values passed over")
            << QByteArray(R"(["not {a} meeting", 42, null, [{"x": 1}], {"y": 2}])") << true
            << QStringList{QString::fromUtf8(R"(42:{"y": 2})")};
        // The complete first record has been delivered by the time the text breaks off, so a
        // caller can receive objects from input that turns out unreadable.
        QTest::newRow("cut off inside a record") << QByteArray(R"([{"a": "b"}, {"c": )") << false
                                                 << QStringList{QString::fromUtf8(R"(1:{"a": "b"})")};
        QTest::newRow("not an array") << QByteArray(R"({"schemaVersion": 2, "meetings": []})") << false << QStringList{};
        QTest::newRow("something after the array") << QByteArray(R"([{"a": 1}] [])") << false
                                                   << QStringList{QString::fromUtf8(R"(1:{"a": 1})")};
        QTest::newRow("two records without a comma") << QByteArray(R"([{"a": 1} {"b": 2}])") << false
                                                     << QStringList{QString::fromUtf8(R"(1:{"a": 1})")};
    }

    void findsEachObjectWhereverTheBlocksEnd()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        QFETCH(QStringList, objects);
        // The whole text at once, then single bytes, then threes, so that cuts fall inside
        // strings, escapes and numbers.
        for (const qsizetype piece : {text.size(), qsizetype(1), qsizetype(3)}) {
            const Outcome outcome = scan(text, std::max<qsizetype>(piece, 1));
            // Either a refused piece or an unfinished array makes the text unreadable; the rows
            // don't say which of the two it was.
            QCOMPARE(outcome.accepted && outcome.finished, readable);
            QCOMPARE(outcome.objects, objects);
        }
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestJsonArrayScanner)
#include "TestJsonArrayScanner.moc"
