#include "notes_engines/InsightProviderError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringConverter>

#include "notes_engines/ErrorRedaction.h"

namespace {

// The strings an error document uses to say what went wrong.
QStringList errorDocumentTexts(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    QStringList texts{error.toString(), object.value(QLatin1String("message")).toString(),
                      object.value(QLatin1String("code")).toString()};
    for (const char *key : {"message", "code", "type"})
        texts << error.toObject().value(QLatin1String(key)).toString();
    texts.removeAll(QString());
    return texts;
}

// An HTML or XML page: it opens with a declaration or closes an element
// ("<no body>", the stand-in for a body that was no text, does neither).
bool isMarkup(const QString &text)
{
    const QString start = text.trimmed();
    return start.startsWith(u"<!") || start.startsWith(u"<?")
        || (start.startsWith(u'<') && start.contains(QLatin1String("</")));
}

// What a body says of its cause: the texts of its error document, or the
// body itself when it is plain text (markup says nothing reliable).
QStringList causeTexts(const QString &text)
{
    if (QJsonDocument::fromJson(text.toUtf8()).isObject())
        return errorDocumentTexts(text);
    return isMarkup(text) ? QStringList() : QStringList{text};
}

bool anySays(const QStringList &texts, std::initializer_list<const char *> words)
{
    for (const QString &said : texts) {
        for (const char *word : words) {
            if (said.contains(QLatin1String(word), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

// The page's <title>, its few common character references read; empty when it has none.
QString markupTitle(const QString &page)
{
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    QString text = title.match(page).captured(1);
    static const QList<std::pair<QString, QString>> references{
        {QStringLiteral("&lt;"), QStringLiteral("<")},    {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")}, {QStringLiteral("&#39;"), QStringLiteral("'")},
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},  {QStringLiteral("&amp;"), QStringLiteral("&")},
    };
    for (const auto &[reference, character] : references)
        text.replace(reference, character);
    return text;
}

} // namespace

namespace EngineErrorText {

QString subject(const QString &engine)
{
    return engine.isEmpty() ? QStringLiteral("The notes engine") : engine;
}

QString shortServerMessage(const QString &text)
{
    constexpr int kShownLength = 200;
    if (isMarkup(text))
        return shortServerMessage(markupTitle(text));
    QString message = text;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue error = object.value(QLatin1String("error"));
        if (error.isObject() && error.toObject().value(QLatin1String("message")).isString())
            message = error.toObject().value(QLatin1String("message")).toString();
        else if (error.isString())
            message = error.toString();
        else if (object.value(QLatin1String("message")).isString())
            message = object.value(QLatin1String("message")).toString();
    }
    message = ErrorRedaction::redactSecrets(message.simplified());
    if (message.size() > kShownLength) {
        qsizetype cut = kShownLength;
        if (message.at(cut - 1).isHighSurrogate())
            --cut;
        message = message.left(cut).trimmed() + QChar(0x2026);
    }
    return message;
}

bool namesTheModel(const QString &text)
{
    for (const QString &said : errorDocumentTexts(text)) {
        if (said.contains(QLatin1String("model"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool speaksOfTheKey(const QString &text)
{
    return anySays(causeTexts(text), {"key", "auth", "credential", "token"});
}

bool speaksOfContextLength(const QString &text)
{
    return anySays(causeTexts(text), {"context_length", "context length", "context window", "context size",
                                      "maximum context", "prompt is too long", "exceed_context"});
}

int streamErrorStatus(const QJsonObject &event, int typeStatus)
{
    const QJsonObject error = event.value(QLatin1String("error")).toObject();
    for (const QJsonValue &code : {error.value(QLatin1String("code")), event.value(QLatin1String("code"))}) {
        const int status = code.toInt();
        if (code.isDouble() && status >= 400 && status <= 599)
            return status;
    }
    return typeStatus != 0 ? typeStatus : 500;
}

QString withMessage(const QString &sentence, const QString &message)
{
    return message.isEmpty() ? sentence : sentence + QStringLiteral(" (") + message + u')';
}

} // namespace EngineErrorText

InsightProviderError InsightProviderError::missingAPIKey(const QString &engineName)
{
    return {Kind::MissingAPIKey, engineName};
}

InsightProviderError InsightProviderError::missingModel(const QString &engineName)
{
    return {Kind::MissingModel, engineName};
}

InsightProviderError InsightProviderError::httpError(int status, const QString &body, const QString &engineName)
{
    return {Kind::HttpError, body, status, engineName};
}

InsightProviderError InsightProviderError::httpError(int status, const QByteArray &body, const QString &engineName)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text = QStringLiteral("<no body>");
    return httpError(status, text, engineName);
}

InsightProviderError InsightProviderError::decoding(const QString &message, const QString &engineName)
{
    return {Kind::Decoding, message, 0, engineName};
}

InsightProviderError InsightProviderError::replyCut(const QString &engineName, const QString &finishReason)
{
    return {Kind::ReplyCut, finishReason, 0, engineName};
}

InsightProviderError InsightProviderError::replyBrokenOff(const QString &engineName)
{
    return {Kind::ReplyBrokenOff, QString(), 0, engineName};
}

InsightProviderError InsightProviderError::unsupportedOS(const QString &message)
{
    return {Kind::UnsupportedOS, message};
}

InsightProviderError InsightProviderError::transcriptTooLong(const QString &message)
{
    return {Kind::TranscriptTooLong, message};
}

QString InsightProviderError::sentence() const
{
    const QString who = EngineErrorText::subject(m_engine);
    switch (m_kind) {
    case Kind::MissingAPIKey:
        return m_text + QStringLiteral(" API key not set. Open Settings to add one.");
    case Kind::MissingModel:
        return m_text + QStringLiteral(" model not selected. Open Settings to pick one.");
    case Kind::HttpError:
        return httpSentence();
    case Kind::Decoding:
        return who + QStringLiteral(" sent a reply that could not be read. Try again, or pick another model in Settings.");
    case Kind::ReplyCut:
        return who + QStringLiteral("'s reply was cut at the length limit before it was complete. "
                                    "Try again, or pick a model that writes longer replies.");
    case Kind::ReplyBrokenOff:
        return who + QStringLiteral("'s reply was broken off before it was complete. Try again.");
    case Kind::UnsupportedOS:
    case Kind::TranscriptTooLong:
        return m_text;
    }
    return m_text;
}

QString InsightProviderError::httpSentence() const
{
    const QString who = EngineErrorText::subject(m_engine);
    const QString status = QString::number(m_status);
    if (m_status >= 300 && m_status <= 399) {
        // Followed, the redirect would have taken the API key to another
        // server, or turned the request into one without its content.
        const QString where = m_redirectTarget.isEmpty() ? QStringLiteral("another address") : m_redirectTarget;
        const QString sentence = who + QStringLiteral(" redirected the request to ") + where + QStringLiteral(" (HTTP ")
                                 + status + QStringLiteral("), and it was not followed.");
        return sentence + (m_userAddress ? QStringLiteral(" Check the address in Settings.")
                                         : QStringLiteral(" Check the internet connection, then try again."));
    }
    // A server the user set up (Ollama) is sent no key: a login it asks for
    // comes from the server's or a proxy's own setup, not from Settings.
    if (m_userAddress && m_status == 401)
        return who + QStringLiteral(" asked for a login (HTTP 401), but no key or password is sent to it. Check the "
                                    "address in Settings, or let the server take requests without a login.");
    if (m_userAddress && m_status == 403)
        return who + QStringLiteral(" refused access (HTTP 403): the server, or a proxy in front of it, does not let "
                                    "this computer in. Check the address in Settings and the server's access rules.");
    // A 403 can be about the key, or about something else entirely (the
    // service's countries, an organisation's rules): then its own message,
    // which follows, says what.
    if (m_status == 401 || (m_status == 403 && EngineErrorText::speaksOfTheKey(m_text)))
        return who + QStringLiteral(" did not accept the API key. Check the key in Settings.");
    if (m_status == 403)
        return who + QStringLiteral(" refused access (HTTP 403).");
    if (m_status == 404 && !m_modelList && EngineErrorText::namesTheModel(m_text))
        return who + QStringLiteral(" does not know the model. Pick another model in Settings.");
    if (m_status == 404)
        return notFoundSentence();
    if (m_status == 429)
        return who + QStringLiteral(" is limiting requests. Wait a few minutes, then try again.");
    if (m_status >= 500)
        return who + QStringLiteral(" had a server error (HTTP %1). Try again later.").arg(m_status);
    if (EngineErrorText::speaksOfContextLength(m_text))
        return who + QStringLiteral(" could not take the whole meeting: the transcript is longer than the model can "
                                    "read at once (HTTP %1). Pick a model with a larger context window in Settings.")
                         .arg(m_status);
    return who + QStringLiteral(" refused the request (HTTP %1). Check the engine in Settings.").arg(m_status);
}

// A 404 that is not about the model: nothing answers the request at that address.
QString InsightProviderError::notFoundSentence() const
{
    const QString who = EngineErrorText::subject(m_engine);
    const QString what = m_modelList ? QStringLiteral("list of models") : QStringLiteral("chat service");
    if (m_userAddress)
        return who + QStringLiteral(" has no ") + what
            + QStringLiteral(" at this address. Check the address in Settings.");
    // A cloud service's address is fixed: something on the way answered for it.
    return who + QStringLiteral("'s ") + what
        + QStringLiteral(" was not found at its address (HTTP 404). Check the internet connection, then try again.");
}

QString InsightProviderError::detail() const
{
    switch (m_kind) {
    case Kind::HttpError:
        return QStringLiteral("HTTP ") + QString::number(m_status) + QStringLiteral(": ") + m_text;
    case Kind::Decoding:
        return m_text;
    case Kind::ReplyCut:
        return QStringLiteral("finish reason: ") + m_text;
    case Kind::ReplyBrokenOff:
        return QStringLiteral("the stream ended before its closing event");
    default:
        return {};
    }
}

QString InsightProviderError::localizedDescription() const
{
    // A reader's description of a reply it could not read means nothing to a
    // person: only the server's own message follows the sentence.
    // A redirect's page only repeats that it moved; the sentence says where.
    if (m_kind == Kind::HttpError && (m_status < 300 || m_status > 399))
        return EngineErrorText::withMessage(sentence(), EngineErrorText::shortServerMessage(m_text));
    return sentence();
}

QString InsightProviderError::fullDescription() const
{
    const QString more = detail();
    return more.isEmpty() ? sentence() : sentence() + QStringLiteral("\n") + more;
}
