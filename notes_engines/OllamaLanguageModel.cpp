#include "notes_engines/OllamaLanguageModel.h"

#include <QJsonDocument>

#include "notes_engines/TokenEstimate.h"

using namespace Qt::StringLiterals;

namespace {

// The chat template's own tokens around two messages and the reply.
constexpr int kTemplateTokens = 32;

} // namespace

OllamaLanguageModel::OllamaLanguageModel(const OllamaChat &chat, int window) : m_chat(chat), m_window(window) {}

LanguageModelAvailability OllamaLanguageModel::availability() const
{
    return {LanguageModelAvailability::Status::available};
}

int OllamaLanguageModel::requestTokens(const QString &system, const QString &user, int replyTokens)
{
    return TokenEstimate::atMost(system) + TokenEstimate::atMost(user) + kTemplateTokens + replyTokens;
}

bool OllamaLanguageModel::promptWasCut(std::optional<int> promptEvalCount, const QString &system, const QString &user)
{
    // Without the count (a server that does not tell, or a prompt it had
    // read before whole) nothing shows a cut.
    return promptEvalCount && *promptEvalCount < TokenEstimate::atLeast(system) + TokenEstimate::atLeast(user);
}

int OllamaLanguageModel::windowAfterCut(int window, std::optional<int> promptEvalCount)
{
    // What the server read is at most its window; halving as well ends the
    // shrinking however the server counts.
    return std::min(window / 2, promptEvalCount.value_or(window));
}

LanguageModelReply OllamaLanguageModel::respond(const LanguageModelRequest &request,
                                                const std::function<bool()> &isCancelled)
{
    if (isCancelled && isCancelled())
        return GenerationError::cancelled();
    const int tokens = requestTokens(request.instructions, request.prompt, request.maximumResponseTokens);
    if (tokens > m_window) {
        return GenerationError::exceededContextWindowSize(
            u"the request takes up to %1 tokens of the %2-token window"_s.arg(tokens).arg(m_window));
    }
    const OllamaChat::Request chat{.operation = u"part"_s,
                                   .system = request.instructions,
                                   .user = request.prompt,
                                   .schema = request.schema.toJsonSchema(),
                                   .replyTokens = request.maximumResponseTokens};
    const Expected<QByteArray, InsightFailure> body = m_chat.send(chat);
    if (!body.ok()) {
        if (isCancelled && isCancelled())
            return GenerationError::cancelled();
        m_serverFailure = body.error();
        return GenerationError::failed(body.error().loggedDescription());
    }
    const Result<OllamaChat::Reply> reply = OllamaChat::read(body.value());
    if (!reply.ok())
        return GenerationError::decodingFailure(u"the reply is not a chat reply: "_s + reply.error());
    if (promptWasCut(reply->promptEvalCount, request.instructions, request.prompt)) {
        const int before = m_window;
        m_window = windowAfterCut(m_window, reply->promptEvalCount);
        return GenerationError::exceededContextWindowSize(
            u"the server read %1 tokens of a prompt of at least %2; the window goes from %3 to %4 tokens"_s
                .arg(*reply->promptEvalCount)
                .arg(TokenEstimate::atLeast(request.instructions) + TokenEstimate::atLeast(request.prompt))
                .arg(before)
                .arg(m_window));
    }
    if (reply->doneReason == u"length"_s) {
        return GenerationError::decodingFailure(
            u"the reply stopped at the %1-token limit before the record was complete"_s.arg(request.maximumResponseTokens));
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->content.toUtf8(), &error);
    if (!document.isObject())
        return GenerationError::decodingFailure(u"the reply is not a JSON object: "_s + error.errorString());
    return document.object();
}
