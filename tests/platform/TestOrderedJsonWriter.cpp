/*
 * Pins the exact bytes OrderedJsonWriter produces for nesting, strings and numbers. Qt Test runs
 * each _data function first, then calls the slot of the same name once per row, so the two names
 * must change together. The rows share no writer.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/OrderedJsonWriter.h"
#include "support/TestMain.h"

class TestOrderedJsonWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsMemberOrderAndNesting();
    void escapesStrings_data();
    void escapesStrings();
    void numbers_data();
    void numbers();
};

void TestOrderedJsonWriter::keepsMemberOrderAndNesting()
{
    OrderedJsonWriter json;
    json.beginObject()
        .key(u"zeta").value(u"z")
        .key(u"alpha").beginArray()
            .beginObject().key(u"b").value(true).key(u"a").null().endObject()
            .value(1)
            .beginArray().endArray()
        .endArray()
        .key(u"empty").beginObject().endObject()
        .endObject();
    // Compared as bytes because parsing into a QJsonObject would sort the keys and hide a lost
    // order: "zeta" must stay before "alpha", and "b" before "a".
    QCOMPARE(json.bytes(), QByteArray(R"({"zeta":"z","alpha":[{"b":true,"a":null},1,[]],"empty":{}})"));
}

void TestOrderedJsonWriter::escapesStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("quote and backslash") << QStringLiteral("say \"hi\" \\ bye") << QByteArray(R"("say \"hi\" \\ bye")");
    QTest::newRow("line breaks and tab") << QStringLiteral("a\nb\r\tc") << QByteArray(R"("a\nb\r\tc")");
    QTest::newRow("other control characters") << QString(QChar(0x01)) + QChar(0x1f) << QByteArray(R"("\u0001\u001f")");
    // The emoji is a surrogate pair in the QString and must come out as one four-byte sequence, f0
    // 9f 98 80, not as two separately encoded halves.
    QTest::newRow("non-ascii stays utf-8") << QStringLiteral("caf\u00e9 \u2014 \U0001F600")
                                           << QByteArray("\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\"");
    QTest::newRow("slash is not escaped") << QStringLiteral("a/b") << QByteArray(R"("a/b")");
}

void TestOrderedJsonWriter::escapesStrings()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const QByteArray quoted = OrderedJsonWriter::quoted(text);
    QCOMPARE(quoted, expected);
    // And a standard reader gets the text back.
    const QJsonDocument back = QJsonDocument::fromJson("{\"k\":" + quoted + "}");
    // A failed parse gives an empty string here, which no row's text equals, so malformed output
    // fails too.
    QCOMPARE(back.object().value(QLatin1String("k")).toString(), text);
}

void TestOrderedJsonWriter::numbers_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("zero") << 0.0 << QByteArray("0");
    // 0.2 has no exact double; printed to 17 digits it would read 0.20000000000000001.
    QTest::newRow("shortest decimal") << 0.2 << QByteArray("0.2");
    QTest::newRow("integral double") << 32768.0 << QByteArray("32768");
    // JSON has no literal for infinity.
    QTest::newRow("not finite") << qInf() << QByteArray("null");
}

void TestOrderedJsonWriter::numbers()
{
    QFETCH(double, number);
    QFETCH(QByteArray, expected);
    OrderedJsonWriter json;
    json.beginArray().value(number).endArray();
    // The number is written as an array's only element, so the row 0.2 expects [0.2].
    QCOMPARE(json.bytes(), "[" + expected + "]");
}

BREVICANTO_TEST_GUILESS_MAIN(TestOrderedJsonWriter)
#include "TestOrderedJsonWriter.moc"
