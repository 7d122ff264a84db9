#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "model/MeetingSpeakerInfo.h"
#include "model/Transcript.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// JSON fixtures are written with single quotes to keep them readable.
QByteArray quotedJson(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

TranscriptSegment transcriptSegment(double start, std::optional<QString> speaker, QString text)
{
    return TranscriptSegment{.startTime = start, .endTime = start + 1, .speaker = std::move(speaker), .text = std::move(text)};
}

QJsonObject jsonObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestTranscript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transcriptText_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<std::optional<QString>>("speaker");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");

        QTest::newRow("fraction dropped") << 59.9 << std::optional(u"You"_s) << u"Hi"_s << u"[00:59] You: Hi"_s;
        QTest::newRow("minutes") << 75.4 << std::optional(u"You"_s) << u"Hello"_s << u"[01:15] You: Hello"_s;
        QTest::newRow("an hour stays minutes") << 3600.0 << std::optional(u"Ann"_s) << u"x"_s << u"[60:00] Ann: x"_s;
        QTest::newRow("three-digit minutes") << 6000.0 << std::optional(u"Ann"_s) << u"x"_s << u"[100:00] Ann: x"_s;
        QTest::newRow("no speaker") << 0.0 << std::optional<QString>() << u"x"_s << u"[00:00] Unknown: x"_s;
        QTest::newRow("empty speaker") << 1.0 << std::optional(QString()) << u"x"_s << u"[00:01] : x"_s;
        QTest::newRow("text untouched") << 2.0 << std::optional(u"B"_s) << u" a\nb "_s << u"[00:02] B:  a\nb "_s;
        QTest::newRow("negative start") << -3.5 << std::optional(u"B"_s) << u"x"_s << u"[00:00] B: x"_s;
    }

    void transcriptText()
    {
        QFETCH(double, start);
        QFETCH(std::optional<QString>, speaker);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(Transcript{.segments = {transcriptSegment(start, speaker, text)}}.transcriptText(), line);
    }

    void derivedTextsFollowListOrder()
    {
        const Transcript t{.segments = {transcriptSegment(10, u"A"_s, u"later"_s), transcriptSegment(2, u"B"_s, u" early"_s),
                                        transcriptSegment(3, u"C"_s, QString())}};
        QCOMPARE(t.transcriptText(), u"[00:10] A: later\n[00:02] B:  early\n[00:03] C: "_s);
        QCOMPARE(t.plainText(), u"later  early "_s);

        const Transcript empty;
        QCOMPARE(empty.transcriptText(), QString());
        QCOMPARE(empty.plainText(), QString());
        QCOMPARE(QJsonDocument(empty.toJson()).toJson(QJsonDocument::Compact), "{\"segments\":[]}"_ba);
    }

    void segmentRoundTrip()
    {
        const TranscriptSegment full{.startTime = 1.25, .endTime = 3.5, .speaker = u"Speaker 2"_s,
                                     .speakerProfileId = u"p-1"_s, .text = u"Hallo \"Welt\""_s};
        QCOMPARE(TranscriptSegment::fromJson(full.toJson()).value(), full);

        // Absent optionals are left out, not written as null.
        const TranscriptSegment bare = transcriptSegment(0, std::nullopt, u"x"_s);
        const QJsonObject json = bare.toJson();
        QCOMPARE(json.keys(), (QStringList{u"endTime"_s, u"id"_s, u"startTime"_s, u"text"_s}));
        QVERIFY(json.value("id"_L1).toString() == json.value("id"_L1).toString().toUpper());
        QCOMPARE(TranscriptSegment::fromJson(json).value(), bare);
    }

    void segmentRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        const QByteArray id = quotedJson("'id':'0d5c1a9e-2b7f-4c3e-9a1d-5e6f7a8b9c0d'");
        QTest::newRow("null optionals, lower-case id") << "{" + id + quotedJson(",'startTime':0,'endTime':1,'text':'a','speaker':null,'speakerProfileId':null}") << true;
        QTest::newRow("unknown key") << "{" + id + quotedJson(",'startTime':0,'endTime':1,'text':'a','confidence':0.9}") << true;
        QTest::newRow("no id") << (quotedJson("{'startTime':0,'endTime':1,'text':'a'}")) << false;
        QTest::newRow("id not a UUID") << (quotedJson("{'id':'seg-1','startTime':0,'endTime':1,'text':'a'}")) << false;
        QTest::newRow("braced id") << (quotedJson("{'id':'{0d5c1a9e-2b7f-4c3e-9a1d-5e6f7a8b9c0d}','startTime':0,'endTime':1,'text':'a'}")) << false;
        QTest::newRow("null text") << "{" + id + quotedJson(",'startTime':0,'endTime':1,'text':null}") << false;
        QTest::newRow("time as text") << "{" + id + quotedJson(",'startTime':'0','endTime':1,'text':'a'}") << false;
        QTest::newRow("time overflows") << "{" + id + quotedJson(",'startTime':1e999,'endTime':1,'text':'a'}") << false;
        QTest::newRow("speaker a number") << "{" + id + quotedJson(",'startTime':0,'endTime':1,'text':'a','speaker':3}") << false;
    }

    void segmentRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QCOMPARE(TranscriptSegment::fromJson(QJsonDocument::fromJson(json).object()).ok(), readable);
        // One bad segment fails the whole transcript.
        QJsonArray segments;
        segments.append(transcriptSegment(0, {}, u"ok"_s).toJson());
        segments.append(QJsonDocument::fromJson(json).object());
        const QJsonObject transcript{{u"segments"_s, segments}};
        QCOMPARE(Transcript::fromJson(transcript).ok(), readable);
    }

    void transcriptRequiresSegments()
    {
        QVERIFY(!Transcript::fromJson(jsonObject("{}")).ok());
        QVERIFY(!Transcript::fromJson(jsonObject(quotedJson("{'segments':null}"))).ok());
        QVERIFY(!Transcript::fromJson(QJsonValue(u"text"_s)).ok());
    }

    void equalityAndHash()
    {
        const TranscriptSegment a = transcriptSegment(1, u"A"_s, u"x"_s);
        TranscriptSegment b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.id = QUuid::createUuid();
        QVERIFY(a != b);

        TranscriptSegment zero = a, negativeZero = a;
        zero.startTime = 0.0;
        negativeZero.startTime = -0.0;
        QCOMPARE(zero, negativeZero);
        QCOMPARE(qHash(zero), qHash(negativeZero));
    }

    void nonFiniteNumbersStillWriteReadably()
    {
        TranscriptSegment s = transcriptSegment(std::numeric_limits<double>::quiet_NaN(), u"A"_s, u"x"_s);
        s.endTime = std::numeric_limits<double>::infinity();
        const Result<TranscriptSegment> back = TranscriptSegment::fromJson(s.toJson());
        QVERIFY(back.ok());
        QCOMPARE(back->startTime, 0.0);
        QCOMPARE(back->endTime, 0.0);

        const MeetingSpeakerInfo info{.id = u"p"_s, .name = u"Ann"_s,
                                      .talkTimeSeconds = -std::numeric_limits<double>::infinity()};
        QCOMPARE(MeetingSpeakerInfo::fromJson(info.toJson())->talkTimeSeconds, 0.0);
    }

    void speakerInfo()
    {
        const MeetingSpeakerInfo info{.id = u"p-7"_s, .name = u"Ann"_s, .talkTimeSeconds = 12.5, .colorIndex = 7};
        QCOMPARE(MeetingSpeakerInfo::fromJson(info.toJson()).value(), info);
        QCOMPARE(info.toJson().keys(), (QStringList{u"colorIndex"_s, u"id"_s, u"name"_s, u"talkTimeSeconds"_s}));
        QVERIFY(!MeetingSpeakerInfo::fromJson(jsonObject(quotedJson("{'id':'p','name':'A','talkTimeSeconds':1}"))).ok());
        QVERIFY(!MeetingSpeakerInfo::fromJson(jsonObject(quotedJson("{'id':'p','name':'A','talkTimeSeconds':1,'colorIndex':1.5}"))).ok());

        QList<MeetingSpeakerInfo> list{{u"a"_s, u"A"_s, 5, 0}, {u"b"_s, u"B"_s, 9, 1}, {u"c"_s, u"C"_s, 5, 2}, {u"d"_s, u"D"_s, 12, 3}};
        MeetingSpeakerInfo::sortByTalkTimeDescending(list);
        QStringList order;
        for (const MeetingSpeakerInfo &s : list)
            order << s.id;
        QCOMPARE(order, (QStringList{u"d"_s, u"b"_s, u"a"_s, u"c"_s}));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestTranscript)
#include "TestTranscript.moc"
