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
using Language = LongMeetingTranscript::Language;
using Tokenizer = OllamaLikeServer::Tokenizer;
using Count = OllamaLikeServer::Count;

namespace {

QString textOf(const MeetingInsights &insights)
{
    return QString::fromUtf8(QJsonDocument(insights.toJson()).toJson(QJsonDocument::Compact));
}

// Notes of every quarter of `transcript`, none of them written from a cut prompt.
QString wholeMeetingMissing(const InsightResult<MeetingInsights> &result, const QString &transcript)
{
    if (!result.ok())
        return result.error().localizedDescription();
    const QString notes = textOf(result.value());
    for (const QString &marker : OllamaLikeServer::markersIn(transcript)) {
        if (!notes.contains(marker))
            return marker + u" is missing from "_s + notes;
    }
    if (notes.contains(QLatin1StringView(OllamaLikeServer::kFromACutPrompt)))
        return u"notes from a cut prompt: "_s + notes;
    return {};
}

QString namesMissing(const InsightResult<SpeakerNameMap> &result, const SpeakerNameMap &expected)
{
    if (!result.ok())
        return result.error().localizedDescription();
    if (result.value() != expected) {
        QStringList pairs;
        for (auto it = result.value().cbegin(); it != result.value().cend(); ++it)
            pairs << it.key() + u'=' + it.value();
        return u"named: "_s + pairs.join(u", "_s);
    }
    return {};
}

const SpeakerNameMap kPriya{{LongMeetingTranscript::kIntroducedLabel, LongMeetingTranscript::kIntroducedName}};

std::unique_ptr<OllamaProvider> providerFor(const OllamaLikeServer &server)
{
    return std::make_unique<OllamaProvider>(server.baseAddress(), u"a-model"_s, OllamaProvider::makeClient());
}

// The points of the notes, and the characters of their texts.
std::pair<int, qsizetype> sizeOf(const MeetingInsights &insights)
{
    int points = 0;
    qsizetype characters = insights.summary.value_or(QString()).size();
    for (const DiscussionTopic &topic : insights.discussionTopics.value_or(QList<DiscussionTopic>())) {
        characters += topic.title.size();
        for (const TopicPoint &point : topic.points) {
            ++points;
            characters += point.text.size();
        }
    }
    return {points, characters};
}

} // namespace

// Meetings longer than one request to Ollama can hold, on a server that cuts
// the front of a prompt over its window and says so only in the reply's
// "prompt_eval_count", and that counts tokens as Llama 3's or Phi-3's
// tokenizer does.
class TestOllamaLongMeetings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The notes name what every quarter of the meeting said, and nothing the
    // server wrote from a prompt it cut is kept; a meeting that fits one
    // request is one request, and a server that cuts costs few more.
    void notesCoverTheWholeMeeting_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<Language>("language");
        QTest::addColumn<Tokenizer>("tokenizer");
        QTest::addColumn<int>("serverWindow");
        QTest::addColumn<bool>("showsModel");
        QTest::addColumn<int>("fewestRequests");
        QTest::addColumn<int>("mostRequests");

        const auto row = [](const char *name, int minutes, Language language, Tokenizer tokenizer, int window,
                            bool shows, int fewest, int most) {
            QTest::newRow(name) << minutes << language << tokenizer << window << shows << fewest << most;
        };
        row("1 hour", 60, Language::English, Tokenizer::Llama3, 32768, true, 1, 1);
        row("1 hour 45", 105, Language::English, Tokenizer::Llama3, 32768, true, 3, 3);
        row("3 hours", 180, Language::English, Tokenizer::Llama3, 32768, true, 4, 4);
        row("8 hours", 480, Language::English, Tokenizer::Llama3, 32768, true, 5, 12);
        row("1 hour, Phi-3", 60, Language::English, Tokenizer::Phi3, 32768, true, 1, 1);
        // A model with a smaller window than asked for keeps less: planned
        // for when the server says so, found out from the cut when it does not.
        row("1 hour, model of 16,384 tokens", 60, Language::English, Tokenizer::Llama3, 16384, true, 3, 3);
        row("1 hour, model of 16,384 tokens, unsaid", 60, Language::English, Tokenizer::Llama3, 16384, false, 3, 7);
        row("3 hours, model of 8,192 tokens", 180, Language::English, Tokenizer::Llama3, 8192, true, 10, 16);
        row("3 hours, model of 8,192 tokens, unsaid", 180, Language::English, Tokenizer::Llama3, 8192, false, 10, 50);
        // Tokenizers that fall back to bytes count Japanese and Korean far
        // above the bound that holds for the others.
        row("100 min Japanese, Phi-3", 100, Language::Japanese, Tokenizer::Phi3, 32768, true, 3, 3);
        row("100 min Japanese, Phi-3, unsaid", 100, Language::Japanese, Tokenizer::Phi3, 32768, false, 3, 5);
        row("50 min Korean, Phi-3", 50, Language::Korean, Tokenizer::Phi3, 32768, true, 3, 3);
        row("50 min Korean, Phi-3, unsaid", 50, Language::Korean, Tokenizer::Phi3, 32768, false, 3, 5);
        row("100 min Japanese, Llama 3", 100, Language::Japanese, Tokenizer::Llama3, 32768, true, 1, 1);
        // Gemma 4's own tokenizer counts them as byte-level ones do.
        row("100 min Japanese, Gemma", 100, Language::Japanese, Tokenizer::Gemma, 32768, true, 1, 1);
        // A count of half the window may be of a whole prompt as well: the
        // server that says nothing is asked whether it keeps more.
        row("40 min Japanese, model of 8,192 tokens, unsaid", 40, Language::Japanese, Tokenizer::Llama3, 8192, false, 3, 30);
    }

    void notesCoverTheWholeMeeting()
    {
        QFETCH(int, minutes);
        QFETCH(Language, language);
        QFETCH(Tokenizer, tokenizer);
        QFETCH(int, serverWindow);
        QFETCH(bool, showsModel);
        QFETCH(int, fewestRequests);
        QFETCH(int, mostRequests);

        OllamaLikeServer server({.window = serverWindow, .tokenizer = tokenizer, .showsModel = showsModel});
        const auto provider = providerFor(server);
        const QString transcript = LongMeetingTranscript::make(minutes, 2, 7, language);
        const auto result = await(provider->extract(transcript, std::nullopt));
        const QString missing = wholeMeetingMissing(result, transcript);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        const QList<OllamaLikeServer::Exchange> exchanges = server.exchanges();
        QVERIFY2(exchanges.size() >= fewestRequests && exchanges.size() <= mostRequests,
                 qPrintable(QString::number(exchanges.size())));
        // A server that tells its model's window and tokenizer never gets a
        // request longer than it keeps.
        if (showsModel) {
            for (const OllamaLikeServer::Exchange &exchange : exchanges)
                QVERIFY2(!exchange.cut, qPrintable(exchange.kind));
        }
    }

    // The speaker who introduces themself in the first minute of a long
    // meeting is named, in parts as in one request.
    void speakerIntroducedAtTheStartIsNamed_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<Language>("language");
        QTest::addColumn<Tokenizer>("tokenizer");
        QTest::addColumn<int>("serverWindow");
        QTest::addColumn<bool>("showsModel");
        QTest::newRow("1 hour") << 60 << Language::English << Tokenizer::Llama3 << 32768 << true;
        QTest::newRow("3 hours") << 180 << Language::English << Tokenizer::Llama3 << 32768 << true;
        QTest::newRow("3 hours, model of 8,192 tokens, unsaid")
            << 180 << Language::English << Tokenizer::Llama3 << 8192 << false;
        QTest::newRow("100 min Japanese, Phi-3") << 100 << Language::Japanese << Tokenizer::Phi3 << 32768 << true;
        QTest::newRow("100 min Japanese, Phi-3, unsaid")
            << 100 << Language::Japanese << Tokenizer::Phi3 << 32768 << false;
        QTest::newRow("50 min Korean, Phi-3") << 50 << Language::Korean << Tokenizer::Phi3 << 32768 << true;
        QTest::newRow("50 min Korean, Phi-3, unsaid") << 50 << Language::Korean << Tokenizer::Phi3 << 32768 << false;
        QTest::newRow("40 min Japanese, model of 8,192 tokens, unsaid")
            << 40 << Language::Japanese << Tokenizer::Llama3 << 8192 << false;
    }

    void speakerIntroducedAtTheStartIsNamed()
    {
        QFETCH(int, minutes);
        QFETCH(Language, language);
        QFETCH(Tokenizer, tokenizer);
        QFETCH(int, serverWindow);
        QFETCH(bool, showsModel);

        OllamaLikeServer server({.window = serverWindow, .tokenizer = tokenizer, .showsModel = showsModel});
        const auto provider = providerFor(server);
        const auto result = await(provider->resolveSpeakerNames(LongMeetingTranscript::make(minutes, 2, 7, language), {}));
        const QString missing = namesMissing(result, kPriya);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    // Names asked part by part: the first name a label gets is kept, names
    // from later parts join them, a part whose reply cannot be read is
    // passed over, and the part with the introductions goes first.
    void speakerNamesFromParts_data()
    {
        QTest::addColumn<QString>("unreadableKind");
        QTest::addColumn<int>("unreadablePart");
        QTest::addColumn<SpeakerNameMap>("expected");
        const SpeakerNameMap both{{u"Speaker 2"_s, u"Priya"_s}, {u"Speaker 4"_s, u"Tomas"_s}};
        QTest::newRow("introductions in two parts") << QString() << 0 << both;
        QTest::newRow("the middle part's reply unreadable") << u"names"_s << 2 << both;
        QTest::newRow("the last part's reply unreadable") << u"names"_s << 3 << kPriya;
    }

    void speakerNamesFromParts()
    {
        QFETCH(QString, unreadableKind);
        QFETCH(int, unreadablePart);
        QFETCH(SpeakerNameMap, expected);

        // Three hours: three parts. Speaker 4 introduces themself in the
        // last hour; there, Speaker 2 is taken for someone else.
        QList<LongMeetingTranscript::Line> lines = LongMeetingTranscript::lines(180);
        const qsizetype late = lines.size() * 5 / 6;
        lines[late] = {lines[late].second, u"Speaker 4"_s, u"Sorry I'm late, I'm Tomas from finance."_s};
        lines[late + 1] = {lines[late + 1].second, u"Speaker 2"_s, u"Welcome, I'm Maya's stand-in today."_s};
        OllamaLikeServer server({.unreadableKind = unreadableKind, .unreadableNumber = unreadablePart});
        const auto provider = providerFor(server);
        const auto result = await(provider->resolveSpeakerNames(LongMeetingTranscript::join(lines), {}));
        const QString missing = namesMissing(result, expected);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        // The parts in the meeting's order (their markers' quarters rise):
        // the first holds the introductions.
        const QList<OllamaLikeServer::Exchange> exchanges = server.exchanges();
        QCOMPARE(exchanges.size(), 3);
        QVERIFY(exchanges.first().kept.contains(u"I'm Priya"_s));
        for (qsizetype i = 1; i < exchanges.size(); ++i)
            QVERIFY(exchanges[i - 1].markers.last().left(3) <= exchanges[i].markers.first().left(3));
    }

    // Asked again for the same meeting, a server reads the prompt from its
    // cache: whatever its count says then, the notes and names are made as
    // the first time, and a prompt it cut is still seen as cut.
    void askedAgain_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<Language>("language");
        QTest::addColumn<Tokenizer>("tokenizer");
        QTest::addColumn<bool>("showsModel");
        QTest::addColumn<Count>("count");
        QTest::addColumn<int>("requestsEach");

        QTest::newRow("20 min, count of what is read anew")
            << 20 << Language::English << Tokenizer::Llama3 << true << Count::NewOnly << 1;
        QTest::newRow("20 min, count with the cached apart")
            << 20 << Language::English << Tokenizer::Llama3 << true << Count::WholeAndCached << 1;
        QTest::newRow("20 min, no count") << 20 << Language::English << Tokenizer::Llama3 << true << Count::Omitted << 1;
        QTest::newRow("3 hours, count of what is read anew")
            << 180 << Language::English << Tokenizer::Llama3 << true << Count::NewOnly << 4;
        QTest::newRow("100 min Japanese, Phi-3, unsaid, count with the cached apart")
            << 100 << Language::Japanese << Tokenizer::Phi3 << false << Count::WholeAndCached << 5;
    }

    void askedAgain()
    {
        QFETCH(int, minutes);
        QFETCH(Language, language);
        QFETCH(Tokenizer, tokenizer);
        QFETCH(bool, showsModel);
        QFETCH(Count, count);
        QFETCH(int, requestsEach);

        OllamaLikeServer server({.tokenizer = tokenizer, .showsModel = showsModel, .count = count});
        const auto provider = providerFor(server);
        QList<LongMeetingTranscript::Line> lines = LongMeetingTranscript::lines(minutes, 2, 7, language);
        // Generate, Regenerate twice, then again after an edited line and a typed note.
        for (int run = 0; run < 4; ++run) {
            if (run == 3)
                lines[lines.size() / 2].text += u" Budget approved."_s;
            const std::optional<QString> typed = run == 3 ? std::optional(u"Check the budget"_s) : std::nullopt;
            const qsizetype before = server.exchanges().size();
            const QString transcript = LongMeetingTranscript::join(lines);
            const auto notes = await(provider->extract(transcript, typed));
            const QString missing = wholeMeetingMissing(notes, transcript);
            QVERIFY2(missing.isEmpty(), qPrintable(u"run %1: "_s.arg(run) + missing));
            QVERIFY2(server.exchanges().size() - before <= requestsEach,
                     qPrintable(u"run %1: %2 requests"_s.arg(run).arg(server.exchanges().size() - before)));
        }
        for (int run = 0; run < 2; ++run) {
            const QString missing =
                namesMissing(await(provider->resolveSpeakerNames(LongMeetingTranscript::join(lines), {})), kPriya);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
        }
    }

    // On a model that writes as much as it may, notes made from parts are no
    // smaller than those of a meeting sent whole, and the parts carry into
    // them, per hour of the meeting, as many points as a whole reply holds.
    void notesFromPartsAsFullAsWhole()
    {
        std::pair<int, qsizetype> whole;
        for (const int minutes : {55, 70, 120, 140, 180}) {
            OllamaLikeServer server({.fillsReplies = true});
            const auto provider = providerFor(server);
            const QString transcript = LongMeetingTranscript::make(minutes);
            const auto result = await(provider->extract(transcript, std::nullopt));
            const QString missing = wholeMeetingMissing(result, transcript);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
            const auto [points, characters] = sizeOf(result.value());
            if (minutes == 55) {
                QCOMPARE(server.exchanges().size(), 1);
                whole = {points, characters};
                continue;
            }
            for (const OllamaLikeServer::Exchange &exchange : server.exchanges()) {
                if (exchange.kind != u"synthesis")
                    continue;
                const qsizetype carried = exchange.kept.count(u"\n- ("_s);
                QVERIFY2(carried * 60 / minutes >= whole.first,
                         qPrintable(u"%1 min: %2 points into the notes"_s.arg(minutes).arg(carried)));
            }
            QVERIFY2(points >= whole.first && characters >= whole.second,
                     qPrintable(u"%1 min: %2 points, %3 characters; 55 min: %4, %5"_s.arg(minutes)
                                    .arg(points)
                                    .arg(characters)
                                    .arg(whole.first)
                                    .arg(whole.second)));
        }
    }

    // A server that keeps too little of each request for parts: the meeting
    // is said to be longer than the model's window, and no notes come.
    void serverTooSmallForParts()
    {
        OllamaLikeServer server({.window = 4096, .showsModel = false});
        const auto provider = providerFor(server);
        const QString transcript = LongMeetingTranscript::make(180);
        const QString expected = u"This meeting is longer than the Ollama model can read, even in parts: the server "
                                 "keeps only about 2051 tokens of each request. Pick a model with a larger context "
                                 "window in Settings, or switch to OpenAI or Anthropic."_s;

        const auto notes = await(provider->extract(transcript, std::nullopt));
        QVERIFY(!notes.ok());
        QCOMPARE(notes.error().localizedDescription(), expected);
        const auto names = await(provider->resolveSpeakerNames(transcript, {}));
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
