#include "notes_engines/InsightProviderError.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringConverter>

#include <optional>

#include "notes_engines/ErrorRedaction.h"
#include "platform/HttpClient.h"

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

// What a body says of its cause: the texts of its error document, or the
// body itself when it is plain text (markup says nothing reliable).
QStringList causeTexts(const QString &text)
{
    if (QJsonDocument::fromJson(text.toUtf8()).isObject())
        return errorDocumentTexts(text);
    return EngineErrorText::isMarkup(text) ? QStringList() : QStringList{text};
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

// Whether a word of `texts` (split at anything but letters and at a capital
// after small letters: "x-api-key", "apiKey") passes `test`, lower-cased.
template <typename Test>
bool anyWord(const QStringList &texts, Test test)
{
    static const QRegularExpression word(QStringLiteral("[A-Z]?[a-z]+|[A-Z]+(?![a-z])"));
    for (const QString &said : texts) {
        for (const QRegularExpressionMatch &match : word.globalMatch(said)) {
            if (test(match.captured().toLower()))
                return true;
        }
    }
    return false;
}

// `text` cut to at most `length` characters, never inside a surrogate pair, marked when cut.
QString shortened(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = length;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut).trimmed() + QChar(0x2026);
}

// The status each error code or type that the services and the servers that
// speak their APIs use stands for, so that an error inside a 200 reply reads
// like the same error outside one.
int statusOfErrorName(const QString &name)
{
    static const QHash<QString, int> statuses{
        {QStringLiteral("invalid_request_error"), 400},   {QStringLiteral("context_length_exceeded"), 400},
        {QStringLiteral("exceed_context_size_error"), 400}, {QStringLiteral("authentication_error"), 401},
        {QStringLiteral("invalid_api_key"), 401},         {QStringLiteral("permission_error"), 403},
        {QStringLiteral("not_found_error"), 404},         {QStringLiteral("model_not_found"), 404},
        {QStringLiteral("request_too_large"), 413},       {QStringLiteral("rate_limit_error"), 429},
        {QStringLiteral("rate_limit_exceeded"), 429},     {QStringLiteral("insufficient_quota"), 429},
        {QStringLiteral("api_error"), 500},               {QStringLiteral("server_error"), 500},
        {QStringLiteral("overloaded_error"), 529},
    };
    return statuses.value(name, 0);
}

// The character a named reference stands for; none for a name not known here.
// The names are HTML's for Latin-1 and its common punctuation, which is what
// page titles use.
std::optional<char32_t> namedCharacter(QStringView name)
{
    // U+00A0 to U+00FF, in order.
    static const char *const latin1[] = {
        "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo",
        "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
        "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",
        "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute",
        "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash",
        "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde",
        "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc",
        "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave",
        "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml"};
    static const QHash<QString, char32_t> characters = [] {
        QHash<QString, char32_t> table{
            {QStringLiteral("amp"), U'&'},        {QStringLiteral("lt"), U'<'},         {QStringLiteral("gt"), U'>'},
            {QStringLiteral("quot"), U'"'},       {QStringLiteral("apos"), U'\''},     {QStringLiteral("OElig"), 0x152},
            {QStringLiteral("oelig"), 0x153},     {QStringLiteral("Scaron"), 0x160},    {QStringLiteral("scaron"), 0x161},
            {QStringLiteral("Yuml"), 0x178},      {QStringLiteral("ensp"), 0x2002},     {QStringLiteral("emsp"), 0x2003},
            {QStringLiteral("thinsp"), 0x2009},   {QStringLiteral("ndash"), 0x2013},    {QStringLiteral("mdash"), 0x2014},
            {QStringLiteral("lsquo"), 0x2018},    {QStringLiteral("rsquo"), 0x2019},    {QStringLiteral("sbquo"), 0x201a},
            {QStringLiteral("ldquo"), 0x201c},    {QStringLiteral("rdquo"), 0x201d},    {QStringLiteral("bdquo"), 0x201e},
            {QStringLiteral("dagger"), 0x2020},   {QStringLiteral("Dagger"), 0x2021},   {QStringLiteral("bull"), 0x2022},
            {QStringLiteral("hellip"), 0x2026},   {QStringLiteral("permil"), 0x2030},   {QStringLiteral("lsaquo"), 0x2039},
            {QStringLiteral("rsaquo"), 0x203a},   {QStringLiteral("euro"), 0x20ac},     {QStringLiteral("trade"), 0x2122},
        };
        for (char32_t c = 0xa0; c <= 0xff; ++c)
            table.insert(QString::fromLatin1(latin1[c - 0xa0]), c);
        return table;
    }();
    const auto found = characters.constFind(name.toString());
    return found == characters.cend() ? std::nullopt : std::optional<char32_t>(*found);
}

// `text` with its character references ("&amp;", "&eacute;", "&#8211;",
// "&#x2013;") read; a name not known here stays as it was written.
QString withReferencesRead(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,8}|#[xX][0-9a-fA-F]{1,8}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &match : reference.globalMatch(text)) {
        const QStringView name = match.capturedView(1);
        std::optional<char32_t> character;
        if (name.startsWith(u'#')) {
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            const qulonglong code = name.mid(hex ? 2 : 1).toULongLong(nullptr, hex ? 16 : 10);
            // As a browser reads them: none, a surrogate or one past Unicode is a replacement character.
            const bool valid = code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
            character = valid ? char32_t(code) : char32_t(0xfffd);
        } else {
            character = namedCharacter(name);
        }
        if (!character)
            continue;
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += QString::fromUcs4(&*character, 1);
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

// Windows-1252's characters at 0x80 to 0x9F, where Latin-1 has control
// codes; 0 for the five it leaves unassigned.
constexpr char16_t kWindows1252High[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

// Bytes read as Windows-1252, as browsers read pages in Latin-1 and older
// pages that name no encoding: Latin-1 with printable characters where it
// has control codes.
QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<uchar>(byte);
        const char16_t high = code >= 0x80 && code < 0xa0 ? kWindows1252High[code - 0x80] : 0;
        *out++ = QChar(high ? high : char16_t(code));
    }
    return text;
}

// The page's <title>, its character references read; empty when it has none.
QString markupTitle(const QString &page)
{
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    return withReferencesRead(title.match(page).captured(1));
}

} // namespace

namespace EngineErrorText {

QString subject(const QString &engine)
{
    return engine.isEmpty() ? QStringLiteral("The notes engine") : engine;
}

QString bodyText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (!decoder.hasError())
        return text;
    if (QString page = fromWindows1252(body); isMarkup(page))
        return page;
    return QStringLiteral("<no body>");
}

bool isMarkup(const QString &text)
{
    // It opens with a declaration or closes an element ("<no body>", the
    // stand-in for a body that was no text, does neither).
    const QString start = text.trimmed();
    return start.startsWith(u"<!") || start.startsWith(u"<?")
        || (start.startsWith(u'<') && start.contains(QLatin1String("</")));
}

QString shownAddress(const QString &address)
{
    return shortened(ErrorRedaction::redactSecrets(address), 100);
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
    return shortened(ErrorRedaction::redactSecrets(message.simplified()), kShownLength);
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
    return anyWord(causeTexts(text), [](const QString &word) {
        return word == u"key" || word == u"token" || word.startsWith(u"auth") || word.startsWith(u"unauth")
            || word.startsWith(u"credential");
    });
}

bool speaksOfRateLimit(const QString &text)
{
    return anySays(causeTexts(text), {"rate_limit", "rate limit", "ratelimit", "too many requests", "per min"});
}

bool speaksOfQuota(const QString &text)
{
    return anySays(causeTexts(text), {"insufficient_quota", "exceeded your current quota", "credit balance"});
}

bool speaksOfContextLength(const QString &text)
{
    return anySays(causeTexts(text), {"context_length", "context length", "context window", "context size",
                                      "maximum context", "prompt is too long", "exceed_context"});
}

int streamErrorStatus(const QJsonObject &event)
{
    const QJsonObject error = event.value(QLatin1String("error")).toObject();
    const QJsonValue names[] = {error.value(QLatin1String("code")), error.value(QLatin1String("type")),
                                event.value(QLatin1String("code"))};
    for (const QJsonValue &code : {names[0], names[2]}) {
        const int status = code.toInt();
        if (code.isDouble() && status >= 400 && status <= 599)
            return status;
    }
    for (const QJsonValue &name : names) {
        if (const int status = statusOfErrorName(name.toString()); status != 0)
            return status;
    }
    return 500;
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
    return httpError(status, EngineErrorText::bodyText(body), engineName);
}

InsightProviderError InsightProviderError::decoding(const QString &message, const QString &engineName)
{
    return {Kind::Decoding, message, 0, engineName};
}

InsightProviderError InsightProviderError::replyCut(const QString &engineName, const QString &finishReason)
{
    return {Kind::ReplyCut, finishReason, 0, engineName};
}

InsightProviderError InsightProviderError::replyFiltered(const QString &engineName, const QString &finishReason)
{
    return {Kind::ReplyFiltered, finishReason, 0, engineName};
}

InsightProviderError InsightProviderError::replyRefused(const QString &engineName, const QString &stopReason)
{
    return {Kind::ReplyRefused, stopReason, 0, engineName};
}

InsightProviderError InsightProviderError::replyBrokenOff(const QString &engineName)
{
    return {Kind::ReplyBrokenOff, QString(), 0, engineName};
}

InsightProviderError InsightProviderError::webPage(const QString &engineName, const QString &page)
{
    return {Kind::WebPage, page, 0, engineName};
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
    case Kind::ReplyFiltered:
        return who + QStringLiteral("'s reply was stopped by the provider's content filter before it was complete. "
                                    "Try again, or pick another model in Settings.");
    case Kind::ReplyRefused:
        // Asked again, the model refuses the same transcript again: trying again cannot help.
        return who + QStringLiteral("'s reply was stopped by the model's refusal before it was complete. "
                                    "Trying again brings the same refusal: pick another model in Settings.");
    case Kind::ReplyBrokenOff:
        return who + QStringLiteral("'s reply was broken off before it was complete. Try again.");
    case Kind::WebPage:
        return webPageSentence();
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
    if (m_status >= 300 && m_status <= 399)
        return redirectSentence();
    // A server the user set up (Ollama) is sent no key, only the user name
    // and password its address may carry; a login it asks for beyond those
    // comes from the server's or a proxy's own setup, not from Settings.
    if (m_userAddress && m_status == 401 && m_loginInAddress)
        return who + QStringLiteral(" did not accept the user name and password in its address (HTTP 401). Check "
                                    "them in the address in Settings.");
    if (m_userAddress && m_status == 401)
        return who + QStringLiteral(" asked for a login (HTTP 401), but no key or password is sent to it. Check the "
                                    "address in Settings, or let the server take requests without a login.");
    // What the server says of the cause outweighs the status it chose: a
    // limit on tokens per minute comes as a 403 from some, a stream's error
    // as a 500.
    const bool rateLimit = EngineErrorText::speaksOfRateLimit(m_text);
    if (m_userAddress && m_status == 403 && !rateLimit)
        return who + QStringLiteral(" refused access (HTTP 403): the server, or a proxy in front of it, does not let "
                                    "this computer in. Check the address in Settings and the server's access rules.");
    if (EngineErrorText::speaksOfQuota(m_text))
        return who + QStringLiteral(" refused the request: the account has no quota or credit left (HTTP %1). Check "
                                    "the account's plan and billing, then try again.")
                         .arg(status);
    if (m_status == 429 || rateLimit)
        return who + QStringLiteral(" is limiting requests. Wait a few minutes, then try again.");
    if (EngineErrorText::speaksOfContextLength(m_text))
        return who + QStringLiteral(" could not take the whole meeting: the transcript is longer than the model can "
                                    "read at once (HTTP %1). Pick a model with a larger context window in Settings.")
                         .arg(status);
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
    if (m_status >= 500)
        return who + QStringLiteral(" had a server error (HTTP %1). Try again later.").arg(status);
    return who + QStringLiteral(" refused the request (HTTP %1). Check the engine in Settings.").arg(status);
}

// Followed, the redirect would have taken the API key or the transcript to
// another server, turned the request into one without its content, or gone
// round for ever.
QString InsightProviderError::redirectSentence() const
{
    const QString who = EngineErrorText::subject(m_engine);
    const QString check = m_userAddress ? QStringLiteral(" Check the address in Settings.")
                                        : QStringLiteral(" Check the internet connection, then try again.");
    if (m_redirectLoop)
        return who + QStringLiteral(" redirected the request in a loop: after %1 redirects it had still not arrived, "
                                    "and it was given up (HTTP %2).")
                         .arg(HttpClient::kMostRedirects)
                         .arg(m_status)
               + check;
    const QString where = m_redirectTarget.isEmpty() ? QStringLiteral("another address")
                                                     : EngineErrorText::shownAddress(m_redirectTarget);
    return who + QStringLiteral(" redirected the request to ") + where
           + QStringLiteral(" (HTTP %1), and it was not followed.").arg(m_status) + check;
}

// A network that wants a sign-in first answers every address with its own
// page; so does a web server at a wrong address.
QString InsightProviderError::webPageSentence() const
{
    const QString who = EngineErrorText::subject(m_engine);
    const QString sentence = who + QStringLiteral("'s address answered with a web page instead of the engine's reply.");
    if (m_userAddress)
        return sentence + QStringLiteral(" Check the address in Settings; if the network asks you to sign in, sign in "
                                         "to it in a browser, then try again.");
    return sentence + QStringLiteral(" If the network asks you to sign in, sign in to it in a browser; otherwise check "
                                     "the internet connection. Then try again.");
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
    case Kind::ReplyFiltered:
    case Kind::ReplyRefused:
        return QStringLiteral("finish reason: ") + m_text;
    case Kind::ReplyBrokenOff:
        return QStringLiteral("the stream ended before its closing event");
    case Kind::WebPage:
        return m_text;
    default:
        return {};
    }
}

QString InsightProviderError::localizedDescription() const
{
    // A reader's description of a reply it could not read means nothing to a
    // person: only the server's own message follows the sentence.
    // A redirect's page only repeats that it moved; the sentence says where.
    // A web page shows its title.
    if ((m_kind == Kind::HttpError && (m_status < 300 || m_status > 399)) || m_kind == Kind::WebPage)
        return EngineErrorText::withMessage(sentence(), EngineErrorText::shortServerMessage(m_text));
    return sentence();
}

QString InsightProviderError::fullDescription() const
{
    const QString more = detail();
    return more.isEmpty() ? sentence() : sentence() + QStringLiteral("\n") + more;
}
