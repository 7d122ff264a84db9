#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "platform/LanguageModel.h"

struct llama_model;

// The on-device language model on llama.cpp: an instruct GGUF model on the
// CPU. Each request runs in a context of its own (nothing carries over from
// one request to the next), formats instructions and prompt with the
// model's chat template, decodes greedily, and constrains the output with a
// GBNF grammar made from the record's JSON schema. The model file is loaded
// on the first request and kept; requests run one at a time.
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
    };

    // Where the time of the last request went (for benchmarks).
    struct RequestTimings {
        int promptTokens = 0;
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

    Options m_options;
    mutable QMutex m_mutex;
    llama_model *m_model = nullptr;
    QHash<QByteArray, std::string> m_grammars;
    RequestTimings m_timings;
};
