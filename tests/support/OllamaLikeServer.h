#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QWaitCondition>
#include <QString>
#include <QStringList>

#include <optional>

#include "support/TestHttpServer.h"

// An Ollama server on 127.0.0.1 whose chat endpoint answers as a server with
// a model does where the engine can tell:
// - it counts a prompt's tokens at the rates a real tokenizer has for each
//   script (Llama 3's or Qwen 2's byte-level BPE, Phi-3's, which falls back
//   to bytes, or Gemma 4's; fitted to llama.cpp's counts of meetings in
//   English, German, Japanese, Korean and Chinese: within 4 % of each);
// - a prompt longer than its window loses its front and keeps the last half
//   window and three tokens, which the reply's "prompt_eval_count" alone shows;
// - it keeps the last prompts it read in the cache of its four slots, reads
//   a prompt in the slot that holds most of its start, and counts as
//   Ollama's releases do (`Count`);
// - /api/show tells the model's window and tokenizer, unless `showsModel`
//   is off (an old server);
// - it waits a fixed time per token read and written.
// Its "model" writes, in the shape the request asks for (notes, speaker
// names, a part's extraction, a synthesis, a merge), one point per marker
// word ("mk" and three digits) of the prompt it kept, then, with
// `fillsReplies`, further points until the reply takes its "num_predict"
// (2,560 tokens without one), keeping to the most key points the
// instructions ask for and the schema's bounds; and it names each speaker
// label whose line says "I'm <Name>" (or "ich bin <Name>", "<Name>です",
// "저는 <Name>", "我是<Name>"); to any other question ("Reply with ...") it
// answers a small record.
// What it writes from a cut prompt carries kFromACutPrompt.
class OllamaLikeServer {
public:
    static constexpr const char *kFromACutPrompt = "(read from a cut prompt)";

    enum class Tokenizer { Llama3, Qwen2, Phi3, Gemma };
    enum class Count {
        Whole,           // every token of the prompt
        WholeAndCached,  // the same, and "prompt_eval_cached_count" apart (today's Ollama)
        NewOnly,         // only what it read anew: a repeated prompt counts 1 (Ollama 0.30.0)
        Omitted,         // no "prompt_eval_count"
    };

    struct Options {
        // The most tokens the server keeps of a request: the asked "num_ctx",
        // or less (a model with a smaller window).
        int window = 32768;
        Tokenizer tokenizer = Tokenizer::Llama3;
        bool showsModel = true;
        Count count = Count::Whole;
        bool fillsReplies = false;
        double millisecondsPerPromptToken = 0;
        double millisecondsPerReplyToken = 0;
        // The reply tokens the wait counts for a kind of request, in place of
        // the few the server writes: a model's notes are longer.
        QHash<QString, int> replyTokens;
        // The `number`th request of `kind` (from 1) gets a reply that is no
        // JSON record: prose, as a model sometimes writes.
        QString unreadableKind;
        int unreadableNumber = 0;
    };

    // One chat request as the server saw it.
    struct Exchange {
        QString kind; // "notes", "names", "extraction", "synthesis", "merge", "probe"
        int promptTokens = 0;
        int keptTokens = 0;
        std::optional<int> reportedCount; // the reply's prompt_eval_count
        int cachedTokens = 0;
        bool cut = false;
        QStringList markers; // of the prompt it kept, in order
        QString kept;        // the prompt it kept
    };

    explicit OllamaLikeServer(Options options);
    OllamaLikeServer() : OllamaLikeServer(Options{}) {}
    ~OllamaLikeServer();

    // From the `number`th request of `kind` on (counted from the first
    // request the server saw), no reply goes out until release(): a request
    // held in flight for as long as a test needs.
    void holdFrom(const QString &kind, int number);
    void release();

    QString baseAddress() const { return m_http.baseAddress(); }
    QList<Exchange> exchanges() const;
    // The exchanges so far, which the server then forgets.
    QList<Exchange> takeExchanges();
    // How many times /api/show was asked.
    int showRequests() const;

    // The marker words of `text`, in order, each once.
    static QStringList markersIn(const QString &text);
    // The tokens the tokenizer makes of `text`, about.
    static int tokensOf(const QString &text, Tokenizer tokenizer);

private:
    TestHttpServer::Response answer(const TestHttpServer::Request &request);
    TestHttpServer::Response show() const;

    Options m_options;
    mutable QMutex m_mutex;
    QWaitCondition m_released;
    QList<Exchange> m_exchanges;
    QStringList m_cache; // the last prompts read, the latest last
    QString m_heldKind;
    int m_heldFrom = 0;
    TestHttpServer m_http; // last: it stops before the rest goes
};
