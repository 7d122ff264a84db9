#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// The notes engines' own errors. Each has a sentence for a person (which
// engine failed and what to do), a shortened server or reader message after
// it, and the full detail for the stored, redacted description.
class InsightProviderError {
public:
    enum class Kind {
        MissingAPIKey,
        MissingModel,
        HttpError,
        Decoding,
        ReplyCut,
        ReplyFiltered,
        ReplyRefused,
        ReplyBrokenOff,
        WebPage,
        UnsupportedOS,
        TranscriptTooLong
    };

    static InsightProviderError missingAPIKey(const QString &engineName);
    static InsightProviderError missingModel(const QString &engineName);
    // A reply status outside 200 to 299 from `engineName` ("OpenAI", ...;
    // empty: an unnamed engine). The body is kept whole.
    static InsightProviderError httpError(int status, const QString &body, const QString &engineName = {});
    // The body as EngineErrorText::bodyText() reads it.
    static InsightProviderError httpError(int status, const QByteArray &body, const QString &engineName = {});
    // The reply envelope could not be read; `message` is the reader's text.
    static InsightProviderError decoding(const QString &message, const QString &engineName = {});
    // The engine stopped writing at its token limit (`finishReason` as it said it).
    static InsightProviderError replyCut(const QString &engineName, const QString &finishReason);
    // The provider's content filter stopped the reply (`finishReason` as the engine said it).
    static InsightProviderError replyFiltered(const QString &engineName, const QString &finishReason);
    // The model declined to answer (`stopReason` as the engine said it); it
    // declines the same request again.
    static InsightProviderError replyRefused(const QString &engineName, const QString &stopReason);
    // The streamed reply ended before the event that closes it (the
    // connection dropped, or a proxy cut it short).
    static InsightProviderError replyBrokenOff(const QString &engineName);
    // The engine's address answered with a web page (`page`) where the
    // engine's reply belongs: a network's sign-in page, a web server.
    static InsightProviderError webPage(const QString &engineName, const QString &page);
    static InsightProviderError unsupportedOS(const QString &message);
    static InsightProviderError transcriptTooLong(const QString &message);

    // The same error, raised by a request for the engine's list of models
    // (a 404 there means a wrong address, not an unknown model).
    InsightProviderError onModelList() const
    {
        InsightProviderError error = *this;
        error.m_modelList = true;
        return error;
    }
    // The same error, from a server at an address the user set (a wrong
    // address is then theirs to check in Settings); `withLogin`: the address
    // carries a user name and password, which the client answers a login with.
    InsightProviderError atUserAddress(bool withLogin = false) const
    {
        InsightProviderError error = *this;
        error.m_userAddress = true;
        error.m_loginInAddress = withLogin;
        return error;
    }

    // The same error, for a redirect to `target` that was not followed;
    // `loop`: it would have been followed, but the request had been
    // redirected too often already.
    InsightProviderError redirectedTo(const QUrl &target, bool loop = false) const
    {
        InsightProviderError error = *this;
        error.m_redirectTarget = target.toString(QUrl::RemoveUserInfo);
        error.m_redirectLoop = loop;
        return error;
    }

    Kind kind() const { return m_kind; }
    // httpError only.
    int status() const { return m_status; }
    const QString &body() const { return m_text; }
    // The engine name or message of the other kinds.
    const QString &payload() const { return m_text; }
    const QString &engineName() const { return m_engine; }

    // The sentence, then the server's own message shortened (httpError only).
    QString localizedDescription() const;
    // The sentence, then the whole detail (an API's error document included).
    QString fullDescription() const;

    bool operator==(const InsightProviderError &) const = default;

private:
    InsightProviderError(Kind kind, QString text, int status = 0, QString engine = {})
        : m_kind(kind), m_status(status), m_text(std::move(text)), m_engine(std::move(engine))
    {
    }

    QString sentence() const;
    QString httpSentence() const;
    QString redirectSentence() const;
    QString notFoundSentence() const;
    QString webPageSentence() const;
    QString detail() const;

    Kind m_kind;
    int m_status;
    QString m_text;
    QString m_engine;
    bool m_modelList = false;
    bool m_userAddress = false;
    bool m_loginInAddress = false;
    QString m_redirectTarget;
    bool m_redirectLoop = false;
};

namespace EngineErrorText {
// `engine`, or "The notes engine" when unnamed.
QString subject(const QString &engine);
// A reply body as text: read as UTF-8; else, when it is a web page (a
// proxy's or a web server's error page, a network's sign-in page, in
// Latin-1 or Windows-1252 as older ones are), read as Windows-1252, so that
// its title shows; else "<no body>", the bytes being no text.
QString bodyText(const QByteArray &body);
// The message a server put in its error document ("error.message", "error",
// "message"), else the text itself; on one line, secrets redacted, at most
// 200 characters. An HTML page (a proxy's or a web server's error page)
// gives its title, or nothing when it has none: markup is never shown.
QString shortServerMessage(const QString &text);
// Whether an error document speaks of the model ("model_not_found", "model
// 'x' not found", "model: x"): a 404 that does is an unknown model; any other
// 404 (a web server's page, a path the server does not serve) is a wrong address.
bool namesTheModel(const QString &text);
// Whether an error document speaks of the key or of signing in ("invalid
// x-api-key", "authentication_error", "Incorrect API key provided", "invalid
// token"; not "tokens per minute", which is a rate).
bool speaksOfTheKey(const QString &text);
// Whether an error document says requests come too fast ("rate_limit_exceeded",
// "Rate limit reached ... tokens per min", "Too Many Requests").
bool speaksOfRateLimit(const QString &text);
// Whether an error document says the account has no quota or credit left
// ("insufficient_quota", "Your credit balance is too low").
bool speaksOfQuota(const QString &text);
// Whether an error document says the request does not fit the model's
// context ("context_length_exceeded", "prompt is too long", "exceeds the
// available context size").
bool speaksOfContextLength(const QString &text);
// The HTTP status an error reported inside a 200 reply (an event of a
// stream, or a whole document) stands for: its numeric "code" (4xx or 5xx),
// else the one its code or type names ("rate_limit_exceeded": 429,
// "context_length_exceeded": 400, "overloaded_error": 529, ...), else 500.
int streamErrorStatus(const QJsonObject &event);
// Whether `text` is an HTML or XML page rather than an engine's reply.
bool isMarkup(const QString &text);
// `address` fit to show in a sentence: without a password, anything that
// looks like a key or token redacted, at most 100 characters.
QString shownAddress(const QString &address);
// `sentence`, then " (shortened message)" when there is one.
QString withMessage(const QString &sentence, const QString &message);
} // namespace EngineErrorText
