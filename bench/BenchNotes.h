/*
 * Times the speaker-name and notes stages on a made-up transcript and gathers wall time, CPU time
 * and token counts. The transcript goes to AppleFoundationProvider, whose requests arrive at
 * CappedReplyModel; that runs each one on the wrapped llama.cpp model with a shortened reply
 * limit, adds its timings to running totals, and answers with a canned record chosen by the
 * request's schema. The limits are measured from those same canned records on the first request.
 * The totals are plain fields shared by both stages and copied out once both futures have
 * finished, so a model should serve one run at a time.
 */
#pragma once

// The on-device notes of a meeting through the program's own engine (speaker
// names, then chunk extraction, reduction and synthesis) on the llama.cpp
// layer, for a full-size random-weight model. Random weights would write
// every reply up to its token limit; here each reply stops at a fixed budget,
// the length of a realistic reply of its record, and the engine gets that
// realistic record back, so that the requests and their prompts are those of
// a meeting on a working model. Each request is printed as it finishes.

#include <QElapsedTimer>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include "BenchClock.h"
#include "notes_engines/AppleFoundationProvider.h"
#include "notes_engines/ChunkExtraction.h"
#include "notes_engines/GeneratedInsights.h"
#include "notes_engines/GeneratedSpeakerMapping.h"
#include "platform/LlamaLanguageModel.h"

namespace BenchNotes {

// The meeting's length: an hour, or BREVICANTO_BENCH_MEETING_MINUTES for a
// quicker look.
inline double meetingMinutes()
{
    // An unset or unreadable variable converts to 0, which falls back to 60 just as a negative
    // value does.
    const double minutes = qEnvironmentVariable("BREVICANTO_BENCH_MEETING_MINUTES").toDouble();
    return minutes > 0 ? minutes : 60.0;
}

// A meeting's transcript as the engine gets it ("[mm:ss] Speaker: text" a
// line): three people taking turns of two to four sentences at 150 words a
// minute.
inline QString meetingTranscript(double minutes)
{
    static const QStringList words = QStringLiteral(
        "we should move the launch review to next week because the budget numbers from finance are still open "
        "and Ana wants the pricing report before the board meeting on Friday I think the roadmap for the next "
        "quarter looks fine but hiring is behind plan so two of the backend tasks will slip unless we get help "
        "from the platform team can you send the customer feedback summary to Eric by Thursday the migration "
        "finished last night with about four hundred accounts moved and three failures that support is checking "
        "our churn went down to two percent after the onboarding change which is the best month this year let us "
        "keep the old dashboard until the new metrics are verified against the warehouse exports")
                                        .split(u' ');
    static const QStringList speakers = {QStringLiteral("You"), QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")};
    // The fixed seed gives the same transcript on each run of a build, so timings from different
    // runs compare like with like.
    std::mt19937 random(11);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    QStringList lines;
    double seconds = 0;
    // The length is checked only before a turn starts, so the last turn may run past the end, and
    // any positive length yields at least one line.
    for (int turn = 0; seconds < minutes * 60.0; ++turn) {
        QStringList sentences;
        int spoken = 0;
        // The first pick runs once, as the loop's start value, so the sentence count is settled
        // before any sentence is made. With 8 to 20 words each, a turn has 16 to 80 words.
        for (int s = pick(2, 4); s > 0; --s) {
            QStringList sentence;
            for (int w = pick(8, 20); w > 0; --w)
                sentence.append(words[pick(0, int(words.size()) - 1)]);
            // Safe to index: a sentence has at least eight words, and the word list is split at
            // single spaces, so no word is empty.
            sentence[0][0] = sentence[0][0].toUpper();
            spoken += int(sentence.size());
            sentences.append(sentence.join(u' ') + u'.');
        }
        // Minutes are not carried into hours: a turn starting at 4505.6 s is stamped [75:05].
        const int whole = int(seconds);
        lines.append(QStringLiteral("[%1:%2] %3: %4")
                         .arg(whole / 60, 2, 10, QLatin1Char('0'))
                         .arg(whole % 60, 2, 10, QLatin1Char('0'))
                         .arg(speakers[turn % speakers.size()], sentences.join(u' ')));
        // The clock moves on by the words just spoken: 40 words take 40 * 60 / 150 = 16 s, which
        // is where the next turn's stamp starts.
        seconds += spoken * 60.0 / 150.0;
    }
    return lines.join(u'\n');
}

// Realistic replies of each record the engine asks for; `n` tells one reply
// from the next from their first words on, as a working model's would be.
inline QJsonObject chunkExtractionReply(int n)
{
    QJsonArray points;
    const char *types[] = {"decision", "info", "concern", "info", "action", "info"};
    for (int i = 0; i < 6; ++i)
        points.append(QJsonObject{{QStringLiteral("text"),
                                   QStringLiteral("The team agreed that the launch review moves to week %1 because finance has "
                                                  "not closed the budget numbers for the pricing report.")
                                       .arg(i + 10)},
                                  {QStringLiteral("type"), QString::fromLatin1(types[i])}});
    QJsonArray actions;
    for (const char *owner : {"Ana", "Eric"})
        actions.append(QJsonObject{{QStringLiteral("description"),
                                    QStringLiteral("Send the customer feedback summary and the pricing report to the board")},
                                   {QStringLiteral("owner"), QString::fromLatin1(owner)},
                                   {QStringLiteral("deadline"), QStringLiteral("by Thursday")}});
    return {{QStringLiteral("segmentSummary"),
             QStringLiteral("In part %1 the team reviewed the launch timing and the open budget numbers. Hiring is behind "
                            "plan and two backend tasks may slip.")
                 .arg(n)},
            {QStringLiteral("keyPoints"), points},
            {QStringLiteral("actionItems"), actions}};
}

// Four topics of four points, the first point of each with a sub-point, and six next steps. This
// size sets the token budget of a notes request, so adding or removing entries changes how long
// the model is made to write.
inline QJsonObject insightsReply(int n)
{
    QJsonArray topics;
    for (int t = 0; t < 4; ++t) {
        QJsonArray points;
        for (int p = 0; p < 4; ++p) {
            QJsonObject point{{QStringLiteral("text"),
                               QStringLiteral("The launch review moves to week %1 once finance closes the budget numbers.")
                                   .arg(p + 10)},
                              {QStringLiteral("type"), QStringLiteral("decision")}};
            if (p == 0)
                point.insert(QStringLiteral("subPoints"),
                             QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("Churn fell to two percent after the onboarding change.")}}});
            points.append(point);
        }
        topics.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("Launch timing and budget %1").arg(t + 1)},
                                  {QStringLiteral("points"), points}});
    }
    QJsonArray steps;
    for (int s = 0; s < 6; ++s)
        steps.append(QJsonObject{{QStringLiteral("description"), QStringLiteral("Send the pricing report to the board")},
                                 {QStringLiteral("owner"), QStringLiteral("Ana")},
                                 {QStringLiteral("deadline"), QStringLiteral("by Friday")}});
    return {{QStringLiteral("summary"),
             QStringLiteral("In meeting %1 the team moved the launch review to next week while finance closes the budget. "
                            "Hiring is behind plan, and churn improved after the onboarding change.")
                 .arg(n)},
            {QStringLiteral("discussionTopics"), topics},
            {QStringLiteral("nextSteps"), steps}};
}

// The number is ignored, so the reply is the same each time. The labels match those
// meetingTranscript() writes, and the names match the ones runOnDeviceNotes() passes in; "You"
// gets no mapping.
inline QJsonObject speakerNamesReply(int)
{
    return {{QStringLiteral("mappings"),
             QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Speaker 1")}, {QStringLiteral("name"), QStringLiteral("Ana")}},
                        QJsonObject{{QStringLiteral("label"), QStringLiteral("Speaker 2")}, {QStringLiteral("name"), QStringLiteral("Eric")}}}}};
}

// What the requests of one run added up to.
struct Totals {
    // Counts each call of respond(), refused ones included, and also serves as the number that
    // tells one canned reply from the next.
    int requests = 0;
    // The prompts of the requests that were evaluated (not those refused
    // for the context window), and what of them was evaluated.
    qint64 promptTokens = 0;
    qint64 evaluatedPromptTokens = 0;
    qint64 replyTokens = 0;
};

// The on-device model with each reply stopped at its record's budget and
// replaced by the realistic record.
class CappedReplyModel : public LanguageModel {
public:
    explicit CappedReplyModel(LlamaLanguageModel::Options options) : m_model(std::move(options)) {}

    LanguageModelAvailability availability() const override { return m_model.availability(); }
    void releaseSharedPrefix() override { m_model.releaseSharedPrefix(); }

    // The wrapped model does the real work and its timings are kept, but its text is thrown away.
    // Neither the totals nor the sample list is locked, so calls must not overlap.
    LanguageModelReply respond(const LanguageModelRequest &request, const std::function<bool()> &isCancelled) override
    {
        // Looked up before the clock starts, because the first call also counts the tokens of the
        // canned replies. That work stays out of the printed request time, though it does fall
        // within namesSeconds.
        const Sample &sample = sampleFor(request.schema);
        LanguageModelRequest capped = request;
        // The budget can only lower the engine's own limit: with a budget of 300, a limit of 800
        // becomes 300 and a limit of 200 stays 200.
        capped.maximumResponseTokens = std::min(request.maximumResponseTokens, sample.tokens);
        QElapsedTimer clock;
        clock.start();
        const LanguageModelReply reply = m_model.respond(capped, isCancelled);
        const LlamaLanguageModel::RequestTimings t = m_model.lastTimings();
        ++totals.requests;
        if (t.evaluatedPromptTokens > 0)
            totals.promptTokens += t.promptTokens;
        totals.evaluatedPromptTokens += t.evaluatedPromptTokens;
        totals.replyTokens += t.generatedTokens;
        // The error is read only when the reply is not ok. The text behind qPrintable lives until
        // printf returns, so it must stay inside this call.
        std::printf("  request %2d  %-17s prompt %5d tokens (%5d evaluated)  reply %4d tokens  %6.1f s%s\n",
                    totals.requests, sample.name, t.promptTokens, t.evaluatedPromptTokens, t.generatedTokens,
                    double(clock.nsecsElapsed()) / 1e9,
                    reply.ok() || reply.error().kind() == GenerationError::Kind::decodingFailure
                        ? ""
                        : qPrintable(QStringLiteral("  (%1)").arg(reply.error().caseName())));
        // Shows each line at once even when the output goes to a pipe or a file, where it would
        // otherwise sit in the buffer during a long run.
        std::fflush(stdout);
        // A decodingFailure is expected, since a reply cut at its budget need not be a complete
        // record, and gets the canned record instead. Other errors go back to the engine
        // unchanged, so it reacts to them as it would in use.
        if (!reply.ok() && reply.error().kind() != GenerationError::Kind::decodingFailure)
            return reply;
        return sample.reply(totals.requests);
    }

    // Grows over the model's lifetime and is not reset: a second runOnDeviceNotes() with the same
    // model reports the sums of both runs.
    Totals totals;

private:
    struct Sample {
        const char *name;
        QByteArray schema;
        QJsonObject (*reply)(int n);
        int tokens = 0;
    };

    // The returned reference points into m_samples, which is filled once and not resized
    // afterwards, so it stays valid for later calls.
    const Sample &sampleFor(const GenerationSchema &schema)
    {
        if (m_samples.empty()) {
            m_samples = {{"chunk extraction", ChunkExtraction::schema().toJsonSchema(), &chunkExtractionReply},
                         {"notes", GeneratedInsights::schema().toJsonSchema(), &insightsReply},
                         {"speaker names", GeneratedSpeakerMapping::schema().toJsonSchema(), &speakerNamesReply}};
            // The token count of a request without text. Whatever surrounds the text is in this
            // count and in the one below, so it cancels out: 340 tokens with a reply and 40
            // without give a budget of 300. Both counts must use the same schema for that to hold.
            const int bare = m_model.promptTokenCount({QString(), QString(), ChunkExtraction::schema(), 0});
            std::printf("  reply budgets (the tokens of a realistic reply):");
            for (Sample &sample : m_samples) {
                // Compact form, so that indentation and line breaks do not inflate the budget.
                const QString json = QString::fromUtf8(QJsonDocument(sample.reply(1)).toJson(QJsonDocument::Compact));
                sample.tokens = m_model.promptTokenCount({QString(), json, ChunkExtraction::schema(), 0}) - bare;
                std::printf(" %s %d", sample.name, sample.tokens);
            }
            std::printf("\n");
        }
        // Requests are told apart by the exact text of their schema.
        const QByteArray key = schema.toJsonSchema();
        for (const Sample &sample : m_samples) {
            if (sample.schema == key)
                return sample;
        }
        // Without a matching record there is neither a budget nor a reply, so the whole benchmark
        // stops here.
        std::fprintf(stderr, "a request for a record the benchmark has no reply for\n");
        std::abort();
    }

    LlamaLanguageModel m_model;
    std::vector<Sample> m_samples;
};

// An empty error means both stages succeeded. If the names fail, only namesSeconds is filled in;
// if the notes fail, the times and totals are still there.
struct NotesStage {
    QString error;
    double namesSeconds = 0;
    double notesSeconds = 0;
    double cpuSeconds = 0;
    Totals totals;
};

// Speaker names, then the notes, as the pipeline asks the on-device engine
// for them after a meeting.
inline NotesStage runOnDeviceNotes(const std::shared_ptr<CappedReplyModel> &model, const QString &transcript)
{
    NotesStage stage;
    AppleFoundationProvider provider(model);
    // Read once for both stages, unlike the wall clock, which restarts between them. It sums all
    // threads, so it can exceed the elapsed time: eight busy threads use 80 s in 10 s.
    const double cpu = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    std::printf("  speaker names:\n");
    QFuture<InsightResult<SpeakerNameMap>> names =
        provider.resolveSpeakerNames(transcript, {QStringLiteral("Ana"), QStringLiteral("Eric")});
    names.waitForFinished();
    stage.namesSeconds = double(clock.nsecsElapsed()) / 1e9;
    // The count is checked first because a future can finish without a result, and result() may
    // then not be called.
    if (names.resultCount() != 1 || !names.result().ok()) {
        stage.error = QStringLiteral("the speaker names failed");
        return stage;
    }
    std::printf("  notes:\n");
    clock.restart();
    QFuture<InsightResult<MeetingInsights>> insights = provider.extract(transcript, std::nullopt);
    insights.waitForFinished();
    stage.notesSeconds = double(clock.nsecsElapsed()) / 1e9;
    stage.cpuSeconds = processCpuSeconds() - cpu;
    // Taken after both futures have finished, so it includes the speaker-name requests as well as
    // those for the notes.
    stage.totals = model->totals;
    if (insights.resultCount() != 1 || !insights.result().ok())
        stage.error = QStringLiteral("the notes failed: ") + (insights.resultCount() == 1 ? insights.result().error().loggedDescription() : QString());
    return stage;
}

} // namespace BenchNotes
