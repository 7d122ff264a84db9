#pragma once

#include <QString>

#include <variant>

#include "notes_engines/InsightProviderError.h"
#include "platform/GenerationError.h"
#include "platform/HttpClient.h"

// Why a notes-engine operation produced no result:
// - Engine: one of the engines' own errors (HTTP status, unusable reply, ...);
// - Transport: the request got no answer (refused, timed out, cancelled);
// - Reply: the model's text (or an envelope the engine passes on as is) is not
//   the JSON the operation expects; the text is the JSON reader's description;
// - Model: the on-device language model gave no record (decoding failure,
//   refusal, context window exceeded, cancellation, ...).
class InsightFailure {
public:
    enum class Source { Engine, Transport, Reply, Model };

    InsightFailure(InsightProviderError error) : m_failure(std::move(error)) {}
    InsightFailure(HttpFailure failure) : m_failure(std::move(failure)) {}
    InsightFailure(GenerationError error) : m_failure(std::move(error)) {}
    static InsightFailure unreadableReply(const QString &readerDescription, const QString &engineName = {});
    // Names the engine whose model's text could not be read (Reply only).
    InsightFailure &fromEngine(const QString &engineName);

    Source source() const;
    // Null unless the source matches.
    const InsightProviderError *engineError() const { return std::get_if<InsightProviderError>(&m_failure); }
    const HttpFailure *transportFailure() const { return std::get_if<HttpFailure>(&m_failure); }
    const GenerationError *modelError() const { return std::get_if<GenerationError>(&m_failure); }

    // The text for a person: what failed and what to do, the server's or
    // reader's message shortened after it.
    QString localizedDescription() const;
    // The text to keep on a meeting or write to a log: the same sentence with
    // the whole detail, capped in length, anything that looks like a key or
    // token replaced.
    QString storableDescription() const;

private:
    struct ReplyError {
        QString description;
        QString engine;

        QString sentence() const;
    };
    explicit InsightFailure(ReplyError error) : m_failure(std::move(error)) {}

    std::variant<InsightProviderError, HttpFailure, ReplyError, GenerationError> m_failure;
};
