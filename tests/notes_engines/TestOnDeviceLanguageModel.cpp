/*
 * Runs LlamaLanguageModel on a small model file and checks its replies, its error kinds and its
 * token counts. initTestCase() writes that file to a temporary directory first, and options()
 * hands its path to the models the tests build. Each test makes its own model objects, so nothing
 * kept from one decode reaches another test. After a request the tests read lastTimings(), which
 * shows how far the prompt and the reply got even when the request failed. The last test puts
 * AppleFoundationProvider on top of the same model.
 */
#include <QtTest>

#include <atomic>

#include "notes_engines/AppleFoundationProvider.h"
#include "notes_engines/ChunkExtraction.h"
#include "notes_engines/GeneratedInsights.h"
#include "notes_engines/GeneratedSpeakerMapping.h"
#include "notes_engines/GuidedGeneration.h"
#include "notes_engines/OnDeviceChunkExtraction.h"
#include "notes_engines/TextLength.h"
#include "platform/LlamaLanguageModel.h"
#include "support/LlamaTestModels.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using Status = LanguageModelAvailability::Status;

namespace {

// Turns a row name from everyRecordSchemaBecomesAGrammar_data() back into its schema. An unknown
// name falls through to the speaker mapping, so a new row needs a branch here or it tests the
// wrong schema without failing.
GenerationSchema recordSchema(const QString &record)
{
    if (record == u"GeneratedInsights"_s)
        return GeneratedInsights::schema();
    if (record == u"ChunkExtraction"_s)
        return ChunkExtraction::schema();
    return GeneratedSpeakerMapping::schema();
}

} // namespace

// The real llama.cpp path on a tiny random-weight model with a real
// tokenizer: what comes back is decided by the grammar and the limits, not
// by what the weights happen to prefer.
class TestOnDeviceLanguageModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void constrainedGenerationFillsInTheRecord();
    void everyRecordSchemaBecomesAGrammar_data();
    void everyRecordSchemaBecomesAGrammar();
    void tooLongPromptExceedsTheContextWindow();
    void replyThatOutgrowsTheContextWindowExceedsIt();
    void cancellationStopsDecoding();
    void sharedPrefixIsEvaluatedOnce();
    void availabilityReasons();
    void engineRunsOnTheModelOffTheCallersThread();

private:
    // Prompt and reply share contextSize, so the default of 1024 has to hold an 800-token reply
    // and its prompt. The memory minimum of 0 keeps the eligibility check from depending on the
    // machine that runs the tests.
    LlamaLanguageModel::Options options(int contextSize = 1024) const
    {
        return {.modelPath = m_modelPath, .contextSize = contextSize, .threads = 2, .minimumMemoryBytes = 0};
    }

    // Removes the model files when the test object is destroyed, so it has to outlive the models,
    // which are local to the tests.
    QTemporaryDir m_dir;
    QString m_modelPath;
};

// Qt Test calls this once before the other slots and skips them all if a check here fails, so no
// test runs without a model file.
void TestOnDeviceLanguageModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_modelPath = m_dir.filePath(u"tiny.gguf"_s);
    const QString error = LlamaTestModels::writeTinyModel(m_modelPath);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestOnDeviceLanguageModel::constrainedGenerationFillsInTheRecord()
{
    LlamaLanguageModel model(options());
    GuidedGeneration generation(model, [] { return false; });
    // Label and name can take at most 160 characters, so 800 tokens always suffice.
    const Expected<GeneratedSpeakerName, GenerationError> name = generation.respond<GeneratedSpeakerName>(
        u"Name the speaker."_s, u"Transcript:\n\nSpeaker 1: Hi, I am Eric."_s, 800);
    QVERIFY2(name.ok(), name.ok() ? "" : qPrintable(name.error().description()));
    // The two limits, 60 and 100, add up to the 160 characters that the token limit above is based
    // on. They count characters as a reader sees them, not UTF-16 units.
    QVERIFY(TextLength::userPerceived(name.value().label) <= 60);
    QVERIFY(TextLength::userPerceived(name.value().name) <= 100);
    const LlamaLanguageModel::RequestTimings timings = model.lastTimings();
    QVERIFY(timings.generatedTokens > 0);
    QVERIFY(timings.generatedTokens <= 800);
    // Holds only if the count is taken from the very request that GuidedGeneration builds: same
    // instructions, prompt, schema and limit.
    QCOMPARE(timings.promptTokens, model.promptTokenCount({u"Name the speaker."_s,
                                                           u"Transcript:\n\nSpeaker 1: Hi, I am Eric."_s,
                                                           GeneratedSpeakerName::schema(), 800}));

    // Greedy decoding: the same request gives the same record.
    const Expected<GeneratedSpeakerName, GenerationError> again = generation.respond<GeneratedSpeakerName>(
        u"Name the speaker."_s, u"Transcript:\n\nSpeaker 1: Hi, I am Eric."_s, 800);
    QVERIFY(again.ok());
    QCOMPARE(again.value(), name.value());
}

void TestOnDeviceLanguageModel::everyRecordSchemaBecomesAGrammar_data()
{
    QTest::addColumn<QString>("record");
    for (const QString &record : {u"GeneratedInsights"_s, u"ChunkExtraction"_s, u"GeneratedSpeakerMapping"_s})
        QTest::newRow(qPrintable(record)) << record;
}

void TestOnDeviceLanguageModel::everyRecordSchemaBecomesAGrammar()
{
    QFETCH(QString, record);
    const GenerationSchema schema = recordSchema(record);
    // Too few tokens for any complete record: the reply is cut off at the
    // limit, which is a decoding failure, never half a record.
    LlamaLanguageModel model(options());
    // The empty second argument is the cancel check, so nothing but the 6-token limit can end this
    // reply early.
    const LanguageModelReply reply = model.respond({u"Summarise."_s, u"Speaker 1: hello"_s, schema, 6}, {});
    QVERIFY(!reply.ok());
    QCOMPARE(reply.error().caseName(), u"decodingFailure"_s);
    QVERIFY(reply.error().detail().contains(u"6-token limit"_s));
    // Exactly 6: the grammar must not let the model stop before the record is complete, so
    // decoding runs right up to the limit.
    QCOMPARE(model.lastTimings().generatedTokens, 6);
}

void TestOnDeviceLanguageModel::tooLongPromptExceedsTheContextWindow()
{
    LlamaLanguageModel model(options(256));
    // 300 different words, so even at one token a word the prompt is longer than the 256-token
    // window.
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words.append(u"alpha%1"_s.arg(i));
    const LanguageModelRequest request{u"Summarise."_s, words.join(u' '), GeneratedSpeakerName::schema(), 50};
    // Makes sure the prompt alone fills the window. Otherwise the error below could come from the
    // reply outgrowing it, which is the next test's case.
    QVERIFY(model.promptTokenCount(request) >= 256);
    const LanguageModelReply reply = model.respond(request, {});
    QVERIFY(!reply.ok());
    QCOMPARE(reply.error().kind(), GenerationError::Kind::exceededContextWindowSize);
    QVERIFY(reply.error().detail().contains(u"256-token context window"_s));
    // The request has to be turned down before the first reply token is decoded.
    QCOMPARE(model.lastTimings().generatedTokens, 0);
}

void TestOnDeviceLanguageModel::replyThatOutgrowsTheContextWindowExceedsIt()
{
    // 40 required properties need far more than the 128-token window
    // leaves after the prompt, and less than the 1000-token limit.
    QList<GenerationSchema::Property> properties;
    for (int i = 0; i < 40; ++i)
        properties.append(GenerationSchema::required(u"field%1"_s.arg(i), GenerationSchema::text(4)));
    LlamaLanguageModel model(options(128));
    const LanguageModelRequest request{u"Summarise."_s, u"Speaker 1: hello"_s, GenerationSchema::object(properties), 1000};
    const int promptTokens = model.promptTokenCount(request);
    // Leaves more than 64 tokens for the reply, so decoding does start and the overflow happens in
    // the reply, not in the prompt.
    QVERIFY(promptTokens > 0 && promptTokens < 64);
    const LanguageModelReply reply = model.respond(request, {});
    QVERIFY(!reply.ok());
    QCOMPARE(reply.error().kind(), GenerationError::Kind::exceededContextWindowSize);
    // Decoding goes on until the window is exactly full: a prompt of 50 tokens would leave room
    // for 78 reply tokens.
    QCOMPARE(promptTokens + model.lastTimings().generatedTokens, 128);
}

void TestOnDeviceLanguageModel::cancellationStopsDecoding()
{
    LlamaLanguageModel model(options());
    std::atomic<int> polls = 0;
    // The cancel check answers false three times and true from the fourth call on, so the request
    // is stopped after it has begun.
    const LanguageModelReply reply = model.respond({u"Summarise."_s, u"Speaker 1: hello"_s,
                                                    GeneratedInsights::schema(), 1500},
                                                   [&polls] { return ++polls > 3; });
    QVERIFY(!reply.ok());
    QVERIFY(reply.error().isCancellation());
    QVERIFY(model.lastTimings().generatedTokens < 1500);
}

void TestOnDeviceLanguageModel::sharedPrefixIsEvaluatedOnce()
{
    // The same requests, one after another, on a model that keeps the
    // shared start of its prompts and on one that evaluates every prompt
    // whole: the replies are the same, and the kept start is not evaluated
    // again unless a decode of the last request failed (here: was
    // cancelled) or the operation released it.
    const QString chunkInstructions = OnDeviceChunkExtraction::instructions();
    const GenerationSchema schema = GenerationSchema::object({
        GenerationSchema::required(u"label"_s, GenerationSchema::text(12)),
        GenerationSchema::required(u"name"_s, GenerationSchema::text(12)),
    });
    // One request of the sequence. The steps depend on their order, because what a step can reuse
    // is what the step before it left in the model.
    struct Step {
        QString instructions;
        QString prompt;
        int replyTokens = 200; // 3: the reply is cut off at the limit
        bool cancel = false;
        bool releaseFirst = false;
        // What the request evaluates of its prompt: all of it, all but the
        // chat template's first tokens, or what follows the instructions.
        enum { all, afterTemplateStart, afterInstructions } evaluated;
    };
    const QString first = u"Meeting segment:\n\nSpeaker 1: Hi, I am Eric. The budget is due in May."_s;
    const QString second = u"Meeting segment:\n\nSpeaker 2: Hello Ana, welcome back. Ship it on Friday."_s;
    // Step 0 starts with nothing kept. Steps 1 to 3 repeat its instructions and reuse them, even
    // after the cut-off reply of step 2. Step 4 changes the instructions and step 5 changes them
    // back, so each shares only the template's opening with its predecessor. Step 6 still reuses
    // the instructions before it is cancelled, which is why step 7 begins from nothing. Step 8
    // could reuse them again but releases them first.
    const QList<Step> steps = {
        {chunkInstructions, first, 200, false, false, Step::all},
        {chunkInstructions, second, 200, false, false, Step::afterInstructions},
        {chunkInstructions, first, 3, false, false, Step::afterInstructions},
        {chunkInstructions, second, 200, false, false, Step::afterInstructions}, // after a cut-off reply
        {u"Name the speakers."_s, second, 200, false, false, Step::afterTemplateStart},
        {chunkInstructions, second, 200, false, false, Step::afterTemplateStart},
        {chunkInstructions, first, 200, true, false, Step::afterInstructions},
        {chunkInstructions, second, 200, false, false, Step::all}, // after a cancelled request
        {chunkInstructions, first, 200, false, true, Step::all},
    };

    // Both models live through the whole loop, since the kept prefix is state inside the model
    // object.
    LlamaLanguageModel reusing(options());
    LlamaLanguageModel::Options wholeOptions = options();
    wholeOptions.reuseSharedPrefix = false;
    LlamaLanguageModel whole(wholeOptions);
    // Counts the instructions with an empty user text. The few template tokens that follow the
    // instructions are included too, which is why the check below allows 8 tokens less.
    const int instructionTokens = reusing.promptTokenCount({chunkInstructions, QString(), schema, 0});
    // Keeps the two kinds of reuse apart: after the template start fewer than 8 tokens are kept,
    // after the instructions at least 193.
    QVERIFY(instructionTokens > 200);

    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const LanguageModelRequest request{step.instructions, step.prompt, schema, step.replyTokens};
        std::atomic<int> polls = 0;
        const auto cancelSoon = [&polls, &step] { return step.cancel && ++polls > 3; };
        if (step.releaseFirst)
            reusing.releaseSharedPrefix();
        const LanguageModelReply expected = whole.respond(request, cancelSoon);
        // Starts the count again, so that both models are cancelled at their own fourth poll.
        polls = 0;
        const LanguageModelReply reply = reusing.respond(request, cancelSoon);
        const QByteArray where = "step " + QByteArray::number(i);
        // Of the reply limits in the table only 3 is too short for the record, so a step completes
        // unless it is cancelled or has that limit.
        const bool completes = !step.cancel && step.replyTokens > 3;
        QVERIFY2(reply.ok() == completes && expected.ok() == completes, where);
        if (reply.ok())
            QVERIFY2(reply.value() == expected.value(), where);
        else
            QVERIFY2(reply.error().caseName() == expected.error().caseName(), where);

        const LlamaLanguageModel::RequestTimings timings = reusing.lastTimings();
        // The model without reuse evaluates every prompt token, which also shows that both models
        // count the same prompt.
        QCOMPARE(whole.lastTimings().evaluatedPromptTokens, timings.promptTokens);
        // The part of the prompt taken over from the request before. It is checked for failed
        // requests as well, since the prompt was evaluated before the reply was cut off or
        // cancelled.
        const int kept = timings.promptTokens - timings.evaluatedPromptTokens;
        switch (step.evaluated) {
        case Step::all:
            QVERIFY2(kept == 0, where);
            break;
        case Step::afterTemplateStart:
            QVERIFY2(kept < 8, where);
            break;
        case Step::afterInstructions:
            QVERIFY2(kept >= instructionTokens - 8, where);
            break;
        }
    }
}

void TestOnDeviceLanguageModel::availabilityReasons()
{
    QCOMPARE(LlamaLanguageModel(options()).availability().status, Status::available);
    // A path with no file behind it is reported as not enabled, without any request being made.
    LlamaLanguageModel::Options missing = options();
    missing.modelPath = m_dir.filePath(u"absent.gguf"_s);
    QCOMPARE(LlamaLanguageModel(missing).availability().status, Status::notEnabled);
    LlamaLanguageModel::Options downloading = options();
    downloading.readiness = [] { return Status::modelNotReady; };
    QCOMPARE(LlamaLanguageModel(downloading).availability().status, Status::modelNotReady);
    // Copied from the options that are not ready, so two reasons apply at once and the one
    // reported shows their order. The minimum is 2 to the power of 50 bytes, more than a test
    // machine has.
    LlamaLanguageModel::Options huge = downloading;
    huge.minimumMemoryBytes = qint64(1) << 50; // eligibility comes first
    QCOMPARE(LlamaLanguageModel(huge).availability().status, Status::deviceNotEligible);

    LlamaLanguageModel::Options broken = options();
    broken.modelPath = m_dir.filePath(u"broken.gguf"_s);
    QFile file(broken.modelPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file exists but cannot be loaded as a model, which has to come back from respond() as an
    // ordinary failure.
    file.write("not a model");
    file.close();
    LlamaLanguageModel brokenModel(broken);
    const LanguageModelReply reply = brokenModel.respond({u"i"_s, u"p"_s, GeneratedSpeakerName::schema(), 10}, {});
    QVERIFY(!reply.ok());
    QCOMPARE(reply.error().kind(), GenerationError::Kind::failed);
}

void TestOnDeviceLanguageModel::engineRunsOnTheModelOffTheCallersThread()
{
    // The whole stack: engine future, worker thread, grammar, token limit.
    // Whatever the random weights produce, speaker naming never fails.
    auto model = std::make_shared<LlamaLanguageModel>(options());
    AppleFoundationProvider provider(model);
    QFuture<InsightResult<SpeakerNameMap>> future =
        provider.resolveSpeakerNames(u"Speaker 1: Hi, I'm Eric.\nSpeaker 2: Hello Eric."_s, {u"Eric"_s});
    // Blocks this thread, so the engine has to finish without help from this thread's event loop.
    // The timings are read only after this.
    future.waitForFinished();
    QCOMPARE(future.resultCount(), 1);
    QVERIFY(future.result().ok());
    const LlamaLanguageModel::RequestTimings timings = model->lastTimings();
    QVERIFY(timings.promptTokens > 0);
    // Naming speakers has to keep its reply within 300 tokens.
    QVERIFY(timings.generatedTokens > 0 && timings.generatedTokens <= 300);
}

// The moc include has to follow the class, because a class with Q_OBJECT in a source file needs
// its generated code compiled in the same file.
BREVICANTO_TEST_GUILESS_MAIN(TestOnDeviceLanguageModel)
#include "TestOnDeviceLanguageModel.moc"
