#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "platform/LanguageModel.h"

struct llama_context;
struct llama_model;

// The on-device language model on llama.cpp: an instruct GGUF model on the
// CPU. Each request formats instructions and prompt with the model's chat
// template, decodes greedily, and constrains the output with a GBNF grammar
// made from the record's JSON schema. The model file is loaded on the first
// request and kept; requests run one at a time.
//
// Nothing a request says carries over to the next, but the context's cache
// of what it evaluated does: a request evaluates only the tokens after the
// prefix it shares with the last one (the instructions that every chunk of a
// meeting repeats). The reply is the one evaluating them all would give, up
// to floating-point rounding (the tokens go through other batch shapes), so
// a near tie between two tokens may rarely fall the other way.
// releaseSharedPrefix() frees that cache when an operation is over.
//
// Errors: the prompt (measured with the model's tokenizer) or prompt and
// reply together not fitting the context window give
// exceededContextWindowSize; a reply cut off at the response-token limit, or
// output that is not the record, gives decodingFailure.
class LlamaLanguageModel : public LanguageModel {
public:
    static constexpr qint64 kMinimumMemoryBytes = qint64(8) << 30;

    struct Options {
        QString modelPath;
        int contextSize = 4096;
        int threads = 4;
        // Below this much physical memory the computer is not eligible.
        qint64 minimumMemoryBytes = kMinimumMemoryBytes;
        // Whether the model is set up: available, notEnabled or modelNotReady.
        // Without it, an existing model file counts as available.
        std::function<LanguageModelAvailability::Status()> readiness;
        // Off: every request evaluates its whole prompt in a context of its own.
        bool reuseSharedPrefix = true;
    };

    // Where the time of the last request went (for benchmarks).
    struct RequestTimings {
        int promptTokens = 0;
        // Of the prompt tokens, those evaluated in this request (the others
        // were kept from the last one).
        int evaluatedPromptTokens = 0;
        int generatedTokens = 0;
        qint64 totalNanoseconds = 0;
        // Inside llama.cpp: decoding prompt and reply, the grammar's checks
        // and updates, setting up the request's context, and applying the
        // chat template and tokenizer to the prompt.
        qint64 decodeNanoseconds = 0;
        qint64 grammarNanoseconds = 0;
        qint64 contextNanoseconds = 0;
        qint64 promptNanoseconds = 0;

        // What this layer adds around llama.cpp (greedy choice, candidate
        // lists for the grammar, reply assembly and parsing, bookkeeping).
        qint64 ownNanoseconds() const
        {
            return totalNanoseconds - decodeNanoseconds - grammarNanoseconds - contextNanoseconds
                - promptNanoseconds;
        }
    };

    explicit LlamaLanguageModel(Options options);
    ~LlamaLanguageModel() override;

    LlamaLanguageModel(const LlamaLanguageModel &) = delete;
    LlamaLanguageModel &operator=(const LlamaLanguageModel &) = delete;

    // AVX2 and enough memory; otherwise deviceNotEligible.
    static bool isDeviceEligible(qint64 minimumMemoryBytes);

    LanguageModelAvailability availability() const override;
    LanguageModelReply respond(const LanguageModelRequest &request, const std::function<bool()> &isCancelled) override;
    void releaseSharedPrefix() override;

    // Tokens of the request's formatted instructions and prompt, or -1 when
    // the model cannot be loaded.
    int promptTokenCount(const LanguageModelRequest &request);
    RequestTimings lastTimings() const;

private:
    struct Run;

    bool ensureLoaded(QString *why);
    std::string formatChat(const LanguageModelRequest &request) const;
    std::vector<int> tokenize(const std::string &text) const;
    const std::string &grammarFor(const GenerationSchema &schema, QString *why);
    // The context for a request with `prompt`, holding as much of its start
    // as can be kept; null when none can be created.
    llama_context *contextFor(const std::vector<int> &prompt, QString *why);
    void dropContext();

    Options m_options;
    mutable QMutex m_mutex;
    llama_model *m_model = nullptr;
    // The kept context and the tokens its cache holds, in order.
    llama_context *m_context = nullptr;
    std::vector<int> m_contextTokens;
    QHash<QByteArray, std::string> m_grammars;
    RequestTimings m_timings;
};
