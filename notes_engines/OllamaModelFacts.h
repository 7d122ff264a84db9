#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

#include "notes_engines/TokenEstimate.h"
#include "platform/HttpClient.h"

// What an Ollama server says of a model (POST /api/show) that the plan of a
// meeting's requests needs: the model's own window and its tokenizer's
// family. A server that does not say (an old one, an error, an unreadable
// reply) leaves both unknown, and the plan keeps to "num_ctx" and the bounds
// that hold for every tokenizer.
struct OllamaModelFacts {
    // "<architecture>.context_length" of the model's "model_info".
    std::optional<int> contextLength;
    // From "tokenizer.ggml.model".
    TokenEstimate::Family family = TokenEstimate::Family::Unknown;

    static OllamaModelFacts fromShowReply(const QByteArray &body);

    // Asks the server whose chat address is `chatUrl` about `model`, and
    // waits. Cancelling `abortWhenCanceled` aborts the request.
    static OllamaModelFacts ask(const QUrl &chatUrl, const QString &model, const HttpClient &client,
                                QFuture<void> abortWhenCanceled);
};
