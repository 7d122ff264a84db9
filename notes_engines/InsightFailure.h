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
    // A request to `engineName` that got no answer; `address` is the server
    // the user set (a local server), empty for a cloud service.
    InsightFailure(HttpFailure failure, const QString &engineName = {}, const QString &address = {})
        : m_failure(Unanswered{std::move(failure), engineName, address})
    {
    }
    InsightFailure(GenerationError error) : m_failure(std::move(error)) {}
    static InsightFailure unreadableReply(const QString &readerDescription, const QString &engineName = {});
    // Names the engine whose model's text could not be read (Reply only).
    InsightFailure &fromEngine(const QString &engineName);

    Source source() const;
    // Null unless the source matches.
    const InsightProviderError *engineError() const { return std::get_if<InsightProviderError>(&m_failure); }
    const HttpFailure *transportFailure() const
    {
        const auto *unanswered = std::get_if<Unanswered>(&m_failure);
        return unanswered ? &unanswered->failure : nullptr;
    }
    const GenerationError *modelError() const { return std::get_if<GenerationError>(&m_failure); }

    // The text for a person: what failed and what to do, with at most the
    // server's own short message after it (never a reader's or parser's words).
    QString localizedDescription() const;
    // The text kept on a meeting (its banner shows it): localizedDescription,
    // capped in length, anything that looks like a key or token replaced.
    QString storableDescription() const;
    // The text for the log: the same sentence with the whole detail (an API's
    // error document, the reader's description), capped and redacted alike.
    QString loggedDescription() const;

private:
    struct ReplyError {
        QString description;
        QString engine;

        QString sentence() const;
    };
    struct Unanswered {
        HttpFailure failure;
        QString engine;
        QString address;

        QString sentence() const;
    };
    explicit InsightFailure(ReplyError error) : m_failure(std::move(error)) {}

    std::variant<InsightProviderError, Unanswered, ReplyError, GenerationError> m_failure;
};
