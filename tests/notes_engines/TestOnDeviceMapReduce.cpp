/*
 * Drives the map and reduce steps of the on-device notes with a scripted model, so that each
 * failure happens at a chosen request. A segment goes through extractChunk(), which retries,
 * splits or puts in a placeholder. The extractions are then rendered into a prompt and synthesized
 * with one retry. If that overflows, they are merged in pairs and synthesized again, and a
 * fallback built without the model covers the failures that remain, except cancellation and
 * general errors. The tests compare the result, the number of requests and the log lines, because
 * the same result can be reached by different paths.
 */
#include <QtTest>

#include "notes_engines/AppleFoundationProvider.h"
#include "notes_engines/OnDeviceChunkExtraction.h"
#include "notes_engines/OnDeviceReduction.h"
#include "notes_engines/OnDeviceSynthesis.h"

#include "EngineTestSupport.h"
#include "ScriptedLanguageModel.h"
#include "support/LogLines.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using Step = ScriptedLanguageModel::Step;

Q_DECLARE_METATYPE(ChunkExtraction)

namespace {

// LogLines captures by this category name. With a name that does not match, the line counts below
// would come out as zero.
const char *kFoundationCategory = "app.brevicanto.Brevicanto.AppleFoundationProvider";
// describe() recognises placeholder records by comparing the whole summary with these two texts,
// so they have to match what extractChunk() produces character for character.
const QString kUnreadable = u"(A portion of this meeting could not be analyzed by the on-device model. For complete coverage of all content, switch to OpenAI or Anthropic in Settings.)"_s;
const QString kFlagged = u"(A portion of this meeting was flagged by the on-device safety filter. For complete coverage of all content, switch to OpenAI or Anthropic in Settings.)"_s;

ChunkExtraction extraction(const QString &summary, QList<ChunkPoint> points = {}, QList<ChunkAction> actions = {})
{
    return {.segmentSummary = summary, .keyPoints = std::move(points), .actionItems = std::move(actions)};
}

// A complete reply with one topic and one point. Callers put a leaked marker either in the summary
// or in the point text, to make the quality check fail in the place they want.
QJsonObject mapReduceReply(const QString &summary, const QString &pointText = u"Point"_s)
{
    return GeneratedInsights{.summary = summary, .discussionTopics = {{.title = u"T"_s, .points = {{.text = pointText}}}}}
        .toJson();
}

// A scripted step from a short code: "D" decoding failure, "R" refusal,
// "C" context overflow, "F" another failure, "X" cancelled, "E<n>" extraction n.
Step step(const QString &code)
{
    // Only the first letter selects the kind, so the code must not be empty; script() skips empty
    // parts. Any letter not listed is read as an extraction: "E12" gives the summary "Extraction
    // 12".
    switch (code[0].unicode()) {
    case 'D':
        return GenerationError::decodingFailure(u"bad output"_s);
    case 'R':
        return GenerationError::refusal(u"declined"_s);
    case 'C':
        return GenerationError::exceededContextWindowSize(u"too many tokens"_s);
    case 'F':
        return GenerationError::failed(u"runtime error"_s);
    case 'X':
        return GenerationError::cancelled();
    default:
        return extraction(u"Extraction "_s + code.mid(1)).toJson();
    }
}

QList<Step> script(const QString &codes)
{
    // One step for each request, in order: "D D R E2" fails to decode twice, then refuses, then
    // returns extraction 2. An empty text gives an empty script, for cases that must not ask the
    // model at all.
    QList<Step> steps;
    for (const QString &code : codes.split(u' ', Qt::SkipEmptyParts))
        steps.append(step(code));
    return steps;
}

// "E<n>", "P-decode", "P-refusal" for each record, or "error:<case>".
QStringList describe(const Expected<QList<ChunkExtraction>, GenerationError> &result)
{
    if (!result.ok())
        return {u"error:"_s + result.error().caseName()};
    QStringList out;
    for (const ChunkExtraction &e : result.value()) {
        // Placeholders are picked out first, because the last branch cuts off the 11 characters of
        // "Extraction " without checking that they are there.
        if (e.segmentSummary == kUnreadable)
            out.append(u"P-decode"_s);
        else if (e.segmentSummary == kFlagged)
            out.append(u"P-refusal"_s);
        else
            out.append(u"E"_s + e.segmentSummary.mid(QStringLiteral("Extraction ").size()));
    }
    return out;
}

// Builds lines of the given lengths joined by newlines, so the total is the sum plus one for each
// gap: four lines of 900 make 3603 characters. A length of 0 gives an empty line.
QString linesOfLengths(const QList<int> &lengths)
{
    QStringList list;
    for (int length : lengths)
        list.append(QString(length, u'x'));
    return list.join(u'\n');
}

// For log lines that end in something variable, such as a depth or an error text, where an exact
// count would not match.
int countStartingWith(const QStringList &lines, const QString &start)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); }));
}

} // namespace

// The slots follow the pipeline: extraction and splitting, then rendering, checking and retrying
// the synthesis, then merging and the fallback. Qt Test finds the rows of a test by its name with
// _data added, so the two have to be renamed together.
class TestOnDeviceMapReduce : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extractChunk_data();
    void extractChunk();
    void splitChunkInHalf();
    void extractionRequestIsTheSegmentUnderItsInstructions();

    void renderExtractions();
    void synthesisPrompt();
    void qualityCheck_data();
    void qualityCheck();
    void synthesisRetry_data();
    void synthesisRetry();

    void consolidatePairs_data();
    void consolidatePairs();
    void reduceStep_data();
    void reduceStep();
    void fallbackInsights();
    void fallbackEdgeCases();
};

void TestOnDeviceMapReduce::extractChunk_data()
{
    // The piece and the scripted replies are the input. The four counts fix the path taken:
    // requests sent, first failures that led to a retry, splits, and pieces given up because they
    // could not be split.
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("replies");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("retryLines");
    QTest::addColumn<int>("splitLines");
    QTest::addColumn<int>("noSplitLines");

    const QString splittable = linesOfLengths({900, 900, 900, 900}); // halves of 2 lines, quarters of 1
    QTest::newRow("success") << splittable << u"E1"_s << QStringList{u"E1"_s} << 1 << 0 << 0 << 0;
    QTest::newRow("decode, then retry succeeds") << splittable << u"D E1"_s << QStringList{u"E1"_s} << 2 << 1 << 0 << 0;
    // 299 + 1 + 299 is 599, one character below the smallest piece that may be split, so the
    // second decoding failure ends in a placeholder.
    QTest::newRow("599 characters cannot split")
        << linesOfLengths({299, 299}) << u"D D"_s << QStringList{u"P-decode"_s} << 2 << 1 << 0 << 1;
    // Long enough to split, but with no newline to split at.
    QTest::newRow("one line cannot split") << linesOfLengths({3000}) << u"D D"_s << QStringList{u"P-decode"_s} << 2 << 1 << 0 << 1;
    // Two failures on the whole piece cause the split. The refused first half becomes a
    // placeholder without a retry, and the second half is still read, so the order of the records
    // follows the transcript.
    QTest::newRow("split, first half refused") << splittable << u"D D R E2"_s
                                               << QStringList{u"P-refusal"_s, u"E2"_s} << 4 << 1 << 1 << 0;
    QTest::newRow("refusal on the retry") << splittable << u"D R"_s << QStringList{u"P-refusal"_s} << 2 << 1 << 0 << 0;
    QTest::newRow("refusal at once") << splittable << u"R"_s << QStringList{u"P-refusal"_s} << 1 << 0 << 0 << 0;
    // The piece, its 2 halves and its 4 quarters are 7 pieces, each tried twice: 14 requests and 7
    // retry lines. The piece and the halves are split, which makes 3 split lines. The quarters are
    // single lines, which makes 4 placeholders.
    QTest::newRow("every attempt fails to decode")
        << splittable << QStringList(14, u"D"_s).join(u' ')
        << QStringList{u"P-decode"_s, u"P-decode"_s, u"P-decode"_s, u"P-decode"_s} << 14 << 7 << 3 << 4;
    // Two requests for the whole piece, then one for each half. The overflow in the second half
    // also discards the extraction of the first: the result is an error, not a partial list.
    QTest::newRow("context overflow at depth 1 ends it")
        << splittable << u"D D E1 C"_s << QStringList{u"error:exceededContextWindowSize"_s} << 4 << 1 << 1 << 0;
    QTest::newRow("other failure is passed on") << splittable << u"F"_s << QStringList{u"error:failed"_s} << 1 << 0 << 0 << 0;
    // The retry is subject to cancellation too, and a cancelled piece must not turn into a
    // placeholder.
    QTest::newRow("cancellation is passed on")
        << splittable << u"D X"_s << QStringList{u"error:cancelled"_s} << 2 << 1 << 0 << 0;
}

void TestOnDeviceMapReduce::extractChunk()
{
    QFETCH(QString, piece);
    QFETCH(QString, replies);
    QFETCH(QStringList, records);
    QFETCH(int, requests);
    QFETCH(int, retryLines);
    QFETCH(int, splitLines);
    QFETCH(int, noSplitLines);

    ScriptedLanguageModel model(script(replies));
    // This check never cancels. Where a test needs a cancellation, it is scripted as an "X" reply,
    // so that it happens at a known request.
    GuidedGeneration generation(model, [] { return false; });
    // Has to exist before the call, since it collects the lines logged from here on.
    const LogLines log = LogLines::ofCategory(kFoundationCategory);
    const auto result = OnDeviceChunkExtraction::extractChunk(generation, piece, 0);
    QCOMPARE(describe(result), records);
    QCOMPARE(model.requestCount(), requests);
    const QStringList logged = log.lines();
    QCOMPARE(logged.count(u"[Brevicanto] AppleFoundationProvider: chunk decode failed; retrying once before split"_s),
             retryLines);
    QCOMPARE(countStartingWith(logged, u"[Brevicanto] AppleFoundationProvider: chunk decode failed at depth "_s),
             splitLines);
    QCOMPARE(logged.count(
                 u"[Brevicanto] AppleFoundationProvider: chunk decode failed and cannot split further; using placeholder"_s),
             noSplitLines);
    // The rows that split all use the 3603-character piece. Each half is 900 + 1 + 900 = 1801
    // characters, and the newline between the halves is dropped, so the halves add up to one less
    // than the whole.
    if (splitLines > 0)
        QVERIFY(logged.contains(
            u"[Brevicanto] AppleFoundationProvider: chunk decode failed at depth 0; splitting (3603 \u2192 1801 + 1801 chars) and retrying"_s));
    // Each row with a refusal has just one, so one line is expected whatever its depth.
    if (records.contains(u"P-refusal"_s))
        QVERIFY(countStartingWith(logged, u"[Brevicanto] AppleFoundationProvider: chunk refused by safety classifier at depth "_s) == 1);
}

void TestOnDeviceMapReduce::splitChunkInHalf()
{
    using OnDeviceChunkExtraction::splitChunkInHalf;
    // 3 lines, 900 characters: 1 line, then 2.
    const QString piece = linesOfLengths({298, 300, 300});
    // 298 + 300 + 300 and two newlines.
    QCOMPARE(piece.size(), 900);
    // The cut goes by the number of lines, not by characters, and an odd line goes to the second
    // half: 3 / 2 = 1 line first. The newline at the cut belongs to neither half.
    QCOMPARE(splitChunkInHalf(piece), (QStringList{QString(298, u'x'), linesOfLengths({300, 300})}));
    // Empty lines are lines.
    QCOMPARE(splitChunkInHalf(linesOfLengths({700, 0})), (QStringList{QString(700, u'x'), QString()}));
    // A piece that cannot be split comes back whole as the only element. This one has two lines
    // but only 599 characters.
    QCOMPARE(splitChunkInHalf(linesOfLengths({299, 299})), QStringList{linesOfLengths({299, 299})});
    QCOMPARE(splitChunkInHalf(linesOfLengths({299, 300})).size(), 2); // exactly 600 characters
    // Long enough, but a single line.
    QCOMPARE(splitChunkInHalf(QString(800, u'x')), QStringList{QString(800, u'x')});
}

void TestOnDeviceMapReduce::extractionRequestIsTheSegmentUnderItsInstructions()
{
    ScriptedLanguageModel model(script(u"E1"_s));
    GuidedGeneration generation(model, [] { return false; });
    QVERIFY(OnDeviceChunkExtraction::requestChunkExtraction(generation, u"Speaker 1: hello"_s).ok());
    const LanguageModelRequest request = model.requests().at(0);
    // The prompt is the fixed heading and the segment, nothing else.
    QCOMPARE(request.prompt, u"Meeting segment:\n\nSpeaker 1: hello"_s);
    QCOMPARE(request.maximumResponseTokens, 700);
    // Lines, UTF-16 units and UTF-8 bytes together pin the instruction text, so an edit to it has
    // to update these numbers. The 10 extra bytes come from characters outside ASCII, which must
    // not get lost or replaced.
    QCOMPARE(request.instructions.split(u'\n').size(), 13);
    QCOMPARE(request.instructions.size(), 1280);
    QCOMPARE(request.instructions.toUtf8().size(), 1290);
    QCOMPARE(request.schema.toJsonSchema(), ChunkExtraction::schema().toJsonSchema());
    QVERIFY(!request.prompt.contains(u"segmentSummary"_s)); // the schema stays out of the prompt
}

void TestOnDeviceMapReduce::renderExtractions()
{
    const QList<ChunkExtraction> extractions = {
        extraction(u"First part."_s,
                   {{u"Chose Postgres"_s, u"decision"_s}, {u"No type"_s, std::nullopt}, {u"Empty type"_s, u""_s},
                    {u"Odd"_s, u"Concern"_s}},
                   {{u"Write spec"_s, u"Ana"_s, u"by Friday"_s}, {u"Book room"_s, u""_s, std::nullopt}}),
        ChunkExtraction::placeholder(u"could not be analyzed by the on-device model"_s),
        extraction(QString()),
    };
    // A missing or empty type is written as info, while other types are kept as they are, capital
    // letters included. An empty owner and a missing deadline leave no empty brackets, and a
    // section without entries is left out with its heading. The placeholder gets no block of its
    // own and is only counted in the closing note. The extraction with an empty summary is a real
    // one, so it keeps its block and its separator.
    QCOMPARE(OnDeviceSynthesis::renderExtractions(extractions),
             u"Summary: First part.\n"
             "Points:\n"
             "- (decision) Chose Postgres\n"
             "- (info) No type\n"
             "- (info) Empty type\n"
             "- (Concern) Odd\n"
             "Actions:\n"
             "- Write spec [Ana] (by Friday)\n"
             "- Book room\n"
             "\n---\n"
             "Summary: \n"
             "\n\n[Note: 1 portion of the transcript could not be analyzed on-device. Do not include this note in the output.]"_s);
    // A real extraction whose summary merely looks like a placeholder is rendered.
    const ChunkExtraction lookalike =
        extraction(u"(A portion of this meeting"_s, {{u"p"_s, std::nullopt}});
    QVERIFY(OnDeviceSynthesis::renderExtractions({lookalike}).startsWith(u"Summary: (A portion"_s));
}

void TestOnDeviceMapReduce::synthesisPrompt()
{
    const ChunkExtraction placeholder = ChunkExtraction::placeholder(u"was flagged by the on-device safety filter"_s);
    // With nothing but placeholders the body is empty, so the heading and the note are separated
    // only by their own newlines. Two placeholders switch the note to the plural. Notes made of
    // white space count as no notes and add no heading.
    QCOMPARE(OnDeviceSynthesis::prompt({placeholder, placeholder}, u" \n "_s),
             u"Per-segment extractions:\n\n\n\n[Note: 2 portions of the transcript could not be analyzed on-device. Do not include this note in the output.]"_s);
    // The user's notes are trimmed at both ends and come last, under their own heading.
    QCOMPARE(OnDeviceSynthesis::prompt({extraction(u"S"_s)}, u"  my notes \n"_s),
             u"Per-segment extractions:\n\nSummary: S\n\n\nUser's notes (taken during the meeting):\n\nmy notes"_s);
    const QString &instructions = OnDeviceSynthesis::instructions();
    // Pins the instruction texts by line and byte count, as for the extraction instructions: a
    // deliberate change of wording has to change these numbers too.
    QCOMPARE(instructions.split(u'\n').size(), 20);
    QCOMPARE(instructions.toUtf8().size(), 2225);
    QCOMPARE(OnDeviceReduction::consolidationInstructions().split(u'\n').size(), 9);
    QCOMPARE(OnDeviceReduction::consolidationInstructions().toUtf8().size(), 598);
}

void TestOnDeviceMapReduce::qualityCheck_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QList<GeneratedTopic>>("topics");
    QTest::addColumn<QString>("reason"); // empty: passes

    const auto topic = [](QList<GeneratedPoint> points, QString title = u"T"_s) {
        return GeneratedTopic{.title = std::move(title), .points = std::move(points)};
    };
    // One flag made of two code points, which take four UTF-16 units but count as a single
    // character for the reader.
    const QString flag = u"\U0001F1F5\U0001F1F1"_s;
    // The limit is inclusive: 1200 characters pass and 1201 do not.
    QTest::newRow("1200 passes") << QString(1200, u'a') << QList<GeneratedTopic>{} << QString();
    QTest::newRow("1201 fails") << QString(1201, u'a') << QList<GeneratedTopic>{}
                                << u"summary text is 1201 chars (limit 1200) \u2014 passthrough corruption suspected"_s;
    // 1199 letters and the flag are 1200 characters as a reader counts them but 1203 UTF-16 units,
    // so counting units would reject this text.
    QTest::newRow("emoji counts once") << (QString(1199, u'a') + flag) << QList<GeneratedTopic>{} << QString();
    // The reason names the place with indices from 0. Two harmless points come first, to show that
    // the search does not stop at the first point.
    QTest::newRow("marker in a point")
        << u"ok"_s << QList<GeneratedTopic>{topic({{.text = u"x"_s}, {.text = u"x"_s}, {.text = u"Summary: x"_s}})}
        << u"topic[0].points[2] text contains leak marker \"Summary:\" \u2014 passthrough corruption suspected"_s;
    // Markers are matched with their case, so ordinary prose in lower case does not trip the
    // check.
    QTest::newRow("lower-case marker passes")
        << u"ok"_s << QList<GeneratedTopic>{topic({{.text = u"summary: x"_s}})} << QString();
    // The reason names "Points:", although "(TBD)" stands earlier in the text.
    QTest::newRow("first marker of the list")
        << u"(TBD) Points: x"_s << QList<GeneratedTopic>{}
        << u"summary text contains leak marker \"Points:\" \u2014 passthrough corruption suspected"_s;
    // 6 + 1200 = 1206 characters. The text also begins with a heading word, yet the reason given
    // is the length.
    QTest::newRow("length before markers")
        << (u"Notes:"_s + QString(1200, u'a')) << QList<GeneratedTopic>{}
        << u"summary text is 1206 chars (limit 1200) \u2014 passthrough corruption suspected"_s;
    // Sub-points have a limit of their own, 350. The failing one is the third sub-point in the
    // second topic, so the label has to carry all three indices.
    QTest::newRow("sub-point label")
        << u"ok"_s
        << QList<GeneratedTopic>{topic({{.text = u"x"_s}}),
                                 topic({{.text = u"y"_s,
                                         .subPoints = QList<GeneratedSubPoint>{{u"a"_s}, {u"b"_s}, {QString(351, u'c')}}}})}
        << u"topic[1].points[0].subPoints[2] text is 351 chars (limit 350) \u2014 passthrough corruption suspected"_s;
    // The first point has exactly 600 characters and passes; the reason has to name the second,
    // with 601.
    QTest::newRow("point limit 600")
        << u"ok"_s << QList<GeneratedTopic>{topic({{.text = QString(600, u'a')}, {.text = QString(601, u'a')}})}
        << u"topic[0].points[1] text is 601 chars (limit 600) \u2014 passthrough corruption suspected"_s;
    // The title holds a marker and a piece of record syntax, and still passes.
    QTest::newRow("titles are not inspected")
        << u"ok"_s << QList<GeneratedTopic>{topic({{.text = u"x"_s}}, u"Summary: }, {"_s)} << QString();
    // Closing brackets of the reply format inside a text are treated like a leaked heading.
    QTest::newRow("record syntax") << u"a }]} b"_s << QList<GeneratedTopic>{}
                                   << u"summary text contains leak marker \"}]}\" \u2014 passthrough corruption suspected"_s;
}

void TestOnDeviceMapReduce::qualityCheck()
{
    QFETCH(QString, summary);
    QFETCH(QList<GeneratedTopic>, topics);
    QFETCH(QString, reason);
    // The topics are passed along with the summary because both are inspected. An empty result
    // means that the text passed.
    const std::optional<SynthesisQualityError> failure = OnDeviceSynthesis::checkSynthesisQuality(summary, topics);
    QCOMPARE(failure.has_value(), !reason.isEmpty());
    if (failure)
        QCOMPARE(failure->reason, reason);
}

void TestOnDeviceMapReduce::synthesisRetry_data()
{
    QTest::addColumn<QList<Step>>("replies");
    QTest::addColumn<QString>("outcome"); // "notes", "quality", or the error's case
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("logLine");

    // "Recap:" is one of the markers, so this reply decodes well and fails only in the quality
    // check.
    const Step bad = mapReduceReply(u"Recap: leaked"_s);
    const Step good = mapReduceReply(u"Fine."_s);
    QTest::newRow("success") << QList<Step>{good} << u"notes"_s << 1 << QString();
    // Both kinds of failure share a single retry. A decoding failure followed by a poor text is
    // final, and the error returned is that of the second attempt.
    QTest::newRow("decode, then quality failure")
        << QList<Step>{step(u"D"_s), bad} << u"quality"_s << 2
        << u"[Brevicanto] AppleFoundationProvider: synthesis decode failed; retrying once before fallback"_s;
    // The reverse order: the overflow of the retry replaces the quality error, so the caller can
    // still react to it by merging.
    QTest::newRow("quality, then overflow")
        << QList<Step>{bad, step(u"C"_s)} << u"exceededContextWindowSize"_s << 2
        << u"[Brevicanto] AppleFoundationProvider: synthesis quality check failed (summary text contains leak marker \"Recap:\" \u2014 passthrough corruption suspected); retrying once before fallback"_s;
    // An empty log line means that the log is not compared, not that nothing is logged.
    QTest::newRow("quality, then success") << QList<Step>{bad, good} << u"notes"_s << 2 << QString();
    // Refusals and overflows are not retried. The good reply after them would be used by a second
    // request, and the outcome would then be "notes".
    QTest::newRow("refusal at once") << QList<Step>{step(u"R"_s), good} << u"refusal"_s << 1 << QString();
    QTest::newRow("overflow at once") << QList<Step>{step(u"C"_s), good} << u"exceededContextWindowSize"_s << 1 << QString();
    // The unused third reply shows that there is no second retry.
    QTest::newRow("decode twice") << QList<Step>{step(u"D"_s), step(u"D"_s), good} << u"decodingFailure"_s << 2 << QString();
}

void TestOnDeviceMapReduce::synthesisRetry()
{
    QFETCH(QList<Step>, replies);
    QFETCH(QString, outcome);
    QFETCH(int, requests);
    QFETCH(QString, logLine);

    ScriptedLanguageModel model(replies);
    GuidedGeneration generation(model, [] { return false; });
    const LogLines log = LogLines::ofCategory(kFoundationCategory);
    const auto result = OnDeviceSynthesis::synthesizeWithRetry(generation, {extraction(u"S"_s)}, std::nullopt);
    QString got = u"notes"_s;
    if (!result.ok()) {
        // The error is either one from the model or a failed quality check. Only the first kind
        // has a case name.
        if (const auto *error = std::get_if<GenerationError>(&result.error()))
            got = error->caseName();
        else
            got = u"quality"_s;
    }
    QCOMPARE(got, outcome);
    QCOMPARE(model.requestCount(), requests);
    // Looks at the first line logged. value() gives an empty text if there is none, so the
    // comparison fails without reading past the end of the list.
    if (!logLine.isEmpty())
        QCOMPARE(log.lines().value(0), logLine);
    const LanguageModelRequest request = model.requests().at(0);
    QCOMPARE(request.maximumResponseTokens, 1500);
    QCOMPARE(request.instructions, OnDeviceSynthesis::instructions());
}

void TestOnDeviceMapReduce::consolidatePairs_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<QString>("replies");
    QTest::addColumn<QStringList>("summaries");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("keepBothLines");

    // Two pairs make two requests, and the fifth extraction has no partner, so it is taken over
    // unchanged at the end.
    QTest::newRow("five into three") << 5 << u"E12 E34"_s << QStringList{u"Extraction 12"_s, u"Extraction 34"_s, u"in 5"_s}
                                     << 2 << 0;
    QTest::newRow("one passes through") << 1 << QString() << QStringList{u"in 1"_s} << 0 << 0;
    // When a merge fails, both originals stay in their place. Nothing is lost, but the list does
    // not get shorter.
    QTest::newRow("refused pair kept, no retry")
        << 2 << u"R"_s << QStringList{u"in 1"_s, u"in 2"_s} << 1 << 1;
    QTest::newRow("decode retried once") << 2 << u"D E12"_s << QStringList{u"Extraction 12"_s} << 2 << 0;
    // The retry may fail in any way except by cancellation: here it overflows, and the pair is
    // kept as after a refusal.
    QTest::newRow("decode twice kept") << 2 << u"D C"_s << QStringList{u"in 1"_s, u"in 2"_s} << 2 << 1;
}

void TestOnDeviceMapReduce::consolidatePairs()
{
    QFETCH(int, inputs);
    QFETCH(QString, replies);
    QFETCH(QStringList, summaries);
    QFETCH(int, requests);
    QFETCH(int, keepBothLines);

    QList<ChunkExtraction> list;
    // Numbered from 1, so that a summary like "in 5" shows which input came through unmerged.
    for (int i = 1; i <= inputs; ++i)
        list.append(extraction(u"in %1"_s.arg(i)));
    ScriptedLanguageModel model(script(replies));
    GuidedGeneration generation(model, [] { return false; });
    const LogLines log = LogLines::ofCategory(kFoundationCategory);
    const auto result = OnDeviceReduction::consolidatePairs(generation, list);
    // A merge that fails does not fail the whole step; it shows only in the summaries and the log
    // lines.
    QVERIFY(result.ok());
    QStringList got;
    for (const ChunkExtraction &e : result.value())
        got.append(e.segmentSummary);
    QCOMPARE(got, summaries);
    QCOMPARE(model.requestCount(), requests);
    QCOMPARE(countStartingWith(log.lines(), u"[Brevicanto] AppleFoundationProvider: consolidatePair failed ("_s),
             keepBothLines);
    // The row with a single extraction sends nothing, so there is no first request to look at. In
    // the other rows the first pair is always "in 1" and "in 2".
    if (requests > 0) {
        const LanguageModelRequest request = model.requests().at(0);
        QCOMPARE(request.maximumResponseTokens, 1100);
        QCOMPARE(request.prompt, u"Per-segment extractions:\n\nSummary: in 1\n\n---\nSummary: in 2\n"_s);
    }

    // Two placeholders are still sent; a cancellation is never absorbed.
    const ChunkExtraction placeholder = ChunkExtraction::placeholder(u"could not be analyzed by the on-device model"_s);
    ScriptedLanguageModel cancelled(script(u"X"_s));
    GuidedGeneration cancelledGeneration(cancelled, [] { return false; });
    const auto stopped = OnDeviceReduction::consolidatePairs(cancelledGeneration, {placeholder, placeholder});
    // Keeping both originals would hide a cancellation, so this error has to reach the caller.
    QVERIFY(!stopped.ok() && stopped.error().isCancellation());
    QCOMPARE(cancelled.requests().at(0).prompt,
             u"Per-segment extractions:\n\n\n\n[Note: 2 portions of the transcript could not be analyzed on-device. Do not include this note in the output.]"_s);
}

void TestOnDeviceMapReduce::reduceStep_data()
{
    QTest::addColumn<QList<Step>>("replies");
    QTest::addColumn<QString>("outcome"); // "synthesized", "fallback", or the error's case
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("logStart");

    const Step good = mapReduceReply(u"Synthesized."_s);
    // The summary is fine and the marker sits in the point, so the topics have to be checked here
    // as well.
    const Step bad = mapReduceReply(u"Fine"_s, u"Actions: leaked"_s);
    const Step merged = extraction(u"Merged"_s).toJson();
    QTest::newRow("success") << QList<Step>{good} << u"synthesized"_s << 1 << QString();
    // The overflow, one merge for each of the two pairs and the second synthesis make 4 requests.
    QTest::newRow("overflow, consolidate, synthesize")
        << QList<Step>{step(u"C"_s), merged, merged, good} << u"synthesized"_s << 4
        << u"[Brevicanto] AppleFoundationProvider: synthesis overflowed; consolidating pairs and retrying"_s;
    // After merging, a refusal no longer goes through the ordinary failure path. It is logged as a
    // failure of the merge path, with the error's description, and ends in the fallback.
    QTest::newRow("overflow, then refusal: fallback")
        << QList<Step>{step(u"C"_s), merged, merged, step(u"R"_s)} << u"fallback"_s << 4
        << u"[Brevicanto] AppleFoundationProvider: consolidation/retry path failed (The on-device model declined to answer (refusal: declined)); using deterministic fallback on original extractions"_s;
    // A second overflow does not lead to another round of merging. The expected text stops before
    // the error, as only the start of the line is compared.
    QTest::newRow("overflow twice: fallback")
        << QList<Step>{step(u"C"_s), merged, merged, step(u"C"_s)} << u"fallback"_s << 4
        << u"[Brevicanto] AppleFoundationProvider: consolidation/retry path failed ("_s;
    // Cancelling must not produce fallback notes, neither in the second synthesis nor, in the next
    // row, during the first merge.
    QTest::newRow("overflow, then cancelled: no notes")
        << QList<Step>{step(u"C"_s), merged, merged, step(u"X"_s)} << u"cancelled"_s << 4 << QString();
    QTest::newRow("overflow, cancelled while merging")
        << QList<Step>{step(u"C"_s), step(u"X"_s)} << u"cancelled"_s << 2 << QString();
    // Decoding is tried twice, whereas the refusal in the next row ends after one request. Both
    // then log the same line.
    QTest::newRow("decode twice: fallback")
        << QList<Step>{step(u"D"_s), step(u"D"_s)} << u"fallback"_s << 2
        << u"[Brevicanto] AppleFoundationProvider: synthesis decode/refusal failed; using deterministic fallback"_s;
    QTest::newRow("refusal: fallback") << QList<Step>{step(u"R"_s)} << u"fallback"_s << 1
                                       << u"[Brevicanto] AppleFoundationProvider: synthesis decode/refusal failed; using deterministic fallback"_s;
    QTest::newRow("quality twice: fallback")
        << QList<Step>{bad, bad} << u"fallback"_s << 2
        << u"[Brevicanto] AppleFoundationProvider: synthesis quality check failed after retry (topic[0].points[0] text contains leak marker \"Actions:\" \u2014 passthrough corruption suspected); using deterministic fallback"_s;
    // A general failure of the model is reported as an error and not covered up by fallback notes.
    QTest::newRow("other failure passed on") << QList<Step>{step(u"F"_s)} << u"failed"_s << 1 << QString();
    QTest::newRow("cancelled passed on") << QList<Step>{step(u"X"_s)} << u"cancelled"_s << 1 << QString();
}

void TestOnDeviceMapReduce::reduceStep()
{
    QFETCH(QList<Step>, replies);
    QFETCH(QString, outcome);
    QFETCH(int, requests);
    QFETCH(QString, logStart);

    // Four extractions: consolidation makes two merge requests.
    const QList<ChunkExtraction> extractions = {extraction(u"A."_s, {{u"a"_s, u"info"_s}}), extraction(u"B."_s),
                                                extraction(u"C."_s), extraction(u"D."_s)};
    ScriptedLanguageModel model(replies);
    GuidedGeneration generation(model, [] { return false; });
    const LogLines log = LogLines::ofCategory(kFoundationCategory);
    const auto result = OnDeviceReduction::synthesizeOrFallback(generation, extractions, std::nullopt);
    // A result that is not the scripted "Synthesized." text is taken for the fallback, and its
    // exact summary is then compared below.
    QString got;
    if (!result.ok())
        got = result.error().caseName();
    else
        got = result.value().summary == u"Synthesized."_s ? u"synthesized"_s : u"fallback"_s;
    QCOMPARE(got, outcome);
    QCOMPARE(model.requestCount(), requests);
    if (got == u"fallback"_s) // built from the original extractions, not the merged ones
        QCOMPARE(result.value().summary, u"A. B. C. D."_s);
    // Exactly once, so a message repeated along the way fails the test too.
    if (!logStart.isEmpty())
        QCOMPARE(countStartingWith(log.lines(), logStart), 1);
    if (requests == 4) // the second synthesis sees the two merged extractions
        QCOMPARE(model.requests().at(3).prompt,
                 u"Per-segment extractions:\n\nSummary: Merged\n\n---\nSummary: Merged\n"_s);
}

void TestOnDeviceMapReduce::fallbackInsights()
{
    const ChunkExtraction placeholder = ChunkExtraction::placeholder(u"could not be analyzed by the on-device model"_s);
    // Covers repeated and empty summaries, a placeholder between real extractions, and point types
    // that differ in case, in spacing or are missing.
    const QList<ChunkExtraction> extractions = {
        extraction(u"Same."_s, {{u"d1"_s, u"DECISION"_s}, {u"o1"_s, std::nullopt}},
                   {{u"Ship"_s, u""_s, std::nullopt}}),
        placeholder,
        extraction(u"Same."_s, {{u"c1"_s, u"concern"_s}, {u"o2"_s, u" decision"_s}, {u"o3"_s, u"action"_s}},
                   {{u"Test"_s, u"Ana"_s, u"by Friday"_s}}),
        extraction(QString()),
    };
    const MeetingInsights insights =
        OnDeviceReduction::buildFallbackInsights(extractions, u"  line one\nline two \n"_s);
    // "Same." occurs twice but is written once, and the empty summary adds nothing. The
    // placeholder's text is left out; it is only counted in the closing sentence.
    QCOMPARE(insights.summary,
             u"Same. (1 portion of this meeting could not be analyzed on-device \u2014 switch to OpenAI or Anthropic in Settings for complete coverage.)"_s);
    // Flattens each topic to its title and its points with their types, with "-" for a missing
    // type, so that grouping and order can be compared in one step.
    QStringList shape;
    for (const DiscussionTopic &topic : *insights.discussionTopics) {
        QStringList texts;
        for (const TopicPoint &point : topic.points)
            texts.append(point.text + u'/' + point.type.value_or(u"-"_s));
        shape.append(topic.title + u": "_s + texts.join(u", "_s));
    }
    // Notes come first as a single point: trimmed at the ends, with the line break inside kept.
    // Types are grouped without regard to case, so DECISION counts as a decision, but they are not
    // trimmed, so " decision" with its leading space ends up under Discussion. So do missing and
    // other types. The points keep their type as it was.
    QCOMPARE(shape, (QStringList{u"Your Notes: line one\nline two/info"_s, u"Decisions: d1/DECISION"_s,
                                 u"Concerns: c1/concern"_s, u"Discussion: o1/-, o2/ decision, o3/action"_s}));
    // The actions of all extractions in their order, one from the first and one from the third.
    QCOMPARE(insights.nextSteps->size(), 2);
    QCOMPARE(insights.nextSteps->at(0).owner, QString()); // an empty owner stays an empty text
    QVERIFY(!insights.nextSteps->at(0).deadline.has_value());
    QCOMPARE(insights.nextSteps->at(1).deadline, u"by Friday"_s);
    QVERIFY(!insights.nextSteps->at(1).status.has_value());
    // The fallback fills only the summary, the discussion topics and the next steps. The other
    // fields stay unset, which is not the same as empty.
    QVERIFY(!insights.decisions && !insights.actionItems && !insights.topics && !insights.openQuestions);
}

void TestOnDeviceMapReduce::fallbackEdgeCases()
{
    const ChunkExtraction placeholder = ChunkExtraction::placeholder(u"was flagged by the on-device safety filter"_s);
    // With no summary in front of it, the closing sentence stands alone without a leading space,
    // and two placeholders make it plural. Notes made of white space give no topic.
    const MeetingInsights onlyPlaceholders =
        OnDeviceReduction::buildFallbackInsights({placeholder, placeholder}, u" \n\t"_s);
    QCOMPARE(onlyPlaceholders.summary,
             u"(2 portions of this meeting could not be analyzed on-device \u2014 switch to OpenAI or Anthropic in Settings for complete coverage.)"_s);
    QVERIFY(onlyPlaceholders.discussionTopics->isEmpty());
    QVERIFY(onlyPlaceholders.nextSteps->isEmpty());

    // Without extractions there is nothing to count, so the closing sentence is left out and the
    // summary is empty.
    const MeetingInsights nothing = OnDeviceReduction::buildFallbackInsights({}, std::nullopt);
    QCOMPARE(nothing.summary, QString());
    // Both lists have to be present though empty, because callers such as the test above
    // dereference them without asking.
    QVERIFY(nothing.discussionTopics.has_value() && nothing.discussionTopics->isEmpty());
    QVERIFY(nothing.nextSteps.has_value() && nothing.nextSteps->isEmpty());
}

BREVICANTO_TEST_GUILESS_MAIN(TestOnDeviceMapReduce)
#include "TestOnDeviceMapReduce.moc"
