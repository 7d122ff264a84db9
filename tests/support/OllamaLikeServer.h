#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QWaitCondition>
#include <QString>
#include <QStringList>

#include "support/TestHttpServer.h"

// An Ollama server on 127.0.0.1 whose chat endpoint answers as a server with
// a model does where the engine can tell: it counts a prompt's tokens at four
// characters each (and a few for the chat template); a prompt longer than
// its window loses its front and keeps half the window, which the reply's
// "prompt_eval_count" alone shows; and it waits a fixed time per token read
// and written. Its "model" writes, in the shape the request asks for (notes,
// speaker names, a part's extraction, a synthesis, a merge), one point per
// marker word ("mk" and three digits) of the prompt it kept, and names each
// speaker label whose line says "I'm <Name>". What it writes from a cut
// prompt carries kFromACutPrompt.
class OllamaLikeServer {
public:
    static constexpr const char *kFromACutPrompt = "(read from a cut prompt)";

    struct Options {
        // The most tokens the server keeps of a request: the asked "num_ctx",
        // or less (a model with a smaller window).
        int window = 32768;
        double millisecondsPerPromptToken = 0;
        double millisecondsPerReplyToken = 0;
        // The reply tokens the wait counts for a kind of request, in place of
        // the few the server writes: a model's notes are longer.
        QHash<QString, int> replyTokens;
    };

    // One chat request as the server saw it.
    struct Exchange {
        QString kind; // "notes", "names", "extraction", "synthesis", "merge"
        int promptTokens = 0;
        int keptTokens = 0; // the reply's prompt_eval_count
        bool cut = false;
        QStringList markers; // of the prompt it kept, in order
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

    // The marker words of `text`, in order, each once.
    static QStringList markersIn(const QString &text);

private:
    TestHttpServer::Response answer(const TestHttpServer::Request &request);

    Options m_options;
    mutable QMutex m_mutex;
    QWaitCondition m_released;
    QList<Exchange> m_exchanges;
    QString m_heldKind;
    int m_heldFrom = 0;
    TestHttpServer m_http; // last: it stops before the rest goes
};
