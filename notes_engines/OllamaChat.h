#pragma once

#include <QByteArray>
#include <QFuture>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "notes_engines/EngineHttp.h"
#include "notes_engines/InsightFailure.h"
#include "notes_engines/OllamaModelFacts.h"
#include "platform/Expected.h"
#include "platform/HttpClient.h"
#include "platform/Result.h"

Q_DECLARE_LOGGING_CATEGORY(lcOllamaProvider)

// One chat request to an Ollama server after another, each sent and waited
// for on the calling worker thread: the request body, the log lines around
// each request, and the reading of the reply's envelope. Cancelling
// `abortWhenCanceled` aborts the request under way.
class OllamaChat {
public:
    struct Request {
        // Names the request in the log ("extract", "resolveSpeakerNames", "part").
        QString operation;
        QString system;
        QString user;
        // The JSON Schema of the record the reply fills in; without one the
        // reply is any JSON ("format": "json").
        std::optional<QByteArray> schema;
        // The most tokens the reply may take ("num_predict"); none: no limit.
        std::optional<int> replyTokens;
    };

    // What of the reply the engine reads.
    struct Reply {
        QString content;
        // Why the model stopped: "stop", or "length" at its token limit.
        std::optional<QString> doneReason;
        // How many tokens of the prompt the server read. A prompt longer than
        // the server's window loses its front, and this count is then about
        // half the window: the server says nothing else about it. Servers
        // that read a prompt they have seen before from their cache count
        // it all (and say again apart how much came from the cache), or,
        // some, only what they read anew: then a repeated prompt counts 1.
        std::optional<int> promptEvalCount;

        static Result<Reply> fromJson(const QJsonValue &value);
    };

    // The engine's name in its errors.
    static inline const QString kEngine = QStringLiteral("Ollama");
    static constexpr int kContextSize = 32768;
    static constexpr double kChatTimeoutSeconds = 600;

    // Requests planned for the model `facts` describe.
    OllamaChat(QUrl url, QString model, std::shared_ptr<HttpClient> client, QFuture<void> abortWhenCanceled,
               OllamaModelFacts facts = {});

    // The most tokens a request to this model holds, prompt and reply:
    // "num_ctx", or the model's own window when it is smaller.
    int window() const;
    TokenEstimate::Family family() const { return m_facts.family; }

    // The request as the server takes it: "num_ctx" 32768 and temperature 0.
    static QByteArray body(const QString &model, const Request &request);

    // Sends the request and waits: the reply's body, or why there is none
    // (the transport, an error status, a reply broken off after its headers).
    // Writes the log line of a success or a failure.
    Expected<QByteArray, InsightFailure> send(const Request &request) const;

    // The reply's envelope, or the reader's description of why it is none.
    static Result<Reply> read(const QByteArray &body);

    // What one request gives: the model's text, or why there is none (no
    // answer, an error status, a reply cut at its token limit, or what
    // `unreadable` makes of the reader's words on a reply that is no chat
    // reply); no text at all when the server cut the prompt, with how much
    // of it the server read.
    struct Answer {
        std::optional<Expected<QString, InsightFailure>> text;
        std::optional<int> promptEvalCount;
    };
    Answer ask(const Request &request, const std::function<InsightFailure(const QString &reader)> &unreadable) const;

    // At most how many tokens the server takes for these messages and a
    // reply of `replyTokens` (the chat template's tokens included), by the
    // bound of the model's tokenizer.
    int requestTokens(const QString &system, const QString &user, int replyTokens) const;
    int tokensOf(const QString &text) const;
    // The window a reply that read `promptEvalCount` tokens of these
    // messages may have been cut to, when its count is what a cut leaves
    // (about half that window) and the prompt may exceed that window. When
    // the server described its model, only the planned window cuts, and
    // only a prompt over it by the bound of the model's tokenizer. A server
    // that says nothing may keep less than asked: a window of one of the
    // sizes models are made with, by the bound that holds for every
    // tokenizer, though none smaller than the server has read of one
    // request. A smaller count than any cut leaves is a prompt read from
    // the cache.
    std::optional<int> windowCutTo(std::optional<int> promptEvalCount, const QString &system, const QString &user) const;
    // Whether the server keeps more than `window` tokens of a request: asked
    // with a request that any tokenizer counts over `window` and that fits
    // the planned window by every bound.
    bool keepsMoreThan(int window) const;
    // The window after a cut prompt of which the server read `promptEvalCount` tokens.
    static int windowAfterCut(int window, std::optional<int> promptEvalCount);

    // The failure of a request the operation's cancel aborted.
    static InsightFailure cancelled();
    // One line of the engine's log (never transcript text).
    static void log(const QString &line);

    // What a request to `url` asks of the server, for its errors: the client
    // answers a login with the user name and password an address carries.
    static EngineHttp::Call callTo(const QUrl &url, bool modelList = false);

private:
    QUrl m_url;
    QString m_model;
    std::shared_ptr<HttpClient> m_client;
    QFuture<void> m_abort;
    OllamaModelFacts m_facts;
    // The most tokens the server has read of one request: it keeps at least
    // that many. The operation's requests go one after another.
    mutable int m_mostRead = 0;
};
