#pragma once

#include <QString>

// Why a language-model request produced no record. The engine tells the
// first three cases apart and passes every other one on.
class GenerationError {
public:
    enum class Kind {
        // The output could not be turned into the requested record, or it was
        // cut off by the response-token limit before the record was complete.
        decodingFailure,
        // The model declined to answer.
        refusal,
        // Instructions, prompt and reply do not fit the model's context window.
        exceededContextWindowSize,
        // The caller's task was cancelled (or the application is quitting).
        cancelled,
        // Anything else: the model could not be loaded, the runtime failed, ...
        failed,
    };

    GenerationError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}

    static GenerationError decodingFailure(const QString &detail) { return {Kind::decodingFailure, detail}; }
    static GenerationError refusal(const QString &detail) { return {Kind::refusal, detail}; }
    static GenerationError exceededContextWindowSize(const QString &detail)
    {
        return {Kind::exceededContextWindowSize, detail};
    }
    static GenerationError cancelled() { return {Kind::cancelled, QStringLiteral("the request was cancelled")}; }
    static GenerationError failed(const QString &detail) { return {Kind::failed, detail}; }

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    bool isCancellation() const { return m_kind == Kind::cancelled; }

    // The case's name ("decodingFailure", ...).
    QString caseName() const;
    // A sentence for the user that ends with the case name and the detail,
    // for example "The on-device model's reply could not be read
    // (decodingFailure: the reply stopped at the 700-token limit)".
    QString description() const;

    bool operator==(const GenerationError &) const = default;

private:
    Kind m_kind;
    QString m_detail;
};
