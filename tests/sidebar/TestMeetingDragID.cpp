/*
 * Checks a meeting identifier as it travels through a drag, written as prefixed text and as a
 * small JSON object. The round trip fixes the exact output of both writers and feeds it back to
 * the readers. Two tables then list near misses that the text reader and the JSON reader must turn
 * down, which shows in ok() being false. The last test puts the forms into QMimeData and checks
 * which one a drop uses, including the fall back from unusable JSON to text.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QtTest>

#include "sidebar/MeetingDragID.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// The meeting drag payload: both wire forms, reading them back, and the texts
// and JSON records that must be refused.
class TestMeetingDragID : public QObject
{
    Q_OBJECT

    const QUuid m_id = QUuid::fromString(u"6f1c2b3a-9d4e-4f5a-8b7c-1234567890ab"_s);
    // The same identifier as m_id in capitals. It is spelled out because QUuid::toString() gives
    // small letters, while both wire forms are expected in capitals.
    const QString m_upper = u"6F1C2B3A-9D4E-4F5A-8B7C-1234567890AB"_s;

private Q_SLOTS:
    void wireFormsRoundTrip()
    {
        const MeetingDragID payload{m_id};
        QCOMPARE(payload.proxyText(), u"brevicanto-meeting:"_s + m_upper);
        // 19 characters of prefix with its colon, plus 36 for the identifier with its four
        // hyphens, make 55.
        QCOMPARE(payload.proxyText().size(), 55);
        QCOMPARE(payload.toJson(), (u"{\"id\":\""_s + m_upper + u"\"}"_s).toUtf8());
        // 7 characters before the identifier, 36 for it and 2 after it make 45, so there is no
        // room for spaces or a line end in the JSON.
        QCOMPARE(payload.toJson().size(), 45);
        QCOMPARE(MeetingDragID::fromProxyText(payload.proxyText())->id, m_id);
        QCOMPARE(MeetingDragID::fromJson(payload.toJson())->id, m_id);
        QCOMPARE(MeetingDragID::typeIdentifier(), u"app.brevicanto.meeting"_s);

        // Lower-case digits read too.
        QCOMPARE(MeetingDragID::fromProxyText(u"brevicanto-meeting:"_s + m_upper.toLower())->id, m_id);
        // An extra key beside a valid "id" does not matter.
        QCOMPARE(MeetingDragID::fromJson(R"({"id":"6f1c2b3a-9d4e-4f5a-8b7c-1234567890ab","from":"x"})")->id, m_id);
    }

    // Each row but the last stays close to a valid payload and breaks one thing, so a reader that
    // trims, ignores case in the prefix or searches inside the text fails on a row of its own.
    void refusedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("prefix alone") << u"brevicanto-meeting:"_s;
        QTest::newRow("prefix in capitals") << u"BREVICANTO-MEETING:"_s + m_upper;
        QTest::newRow("space before the identifier") << u"brevicanto-meeting: "_s + m_upper;
        QTest::newRow("trailing space") << u"brevicanto-meeting:"_s + m_upper + u" "_s;
        QTest::newRow("leading space") << u" brevicanto-meeting:"_s + m_upper;
        QTest::newRow("bare identifier") << m_upper;
        // QUuid::fromString() accepts braces by itself, so the reader needs a stricter check than
        // that call to refuse this row.
        QTest::newRow("braced identifier") << u"brevicanto-meeting:{"_s + m_upper + u"}"_s;
        QTest::newRow("not hexadecimal") << u"brevicanto-meeting:6F1C2B3A-9D4E-4F5A-8B7C-1234567890AZ"_s;
        // The last group of twelve digits is missing.
        QTest::newRow("short") << u"brevicanto-meeting:6F1C2B3A-9D4E-4F5A-8B7C"_s;
        QTest::newRow("empty") << QString();
    }

    void refusedTexts()
    {
        QFETCH(QString, text);
        QVERIFY(!MeetingDragID::fromProxyText(text).ok());
    }

    // The rows fail at different depths: no "id", an "id" of the wrong type, a string that is no
    // identifier, valid JSON that is not an object, and bytes that do not parse at all.
    void refusedJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing key") << QByteArray(R"({"meeting":"6F1C2B3A-9D4E-4F5A-8B7C-1234567890AB"})");
        QTest::newRow("number") << QByteArray(R"({"id":42})");
        QTest::newRow("invalid identifier") << QByteArray(R"({"id":"not-a-uuid"})");
        QTest::newRow("array") << QByteArray(R"(["6F1C2B3A-9D4E-4F5A-8B7C-1234567890AB"])");
        QTest::newRow("not JSON") << QByteArray("brevicanto-meeting:6F1C2B3A-9D4E-4F5A-8B7C-1234567890AB");
    }

    void refusedJson()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!MeetingDragID::fromJson(json).ok());
    }

    // A drop reads the first form it can: our JSON, else the text.
    void dropFormsInOrder()
    {
        // The caller owns the mime data from toMimeData(), here through the unique_ptr; a real
        // drag would hand it to QDrag.
        const std::unique_ptr<QMimeData> dragged(MeetingDragID{m_id}.toMimeData());
        QCOMPARE(dragged->text(), MeetingDragID{m_id}.proxyText());
        QCOMPARE(MeetingDragID::fromMimeData(dragged.get()), QList<MeetingDragID>{MeetingDragID{m_id}});

        // A fresh identifier, so a match below cannot come from m_id.
        const QUuid other = QUuid::createUuid();
        QMimeData textOnly;
        textOnly.setText(MeetingDragID{other}.proxyText());
        QCOMPARE(MeetingDragID::fromMimeData(&textOnly), QList<MeetingDragID>{MeetingDragID{other}});

        QMimeData brokenJson;
        // An "id" that is a number is refused as in refusedJson(). Were that to end the reading,
        // the list would be empty instead of holding the meeting from the text.
        brokenJson.setData(MeetingDragID::mimeType(), "{\"id\":1}");
        brokenJson.setText(MeetingDragID{other}.proxyText());
        QCOMPARE(MeetingDragID::fromMimeData(&brokenJson), QList<MeetingDragID>{MeetingDragID{other}});

        QMimeData plain;
        plain.setText(u"just some words"_s);
        QVERIFY(MeetingDragID::fromMimeData(&plain).isEmpty());
        // A null pointer is valid input and gives the same empty list as foreign text.
        QVERIFY(MeetingDragID::fromMimeData(nullptr).isEmpty());
    }
};

// QMimeData belongs to Qt Core, so these tests need no GUI application.
BREVICANTO_TEST_GUILESS_MAIN(TestMeetingDragID)
#include "TestMeetingDragID.moc"
