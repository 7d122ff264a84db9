/*
 * Turns one generation step into at most one blocking chat and sorts the outcome into a JSON
 * record or a GenerationError. The kind of error steers the caller: an exceeded window makes it
 * split the part, while `failed` ends the run with the stored server failure. The window shrinks
 * when the server cuts a prompt and stays shrunk for later calls, so callers read window() again
 * after each such error.
 */
#include "notes_engines/OllamaLanguageModel.h"

#include <QJsonDocument>


using namespace Qt::StringLiterals;

// Keeps a reference to `chat`, which must outlive this model.
OllamaLanguageModel::OllamaLanguageModel(const OllamaChat &chat, int window) : m_chat(chat), m_window(window) {}

LanguageModelAvailability OllamaLanguageModel::availability() const
{
    return {LanguageModelAvailability::Status::available};
}

LanguageModelReply OllamaLanguageModel::respond(const LanguageModelRequest &request,
                                                const std::function<bool()> &isCancelled)
{
    if (isCancelled && isCancelled())
        return GenerationError::cancelled();
    // Prompt and reply share the window, so the reply's full limit is reserved up front: with a
    // window of 8192 and a 2048-token reply, instructions and prompt may take up to 6144. An exact
    // fit is sent.
    const int tokens = m_chat.requestTokens(request.instructions, request.prompt, request.maximumResponseTokens);
    if (tokens > m_window) {
        return GenerationError::exceededContextWindowSize(
            u"the request takes up to %1 tokens of the %2-token window"_s.arg(tokens).arg(m_window));
    }
    const OllamaChat::Answer answer =
        m_chat.ask({.operation = u"part"_s,
                    .system = request.instructions,
                    .user = request.prompt,
                    .schema = request.schema.toJsonSchema(),
                    .replyTokens = request.maximumResponseTokens},
                   [](const QString &reader) { return InsightFailure::unreadableReply(reader, OllamaChat::kEngine); });
    // No text means a cut prompt, and `ask` then gives the count that is dereferenced below.
    if (!answer.text) {
        const int before = m_window;
        m_window = OllamaChat::windowAfterCut(m_window, answer.promptEvalCount);
        return GenerationError::exceededContextWindowSize(
            u"the server read %1 tokens of a prompt of up to %2; the window goes from %3 to %4 tokens"_s
                .arg(*answer.promptEvalCount)
                .arg(m_chat.requestTokens(request.instructions, request.prompt, 0))
                .arg(before)
                .arg(m_window));
    }
    if (!answer.text->ok()) {
        const InsightFailure &failure = answer.text->error();
        // An aborted request also comes back as an error, so cancellation is tested before the
        // failure is sorted; otherwise it could be stored as the server's.
        if (isCancelled && isCancelled())
            return GenerationError::cancelled();
        // What the model wrote does not make the record: the steps retry, split or stand in for it.
        if (failure.source() == InsightFailure::Source::Reply)
            return GenerationError::decodingFailure(failure.loggedDescription());
        // Tested before the failure is stored, because a cut reply concerns this record alone and
        // must not end the run as `failed`.
        if (failure.engineError() && failure.engineError()->kind() == InsightProviderError::Kind::ReplyCut) {
            return GenerationError::decodingFailure(
                u"the reply stopped at the %1-token limit before the record was complete"_s.arg(
                    request.maximumResponseTokens));
        }
        m_serverFailure = failure;
        return GenerationError::failed(failure.loggedDescription());
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.text->value().toUtf8(), &error);
    if (!document.isObject())
        return GenerationError::decodingFailure(u"the reply is not a JSON object: "_s + error.errorString());
    return document.object();
}
