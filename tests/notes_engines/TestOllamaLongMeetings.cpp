#include <QJsonDocument>
#include <QtTest>

#include "EngineTestSupport.h"
#include "notes_engines/OllamaNotes.h"
#include "notes_engines/OllamaProvider.h"
#include "notes_engines/TokenEstimate.h"
#include "support/LongMeetingTranscript.h"
#include "support/OllamaLikeServer.h"
#include "support/TestMain.h"

using EngineTestSupport::await;
using namespace Qt::StringLiterals;

namespace {

QString textOf(const MeetingInsights &insights)
{
    return QString::fromUtf8(QJsonDocument(insights.toJson()).toJson(QJsonDocument::Compact));
}

QStringList allMarkers()
{
    QStringList markers;
    for (int quarter = 1; quarter <= 4; ++quarter)
        markers << LongMeetingTranscript::markersOfQuarter(quarter);
    return markers;
}

} // namespace

// Meetings longer than one request to Ollama can hold, on a server that cuts
// the front of a prompt over its window and says so only in the reply's
// "prompt_eval_count".
class TestOllamaLongMeetings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The notes name what every quarter of the meeting said, and nothing the
    // server wrote from a prompt it cut is kept; a meeting that fits one
    // request is one request.
    void notesCoverTheWholeMeeting_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("serverWindow");
        QTest::addColumn<int>("requests"); // 0: more than one

        QTest::newRow("1 hour") << 60 << 32768 << 1;
        QTest::newRow("1 hour 45") << 105 << 32768 << 0;
        QTest::newRow("3 hours") << 180 << 32768 << 0;
        QTest::newRow("8 hours") << 480 << 32768 << 0;
        // A model with a smaller window than asked for keeps less, silently.
        QTest::newRow("1 hour, server keeps 16,384 tokens") << 60 << 16384 << 0;
        QTest::newRow("3 hours, server keeps 8,192 tokens") << 180 << 8192 << 0;
    }

    void notesCoverTheWholeMeeting()
    {
        QFETCH(int, minutes);
        QFETCH(int, serverWindow);
        QFETCH(int, requests);

        OllamaLikeServer server({.window = serverWindow});
        OllamaProvider provider(server.baseAddress(), u"llama3.1:8b"_s, OllamaProvider::makeClient());
        const auto result = await(provider.extract(LongMeetingTranscript::make(minutes), std::nullopt));
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().localizedDescription()));
        const QString notes = textOf(result.value());
        for (const QString &marker : allMarkers())
            QVERIFY2(notes.contains(marker), qPrintable(marker + u" is missing from "_s + notes));
        QVERIFY2(!notes.contains(QLatin1StringView(OllamaLikeServer::kFromACutPrompt)), qPrintable(notes));

        const QList<OllamaLikeServer::Exchange> exchanges = server.exchanges();
        if (requests > 0)
            QCOMPARE(exchanges.size(), requests);
        else
            QVERIFY(exchanges.size() > 1);
        // Parts are asked for only as long as the server keeps them whole.
        if (serverWindow == OllamaChat::kContextSize) {
            for (const OllamaLikeServer::Exchange &exchange : exchanges)
                QVERIFY(!exchange.cut);
        }
    }

    // The speaker who introduces themself in the first minute of a long
    // meeting is named, in parts as in one request.
    void speakerIntroducedAtTheStartIsNamed_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("serverWindow");
        QTest::newRow("1 hour") << 60 << 32768;
        QTest::newRow("3 hours") << 180 << 32768;
        QTest::newRow("3 hours, server keeps 8,192 tokens") << 180 << 8192;
    }

    void speakerIntroducedAtTheStartIsNamed()
    {
        QFETCH(int, minutes);
        QFETCH(int, serverWindow);

        OllamaLikeServer server({.window = serverWindow});
        OllamaProvider provider(server.baseAddress(), u"llama3.1:8b"_s, OllamaProvider::makeClient());
        const auto result = await(provider.resolveSpeakerNames(LongMeetingTranscript::make(minutes), {}));
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().localizedDescription()));
        QCOMPARE(result.value(), (SpeakerNameMap{{LongMeetingTranscript::kIntroducedLabel,
                                                  LongMeetingTranscript::kIntroducedName}}));
    }

    // A server that keeps too little of each request for parts: the meeting
    // is said to be longer than the model's window, and no notes come.
    void serverTooSmallForParts()
    {
        OllamaLikeServer server({.window = 4096});
        OllamaProvider provider(server.baseAddress(), u"llama3.1:8b"_s, OllamaProvider::makeClient());
        const QString transcript = LongMeetingTranscript::make(180);
        const QString expected = u"This meeting is longer than the Ollama model can read, even in parts: the server "
                                 "keeps only about 2050 tokens of each request. Pick a model with a larger context "
                                 "window in Settings, or switch to OpenAI or Anthropic."_s;

        const auto notes = await(provider.extract(transcript, std::nullopt));
        QVERIFY(!notes.ok());
        QCOMPARE(notes.error().localizedDescription(), expected);
        const auto names = await(provider.resolveSpeakerNames(transcript, {}));
        QVERIFY(!names.ok());
        QCOMPARE(names.error().localizedDescription(), expected);
    }

    // Parts joined give back the transcript; each fits its budget, no two
    // neighbours would (so no fewer parts could hold it), and they are about
    // equally long.
    void partsOfATranscript_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("parts"); // 0: as many as it takes
        QTest::newRow("1 hour in one") << 60 << 40000 << 1;
        QTest::newRow("3 hours in three") << 180 << 30000 << 3;
        QTest::newRow("3 hours in many") << 180 << 2000 << 0;
    }

    void partsOfATranscript()
    {
        QFETCH(int, minutes);
        QFETCH(int, budget);
        QFETCH(int, parts);

        const QString transcript = LongMeetingTranscript::make(minutes);
        const QStringList split = OllamaNotes::splitIntoParts(transcript, budget);
        QCOMPARE(split.join(u'\n'), transcript);
        if (parts > 0)
            QCOMPARE(split.size(), parts);
        QList<int> tokens;
        for (const QString &part : split) {
            tokens.append(TokenEstimate::atMost(part));
            QVERIFY(tokens.last() <= budget);
        }
        for (qsizetype i = 1; i < tokens.size(); ++i)
            QVERIFY2(tokens[i - 1] + tokens[i] > budget, qPrintable(u"parts %1 and %2"_s.arg(i - 1).arg(i)));
        const auto [smallest, largest] = std::minmax_element(tokens.cbegin(), tokens.cend());
        QVERIFY2(*largest - *smallest <= std::max(200, *largest / 10), qPrintable(u"%1 to %2"_s.arg(*smallest).arg(*largest)));
    }
};

BREVICANTO_TEST_MAIN(TestOllamaLongMeetings)
#include "TestOllamaLongMeetings.moc"
