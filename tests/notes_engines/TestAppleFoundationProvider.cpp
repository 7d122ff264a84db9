/*
 * Drives the on-device insights provider against a scripted language model that answers each
 * request with the next queued step and records what it was asked. The tests queue replies or
 * errors, call extract or resolveSpeakerNames, wait on the returned future, then check the result
 * together with the number and content of the recorded requests. Extraction uses one request for a
 * short transcript, and one per chunk plus a synthesis for a longer one; an error can end it.
 * Speaker naming swallows errors and yields whatever names it has. Tests with a model build their
 * own, so no script or request count leaks between them.
 */
#include <QScopeGuard>
#include <QtTest>

#include "notes_engines/AppleFoundationProvider.h"
#include "notes_engines/GeneratedSpeakerMapping.h"
#include "notes_engines/InsightPrompts.h"
#include "notes_engines/OnDeviceChunkExtraction.h"
#include "notes_engines/OnDeviceSynthesis.h"

#include "EngineTestSupport.h"
#include "ScriptedLanguageModel.h"
#include "support/LogLines.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using EngineTestSupport::await;
using Status = LanguageModelAvailability::Status;

// Makes the enum usable as a column type in the data tables. The macro has to stand at global
// scope, hence its place before the unnamed namespace.
Q_DECLARE_METATYPE(Status)

namespace {

QJsonObject insightsReply(const QString &summary)
{
    // Built through the record's own toJson, so the scripted reply follows the record's field
    // names. Tests tell replies apart by the summary; the one topic and one step are filler.
    GeneratedInsights insights{.summary = summary,
                               .discussionTopics = {{.title = u"Budget"_s, .points = {{.text = u"Cut costs"_s}}}},
                               .nextSteps = {{.description = u"Send report"_s}}};
    return insights.toJson();
}

QJsonObject extractionReply(const QString &summary)
{
    return ChunkExtraction{.segmentSummary = summary, .keyPoints = {{.text = u"A fact"_s, .type = u"info"_s}}}.toJson();
}

QJsonObject namesReply(const QList<std::pair<QString, QString>> &pairs)
{
    // Pairs come as a list rather than a map so that a reply can repeat a label, which the
    // duplicate checks on speaker names rely on.
    GeneratedSpeakerMapping mapping;
    for (const auto &[label, name] : pairs)
        mapping.mappings.append({label, name});
    return mapping.toJson();
}

// `count` lines of `lineLength` characters each (line feeds between them).
QString lines(int count, int lineLength, QChar fill = u'x')
{
    // The result has count * lineLength + (count - 1) characters, since no line feed follows the
    // last line: lines(800, 99) gives 79200 + 799 = 79999.
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QString(lineLength, fill));
    return list.join(u'\n');
}

// Every text of a schema carries maxLength and every list maxItems.
void verifyBounded(const QJsonObject &schema, const QString &path)
{
    // A failed check returns from this call only; the recursion in the callers goes on, but the
    // test is still marked as failed. The path, such as $.nextSteps[].owner, says which node broke
    // the rule.
    const QString type = schema.value("type"_L1).toString();
    if (type == "string"_L1) {
        // A missing maxLength reads as 0 here, so an absent bound fails just like a zero one.
        QVERIFY2(schema.value("maxLength"_L1).toInt() > 0, qPrintable(path));
    } else if (type == "array"_L1) {
        QVERIFY2(schema.value("maxItems"_L1).toInt() > 0, qPrintable(path));
        verifyBounded(schema.value("items"_L1).toObject(), path + u"[]"_s);
    } else {
        // Anything that is neither text nor list must be an object, so a number, a boolean or a
        // node without a type fails here.
        QCOMPARE(type, u"object"_s);
        QCOMPARE(schema.value("additionalProperties"_L1), QJsonValue(false));
        const QJsonObject properties = schema.value("properties"_L1).toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            verifyBounded(it.value().toObject(), path + u'.' + it.key());
    }
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the rows for
// the slot of the same name, which then runs once per row.
class TestAppleFoundationProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordSchemasAreBoundedAndKeepFieldOrder_data();
    void recordSchemasAreBoundedAndKeepFieldOrder();
    void recordsConvertToAndFromGeneratedContent();

    void unavailableModelFailsBeforeTheLengthIsLookedAt_data();
    void unavailableModelFailsBeforeTheLengthIsLookedAt();
    void lengthChoosesTheRoute_data();
    void lengthChoosesTheRoute();
    void singlePassPassesAFailureOnWithoutRetry();
    void chunkFailureThatIsNotAbsorbedEndsExtract();
    void chunkTranscript_data();
    void chunkTranscript();
    void makeMeetingInsightsCopiesFieldByField();

    void speakerNamesFirstNameWinsAndFailedChunksAreSkipped();
    void speakerNamesAreTrimmedAndFiltered();
    void speakerNamesNeverFail();

    void cancellingStopsTheRequestAndReportsNothing();
    void aQueuedRequestHasNotBegun();
};

void TestAppleFoundationProvider::recordSchemasAreBoundedAndKeepFieldOrder_data()
{
    // The schema is kept as raw bytes, because the order of its keys can be checked only in the
    // text, before parsing.
    QTest::addColumn<QByteArray>("schema");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("GeneratedInsights") << GeneratedInsights::schema().toJsonSchema()
                                       << QStringList{u"summary"_s, u"discussionTopics"_s, u"nextSteps"_s};
    QTest::newRow("ChunkExtraction") << ChunkExtraction::schema().toJsonSchema()
                                     << QStringList{u"segmentSummary"_s, u"keyPoints"_s, u"actionItems"_s};
    QTest::newRow("GeneratedSpeakerMapping") << GeneratedSpeakerMapping::schema().toJsonSchema()
                                             << QStringList{u"mappings"_s};
}

void TestAppleFoundationProvider::recordSchemasAreBoundedAndKeepFieldOrder()
{
    QFETCH(QByteArray, schema);
    QFETCH(QStringList, order);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(schema, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    verifyBounded(object, u"$"_s);
    // Declared order survives in the text (QJsonObject would sort the keys).
    qsizetype previous = -1;
    for (const QString &name : order) {
        // The colon is part of the search so that an entry in the "required" array, which a comma
        // or bracket follows, doesn't count as the key. It also means the schema must be compact,
        // with no space before the colon. A missing key gives -1, which is never greater than
        // previous.
        const qsizetype at = schema.indexOf(QByteArray("\"" + name.toUtf8() + "\":"));
        QVERIFY2(at > previous, qPrintable(name));
        previous = at;
    }
    // As many names are required as there are top-level fields, so none of these fields is
    // optional for the model.
    QCOMPARE(object.value("required"_L1).toArray().size(), order.size());
}

void TestAppleFoundationProvider::recordsConvertToAndFromGeneratedContent()
{
    const QJsonObject point = GeneratedPoint{.text = u"A point"_s}.toJson();
    // Unset optional fields are left out of the JSON rather than written as null, and reading that
    // JSON back leaves them unset.
    QVERIFY(!point.contains("type"_L1));
    QVERIFY(!point.contains("subPoints"_L1));
    const Result<GeneratedPoint> read = GeneratedPoint::fromJson(point);
    QVERIFY(read.ok());
    QVERIFY(!read->type.has_value());
    QVERIFY(!read->subPoints.has_value());

    // A label without a name is rejected on reading, whereas an extraction with nothing filled in
    // is a valid reply.
    QVERIFY(!GeneratedSpeakerName::fromJson(QJsonObject{{u"label"_s, u"Speaker 1"_s}}).ok());
    QVERIFY(ChunkExtraction::fromJson(ChunkExtraction{}.toJson()).ok());

    // The sub-point's only field carries no description at all; the others do.
    const QJsonObject subPoint = QJsonDocument::fromJson(GeneratedSubPoint::schema().toJsonSchema()).object();
    QVERIFY(!subPoint["properties"_L1]["text"_L1].toObject().contains("description"_L1));
    const QJsonObject step = QJsonDocument::fromJson(GeneratedStep::schema().toJsonSchema()).object();
    QVERIFY(step["properties"_L1]["owner"_L1]["description"_L1].toString().contains(u"'Team'"_s));
    // Only the description is mandatory in a step, so the model may leave the owner out instead of
    // inventing one.
    QCOMPARE(step["required"_L1].toArray(), QJsonArray{u"description"_s});
}

void TestAppleFoundationProvider::unavailableModelFailsBeforeTheLengthIsLookedAt_data()
{
    QTest::addColumn<Status>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("not eligible") << Status::deviceNotEligible
                                  << u"The on-device model is not supported on this computer (it needs a processor with AVX2 and 8 GB of memory). Pick OpenAI or Anthropic in Settings."_s;
    QTest::newRow("not enabled") << Status::notEnabled
                                 << u"The on-device model is not set up. Download it in Settings \u2192 Intelligence, or pick a "
                                    "different provider in Settings."_s;
    QTest::newRow("not ready") << Status::modelNotReady
                               << u"The on-device model is still downloading. Try again in a few minutes, or pick a different provider in Settings."_s;
    QTest::newRow("other") << Status::unavailable
                           << u"The on-device model is unavailable. Pick a different provider in Settings."_s;
}

void TestAppleFoundationProvider::unavailableModelFailsBeforeTheLengthIsLookedAt()
{
    QFETCH(Status, status);
    QFETCH(QString, message);
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->setAvailability(status);
    AppleFoundationProvider provider(model);

    // The second transcript is one character over the 80000 limit. It must still give the
    // availability message, which proves that availability is checked before length.
    for (const QString &transcript : {u"Speaker 1: hi"_s, QString(80001, u'a')}) {
        const InsightResult<MeetingInsights> result = await(provider.extract(transcript, std::nullopt));
        QVERIFY(!result.ok());
        QVERIFY(result.error().engineError());
        QCOMPARE(result.error().engineError()->kind(), InsightProviderError::Kind::UnsupportedOS);
        QCOMPARE(result.error().localizedDescription(), message);
    }
    // Speaker naming treats an unavailable model as "no names found": the result is ok and empty.
    // The request count of 0 covers this call as well as both extractions.
    const InsightResult<SpeakerNameMap> names = await(provider.resolveSpeakerNames(u"Speaker 1: hi Eric"_s, {}));
    QVERIFY(names.ok());
    QVERIFY(names.value().isEmpty());
    QCOMPARE(model->requestCount(), 0);
}

void TestAppleFoundationProvider::lengthChoosesTheRoute_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QStringList>("instructions"); // of each request, in order
    QTest::addColumn<QList<int>>("tokenLimits");
    QTest::addColumn<QString>("failure");

    // The expected instructions come from the production functions, so the rows check which prompt
    // is chosen for each request and not its wording.
    const QString single = InsightPrompts::insightsSystemPrompt();
    const QString chunk = OnDeviceChunkExtraction::instructions();
    const QString synthesis = OnDeviceSynthesis::instructions();
    QTest::newRow("3500 single pass") << QString(3500, u'a') << QStringList{single} << QList<int>{1500} << QString();
    // One character past the single-pass limit switches the route. The line can't be split, so
    // there is one chunk, yet the synthesis request still follows it.
    QTest::newRow("3501 map-reduce, one chunk")
        << QString(3501, u'a') << QStringList{chunk, synthesis} << QList<int>{700, 1500} << QString();
    // The text has 79999 + 1 = 80000 characters. Each line costs 99 plus 1 for its line feed, so
    // 35 lines fill a chunk of 3500; 22 chunks take 770 lines and the remaining 30 go into the
    // 23rd.
    QTest::newRow("80000 accepted, 23 chunks")
        << (lines(800, 99) + u'y') << (QStringList(23, chunk) << synthesis) << (QList<int>(23, 700) << 1500) << QString();
    QTest::newRow("80001 too long")
        << (lines(800, 99) + u"yy"_s) << QStringList() << QList<int>()
        << u"This meeting (~133 min) is too long for on-device summarization. Open Settings and switch to OpenAI or Anthropic for high-quality summaries of any length (requires an API key)."_s;
}

void TestAppleFoundationProvider::lengthChoosesTheRoute()
{
    QFETCH(QString, transcript);
    QFETCH(QStringList, instructions);
    QFETCH(QList<int>, tokenLimits);
    QFETCH(QString, failure);
    // Guards the table itself: a row must carry a failure message exactly when its transcript is
    // over the limit.
    QCOMPARE(transcript.size() > 80000, !failure.isEmpty());

    auto model = std::make_shared<ScriptedLanguageModel>();
    // Queues one extraction reply per chunk, which is every expected request but the last. A
    // single pass queues none, so the insights reply answers its only request. For the transcript
    // that is too long, that reply stays unused.
    for (qsizetype i = 0; i + 1 < instructions.size(); ++i)
        model->append(extractionReply(u"Part %1."_s.arg(i)));
    model->append(insightsReply(u"Done."_s));
    const InsightResult<MeetingInsights> result = await(AppleFoundationProvider(model).extract(transcript, std::nullopt));

    if (!failure.isEmpty()) {
        QVERIFY(!result.ok());
        QCOMPARE(result.error().engineError()->kind(), InsightProviderError::Kind::TranscriptTooLong);
        QCOMPARE(result.error().localizedDescription(), failure);
        QCOMPARE(model->requestCount(), 0);
        return;
    }
    QVERIFY(result.ok());
    QCOMPARE(result.value().summary, u"Done."_s);
    const QList<LanguageModelRequest> requests = model->requests();
    QCOMPARE(requests.size(), instructions.size());
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QCOMPARE(requests[i].instructions, instructions[i]);
        QCOMPARE(requests[i].maximumResponseTokens, tokenLimits[i]);
    }
    // A single pass sends the whole transcript in the user prompt. On the chunked route the first
    // request must hold exactly the first chunk.
    if (requests.size() == 1)
        QCOMPARE(requests[0].prompt, InsightPrompts::userPrompt(transcript, std::nullopt));
    else
        QCOMPARE(requests[0].prompt, u"Meeting segment:\n\n"_s + AppleFoundationProvider::chunkTranscript(transcript)[0]);
}

void TestAppleFoundationProvider::singlePassPassesAFailureOnWithoutRetry()
{
    // The script has one step and the count below must be 1, so a retry after the unreadable reply
    // would show up as a second request.
    auto model = std::make_shared<ScriptedLanguageModel>(
        QList<ScriptedLanguageModel::Step>{GenerationError::decodingFailure(u"cut off at the token limit"_s)});
    const InsightResult<MeetingInsights> result =
        await(AppleFoundationProvider(model).extract(u"Speaker 1: short"_s, u"notes"_s));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().source(), InsightFailure::Source::Model);
    QCOMPARE(result.error().modelError()->kind(), GenerationError::Kind::decodingFailure);
    QVERIFY(result.error().localizedDescription().contains(u"decodingFailure: cut off at the token limit"_s));
    QCOMPARE(model->requestCount(), 1);
}

void TestAppleFoundationProvider::chunkFailureThatIsNotAbsorbedEndsExtract()
{
    // Three chunks; the second overflows the context window: the third is never sent.
    auto model = std::make_shared<ScriptedLanguageModel>(QList<ScriptedLanguageModel::Step>{
        extractionReply(u"One."_s), GenerationError::exceededContextWindowSize(u"4100 > 4096 tokens"_s),
        extractionReply(u"Three."_s), insightsReply(u"Never."_s)});
    // Each line costs 3001 and two would pass 3500, so every line becomes its own chunk. The last
    // two scripted steps must stay unused.
    const InsightResult<MeetingInsights> result =
        await(AppleFoundationProvider(model).extract(lines(3, 3000), std::nullopt));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().modelError()->kind(), GenerationError::Kind::exceededContextWindowSize);
    QCOMPARE(model->requestCount(), 2);
}

void TestAppleFoundationProvider::chunkTranscript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("chunkLengths");
    // Every line is charged its length plus one, the last line included: 2001 + 1500 = 3501 is
    // over 3500, so the lines are split. With 1498 the sum is exactly 3500 and they stay together,
    // as a chunk of 3499 characters.
    QTest::newRow("2000 + 1499 apart") << (QString(2000, u'a') + u'\n' + QString(1499, u'b')) << QList<int>{2000, 1499};
    QTest::newRow("2000 + 1498 together") << (QString(2000, u'a') + u'\n' + QString(1498, u'b')) << QList<int>{3499};
    // Chunks break only at line feeds, so a line longer than the limit is passed on whole rather
    // than cut.
    QTest::newRow("one long line stays whole") << QString(4000, u'a') << QList<int>{4000};
    // The costs are 3498 + 1 + 1 = 3500 for the long line and the two empty ones. The first chunk
    // is therefore full, at 3497 + 2 = 3499 characters, and "b" starts the next.
    QTest::newRow("empty lines count") << (QString(3497, u'a') + u"\n\n\nb") << QList<int>{3499, 1};
    QTest::newRow("trailing line feed") << (QString(10, u'a') + u'\n') << QList<int>{11};
    // A flag is four UTF-16 units but one character: the two lines still fit one chunk.
    QTest::newRow("user-perceived characters")
        << (QString(3000, u'a') + u'\n' + QString(497, u'b') + u"\U0001F1F5\U0001F1F1") << QList<int>{3000 + 1 + 497 + 4};
}

void TestAppleFoundationProvider::chunkTranscript()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, chunkLengths);
    const QStringList chunks = AppleFoundationProvider::chunkTranscript(text);
    QList<int> lengths;
    for (const QString &chunk : chunks)
        lengths.append(int(chunk.size()));
    QCOMPARE(lengths, chunkLengths);
    // Joining with line feeds must restore the text exactly, so chunking may drop only the line
    // feed at each break and may not trim or skip anything.
    QCOMPARE(chunks.join(u'\n'), text);
}

void TestAppleFoundationProvider::makeMeetingInsightsCopiesFieldByField()
{
    // The three points cover the three states of the optional list: unset, set but empty, and
    // filled. The conversion must keep them distinct. The spaces around the summary show that text
    // isn't trimmed.
    const GeneratedInsights generated{
        .summary = u" Summary "_s,
        .discussionTopics = {{.title = u"T"_s,
                              .points = {{.text = u"no subs"_s},
                                         {.text = u"empty subs"_s, .type = u"Decision"_s, .subPoints = QList<GeneratedSubPoint>{}},
                                         {.text = u"subs"_s, .subPoints = QList<GeneratedSubPoint>{{u"a"_s}, {u"b"_s}}}}}},
        .nextSteps = {{.description = u"Do"_s, .owner = QString(), .deadline = std::nullopt}}};
    const MeetingInsights insights = AppleFoundationProvider::makeMeetingInsights(generated);
    QCOMPARE(insights.summary, u" Summary "_s);
    const QList<TopicPoint> points = insights.discussionTopics->at(0).points;
    QVERIFY(!points[0].subPoints.has_value());
    QVERIFY(points[1].subPoints.has_value() && points[1].subPoints->isEmpty());
    QCOMPARE(points[1].type, u"Decision"_s);
    QCOMPARE(points[2].subPoints->size(), 2);
    QCOMPARE(points[2].subPoints->at(1).text, u"b"_s);
    // The generated sub-points carry only text here, so the conversion has to give each one an id
    // of its own.
    QVERIFY(points[2].subPoints->at(0).id != points[2].subPoints->at(1).id);
    const NextStep step = insights.nextSteps->at(0);
    // A null owner string is carried over as it is, while the unset deadline stays unset.
    QCOMPARE(step.owner, QString());
    QVERIFY(!step.deadline.has_value());
    QVERIFY(!step.status.has_value());
    // Fields this route doesn't fill stay unset rather than becoming empty lists. The two lists it
    // does fill are present even when empty, as the default-constructed input below shows.
    QVERIFY(!insights.decisions && !insights.actionItems && !insights.topics && !insights.openQuestions);

    const MeetingInsights empty = AppleFoundationProvider::makeMeetingInsights({});
    QVERIFY(empty.discussionTopics.has_value() && empty.discussionTopics->isEmpty());
    QVERIFY(empty.nextSteps.has_value() && empty.nextSteps->isEmpty());
}

void TestAppleFoundationProvider::speakerNamesFirstNameWinsAndFailedChunksAreSkipped()
{
    // Across chunks the earliest name for a label wins, so Virginia from chunk 3 can't replace
    // Eric from chunk 1. The failure of chunk 2 costs only that chunk, and Ana is still added from
    // the third.
    auto model = std::make_shared<ScriptedLanguageModel>(QList<ScriptedLanguageModel::Step>{
        namesReply({{u"Speaker 6"_s, u"Eric"_s}}), GenerationError::decodingFailure(u"bad"_s),
        namesReply({{u"Speaker 6"_s, u"Virginia"_s}, {u"Speaker 2"_s, u"Ana"_s}})});
    const LogLines log = LogLines::ofCategory("app.brevicanto.Brevicanto.AppleFoundationProvider");
    const InsightResult<SpeakerNameMap> names =
        await(AppleFoundationProvider(model).resolveSpeakerNames(lines(3, 3000), {u" Eric "_s, u"Virginia"_s}));
    QVERIFY(names.ok());
    QCOMPARE(names.value(), (SpeakerNameMap{{u"Speaker 6"_s, u"Eric"_s}, {u"Speaker 2"_s, u"Ana"_s}}));
    // Exactly one line is logged, for the failed chunk; chunks are numbered from 1 in it.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines()[0].startsWith(
        u"[Brevicanto] AppleFoundationProvider: speaker resolution failed on chunk 2/3: "_s));
    const QList<LanguageModelRequest> requests = model->requests();
    QCOMPARE(requests.size(), 3);
    // The candidate name was passed as " Eric " and must reach the prompt trimmed.
    QCOMPARE(requests[0].instructions, InsightPrompts::speakerNamePrompt({u"Eric"_s, u"Virginia"_s}));
    QCOMPARE(requests[0].prompt, u"Transcript:\n\n"_s + QString(3000, u'x'));
    QCOMPARE(requests[0].maximumResponseTokens, 300);
}

void TestAppleFoundationProvider::speakerNamesAreTrimmedAndFiltered()
{
    // Three entries must vanish: the label "you" in any mix of case, a name that is blank after
    // trimming, and a name that merely repeats its label. Labels and names are trimmed before they
    // are stored. Within one reply the last entry for a label wins, unlike across chunks, where
    // the first does.
    auto model = std::make_shared<ScriptedLanguageModel>(QList<ScriptedLanguageModel::Step>{namesReply({
        {u"yOU"_s, u"Me"_s},
        {u"Speaker 1"_s, u"  "_s},
        {u"Speaker 2"_s, u"Speaker 2"_s},
        {u" Speaker 3\n"_s, u"\tDana "_s},
        {u"Speaker 4"_s, u"First"_s},
        {u"Speaker 4"_s, u"Second"_s},
    })});
    const InsightResult<SpeakerNameMap> names =
        await(AppleFoundationProvider(model).resolveSpeakerNames(u"Speaker 3: hi"_s, {}));
    QVERIFY(names.ok());
    QCOMPARE(names.value(), (SpeakerNameMap{{u"Speaker 3"_s, u"Dana"_s}, {u"Speaker 4"_s, u"Second"_s}}));
}

void TestAppleFoundationProvider::speakerNamesNeverFail()
{
    // Even when the only chunk is refused, the caller gets a successful, empty map.
    auto model = std::make_shared<ScriptedLanguageModel>(
        QList<ScriptedLanguageModel::Step>{GenerationError::refusal(u"no"_s)});
    const InsightResult<SpeakerNameMap> names =
        await(AppleFoundationProvider(model).resolveSpeakerNames(u"Speaker 3: hi"_s, {}));
    QVERIFY(names.ok());
    QVERIFY(names.value().isEmpty());
}

void TestAppleFoundationProvider::cancellingStopsTheRequestAndReportsNothing()
{
    // The synthesis overflows, and the consolidation request is cancelled
    // while it runs: no fallback notes, no further request.
    auto model = std::make_shared<ScriptedLanguageModel>(QList<ScriptedLanguageModel::Step>{
        extractionReply(u"One."_s), extractionReply(u"Two."_s),
        GenerationError::exceededContextWindowSize(u"too long"_s), ScriptedLanguageModel::HoldUntilCancelled{}});
    // The provider is a temporary destroyed at the end of this statement, while the model still
    // holds the last request. The running work therefore can't depend on the provider object.
    QFuture<InsightResult<MeetingInsights>> future =
        AppleFoundationProvider(model).extract(lines(2, 3000), std::nullopt);
    // Waits for the fourth request (two extractions, the synthesis, the consolidation) so that the
    // cancel hits the one being held and not an earlier step.
    QTRY_COMPARE(model->requestCount(), 4);
    future.cancel();
    future.waitForFinished();
    QVERIFY(future.isCanceled());
    // A cancelled future carries no result at all, so the test checks the count instead of reading
    // a value.
    QCOMPARE(future.resultCount(), 0);
    QCOMPARE(model->requestCount(), 4);

    // The synchronous path reports the cancellation as a failure, never as notes.
    auto again = std::make_shared<ScriptedLanguageModel>(QList<ScriptedLanguageModel::Step>{
        extractionReply(u"One."_s), extractionReply(u"Two."_s),
        GenerationError::exceededContextWindowSize(u"too long"_s), GenerationError::cancelled()});
    // The callback keeps returning false, so the cancellation comes from the scripted error on the
    // fourth request.
    GuidedGeneration generation(*again, [] { return false; });
    const InsightResult<MeetingInsights> result =
        AppleFoundationProvider::extractNow(generation, lines(2, 3000), std::nullopt);
    QVERIFY(!result.ok());
    QVERIFY(result.error().modelError()->isCancellation());
}

void TestAppleFoundationProvider::aQueuedRequestHasNotBegun()
{
    // The model takes one request at a time. One waiting behind another
    // shows no progress until the model takes it: a crash during the first
    // is not the second's.
    auto model = std::make_shared<ScriptedLanguageModel>(
        QList<ScriptedLanguageModel::Step>{ScriptedLanguageModel::HoldUntilCancelled{}, GenerationError::refusal(u"no"_s)});
    const AppleFoundationProvider provider(model);
    // Both calls go through the same provider and model, and the first is held until cancelled, so
    // the second has to wait.
    QFuture<InsightResult<MeetingInsights>> first = provider.extract(u"Speaker 1: hello"_s, std::nullopt);
    QFuture<InsightResult<SpeakerNameMap>> second = provider.resolveSpeakerNames(u"Speaker 3: hi"_s, {});
    // A failed check must not leave the one worker held.
    const auto release = qScopeGuard([&] { first.cancel(); });
    QTRY_COMPARE(first.progressValue(), 1);
    // Progress shows the work began; the request reaches the model just after.
    QTRY_COMPARE(model->requestCount(), 1);
    QCOMPARE(second.progressValue(), 0);
    // Cancelling the held request frees the model for the second one. That one is refused, yet its
    // progress still reaches 1, since progress marks the start of the work and not its success.
    first.cancel();
    second.waitForFinished();
    QCOMPARE(second.progressValue(), 1);
    QCOMPARE(model->requestCount(), 2);
}

// The .moc include after this line is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
BREVICANTO_TEST_GUILESS_MAIN(TestAppleFoundationProvider)
#include "TestAppleFoundationProvider.moc"
