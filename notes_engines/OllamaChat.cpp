#include "notes_engines/OllamaChat.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QRandomGenerator>

#include "model/JsonRecordReader.h"
#include "notes_engines/ChatMessage.h"
#include "notes_engines/ErrorRedaction.h"
#include "notes_engines/TokenEstimate.h"
#include "platform/Log.h"
#include "platform/OrderedJsonWriter.h"

BREVICANTO_LOG_CATEGORY(lcOllamaProvider, "OllamaProvider")

using namespace Qt::StringLiterals;

namespace {

// The chat template's own tokens around two messages and the reply.
constexpr int kTemplateTokens = 32;

// Ollama keeps of a prompt over its window its last half window and a few
// tokens; the smallest window models are made with is 2,048 tokens.
constexpr int kSmallestModelWindow = 2048;
constexpr int kBelowHalf = 64;
constexpr int kAboveHalf = 256;

bool isWhatACutLeaves(int count, int window)
{
    return count >= window / 2 - kBelowHalf && count <= window / 2 + kAboveHalf;
}

// The error value as the HTTP-error line shows it; the body may echo
// secrets, so it is redacted and capped like anything else logged.
QString describeForLog(const InsightProviderError &error)
{
    return QStringLiteral("%1(status: %2, body: \"%3\")")
        .arg(error.kind() == InsightProviderError::Kind::WebPage ? QStringLiteral("webPage") : QStringLiteral("httpError"))
        .arg(error.status())
        .arg(ErrorRedaction::forStorage(error.body()));
}

} // namespace

Result<OllamaChat::Reply> OllamaChat::Reply::fromJson(const QJsonValue &value)
{
    JsonRecordReader r(value, "ChatResponse");
    std::optional<QString> doneReason = r.optionalString("done_reason"_L1);
    const QJsonValue done = r.raw("done"_L1);
    if (r.ok() && !JsonRecordReader::isMissing(done) && !done.isBool())
        r.fail(QStringLiteral("ChatResponse.done is not a Boolean"));
    const QJsonValue count = r.raw("prompt_eval_count"_L1);
    if (!r.ok())
        return Failure{r.error()};
    Result<ChatMessage> message = ChatMessage::member(value, "ChatResponse", "message");
    if (!message.ok())
        return Failure{message.error()};
    return Reply{std::move(message).value().content, std::move(doneReason),
                 count.isDouble() ? std::optional<int>(count.toInt()) : std::nullopt};
}

int OllamaChat::window() const
{
    return std::min(kContextSize, m_facts.contextLength.value_or(kContextSize));
}

int OllamaChat::tokensOf(const QString &text) const
{
    return TokenEstimate::atMost(text, m_facts.family);
}

int OllamaChat::requestTokens(const QString &system, const QString &user, int replyTokens) const
{
    return tokensOf(system) + tokensOf(user) + kTemplateTokens + replyTokens;
}

std::optional<int> OllamaChat::windowCutTo(std::optional<int> promptEvalCount, const QString &system,
                                           const QString &user) const
{
    // Without the count (a server that does not tell) nothing shows a cut.
    if (!promptEvalCount || *promptEvalCount < kSmallestModelWindow / 2 - kBelowHalf)
        return std::nullopt;
    // The prompt's bound is counted only for a count that looks like a cut.
    std::optional<int> most;
    const auto cutTo = [&](int window) {
        if (!isWhatACutLeaves(*promptEvalCount, window))
            return false;
        if (!most)
            most = requestTokens(system, user, 0);
        return *most > window;
    };
    if (!m_facts.contextLength) {
        for (int window = kSmallestModelWindow; window < this->window(); window *= 2) {
            if (window >= m_mostRead && cutTo(window))
                return window;
        }
    }
    if (cutTo(window()))
        return window();
    return std::nullopt;
}

bool OllamaChat::keepsMoreThan(int window) const
{
    // Each word a token at least in every vocabulary, and two in most; a
    // word of its own first, so that no cache holds the start of the request.
    const int words = window + kAboveHalf;
    QString filler = QString::number(QRandomGenerator::global()->generate64(), 36);
    filler.reserve(filler.size() + words * 4);
    for (int i = 0; i < words; ++i)
        filler += u" ok."_s;
    const Request probe{.operation = u"probe"_s, .system = u"Reply with OK."_s, .user = filler, .replyTokens = 1};
    if (requestTokens(probe.system, probe.user, 1) > this->window())
        return false;
    const Expected<QByteArray, InsightFailure> body = send(probe);
    const Result<Reply> reply =
        body.ok() ? read(body.value()) : Result<Reply>::failure(body.error().loggedDescription());
    if (!reply.ok() || !reply->promptEvalCount)
        return false;
    m_mostRead = std::max(m_mostRead, *reply->promptEvalCount);
    // A server that keeps `window` tokens keeps about half of them of a longer request.
    return *reply->promptEvalCount > window / 2 + kAboveHalf;
}

int OllamaChat::windowAfterCut(int window, std::optional<int> promptEvalCount)
{
    // What the server read is at most its window; halving as well ends the
    // shrinking however the server counts.
    return std::min(window / 2, promptEvalCount.value_or(window));
}

InsightFailure OllamaChat::cancelled()
{
    return InsightFailure(HttpFailure{HttpFailure::Kind::Cancelled, QStringLiteral("The request was cancelled.")}, kEngine);
}

void OllamaChat::log(const QString &line)
{
    qCInfo(lcOllamaProvider).noquote() << line;
}

OllamaChat::OllamaChat(QUrl url, QString model, std::shared_ptr<HttpClient> client, QFuture<void> abortWhenCanceled,
                       OllamaModelFacts facts)
    : m_url(std::move(url)),
      m_model(std::move(model)),
      m_client(std::move(client)),
      m_abort(std::move(abortWhenCanceled)),
      m_facts(facts)
{
}

EngineHttp::Call OllamaChat::callTo(const QUrl &url, bool modelList)
{
    // The server's address as the user set it, without a password.
    const QString address =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString(QUrl::FullyEncoded);
    return {.engine = kEngine,
            .modelList = modelList,
            .serverAddress = address,
            .loginInAddress = !url.userName().isEmpty() && !url.password().isEmpty()};
}

QByteArray OllamaChat::body(const QString &model, const Request &request)
{
    OrderedJsonWriter json;
    json.beginObject();
    json.key(u"model").value(model);
    json.key(u"messages");
    ChatMessage::writeConversation(json, request.system, request.user);
    json.key(u"stream").value(false);
    json.key(u"format");
    if (request.schema)
        json.raw(*request.schema);
    else
        json.value(u"json");
    json.key(u"think").value(false);
    json.key(u"options").beginObject();
    json.key(u"num_ctx").value(kContextSize);
    json.key(u"temperature").value(0.0);
    if (request.replyTokens)
        json.key(u"num_predict").value(*request.replyTokens);
    json.endObject();
    json.endObject();
    return json.bytes();
}

Expected<QByteArray, InsightFailure> OllamaChat::send(const Request &request) const
{
    HttpRequest http = EngineHttp::request(m_url, "POST", EngineHttp::Asked::Reply);
    http.timeoutSeconds = kChatTimeoutSeconds;
    http.setHeader("Content-Type", "application/json");
    http.body = body(m_model, request);

    QElapsedTimer started;
    started.start();
    // A server address may carry a password: it never reaches the log.
    const QString address = m_url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo);
    const EngineHttp::Call call = callTo(m_url);
    QFuture<HttpResult> exchange = m_client->send(http, m_abort);
    exchange.waitForFinished();
    if (exchange.resultCount() == 0)
        return cancelled();
    const HttpResult result = exchange.result();
    if (!result.ok()) {
        log(QStringLiteral("[Brevicanto] OllamaProvider: network failure calling %1 \u2014 %2. Is `ollama serve` running?")
                .arg(address, result.error().localizedDescription()));
        return InsightFailure(result.error(), kEngine, call.serverAddress);
    }
    if (auto error = EngineHttp::replyError(result.value(), call)) {
        log(QStringLiteral("[Brevicanto] OllamaProvider: HTTP error from %1 \u2014 %2").arg(address, describeForLog(*error)));
        return InsightFailure(*error);
    }
    log(QStringLiteral("[Brevicanto] OllamaProvider: %1 returned in %2s (response=%3 bytes)")
            .arg(request.operation)
            .arg(started.elapsed() / 1000.0, 0, 'f', 1)
            .arg(result.value().body.size()));
    // A reply ended right after its headers: the connection was dropped.
    if (result.value().body.trimmed().isEmpty())
        return InsightFailure(InsightProviderError::replyBrokenOff(kEngine));
    return result.value().body;
}

Result<OllamaChat::Reply> OllamaChat::read(const QByteArray &body)
{
    return EngineHttp::decode<Reply>(body);
}

OllamaChat::Answer OllamaChat::ask(const Request &request,
                                   const std::function<InsightFailure(const QString &reader)> &unreadable) const
{
    const Expected<QByteArray, InsightFailure> body = send(request);
    if (!body.ok())
        return {body.error()};
    const Result<Reply> reply = read(body.value());
    if (!reply.ok())
        return {unreadable(reply.error())};
    if (const std::optional<int> cutTo = windowCutTo(reply->promptEvalCount, request.system, request.user)) {
        // A count under what any tokenizer makes of the whole prompt is a
        // cut. Over it, the count may be of the whole prompt as well, where
        // the server's window is not known: a request that tells settles it.
        const bool surelyCut =
            *reply->promptEvalCount < TokenEstimate::atLeast(request.system) + TokenEstimate::atLeast(request.user);
        if (m_facts.contextLength || surelyCut || !keepsMoreThan(*cutTo))
            return {std::nullopt, reply->promptEvalCount};
    }
    m_mostRead = std::max(m_mostRead, reply->promptEvalCount.value_or(0));
    // A reply cut at the token limit holds the start of the JSON only.
    if (reply->doneReason == u"length"_s)
        return {InsightFailure(InsightProviderError::replyCut(kEngine, *reply->doneReason))};
    return {reply->content};
}
